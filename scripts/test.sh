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
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

dbus-run-session -- ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 "$@"
