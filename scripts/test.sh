#!/usr/bin/env bash
# Sets everything up, builds, and runs every test under a private X server and
# D-Bus session (CI has no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The page tests' packages, exactly as the lock file pins them.
npm ci --no-audit --no-fund --loglevel=error

export XDG_RUNTIME_DIR=$(mktemp -d /tmp/duskmere-runtime.XXXXXX)
chmod 0700 "$XDG_RUNTIME_DIR"
# The session's services (the accessibility bus, dconf) and the tests keep
# their files in folders of this run, so the runner's home stays as it was;
# every C++ test also makes its own (tests/support/private_home_main.cpp).
export HOME=$XDG_RUNTIME_DIR/home XDG_CONFIG_HOME=$XDG_RUNTIME_DIR/config XDG_DATA_HOME=$XDG_RUNTIME_DIR/data \
  XDG_CACHE_HOME=$XDG_RUNTIME_DIR/cache XDG_STATE_HOME=$XDG_RUNTIME_DIR/state
mkdir "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1

# Xvfb takes a free display itself and names it once it accepts clients, so
# runs side by side never share one and a slow start is waited for.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$XDG_RUNTIME_DIR/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
display=
for _ in $(seq 600); do
  read -r display 2>/dev/null <"$XDG_RUNTIME_DIR/display" && break
  display=
  kill -0 $xvfb_pid 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

dbus-run-session -- ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 "$@"
