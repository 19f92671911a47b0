#!/usr/bin/env bash
# The demo: builds a launcher configured against the local stand-in services
# (build-demo/), starts the stand-in, runs that launcher on the current display
# and stops the stand-in when the launcher is gone. Arguments go to the
# stand-in (see build-demo/bin/duskmere-standin --help), e.g. --offer-update.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh --packages-only

port=${DUSKMERE_DEMO_PORT:-8443}
demo=$root/build-demo
host=127.0.0.1:$port
cert=$demo/standin-cert.pem
launcher=$demo/bin/duskmere-launcher

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "run.sh: port $port on 127.0.0.1 is taken; free it or pick another with DUSKMERE_DEMO_PORT=<port>" >&2
  exit 1
fi

# The stand-in serves the web fonts from the npm font packages: install them
# as the lock file pins them, unless that install is already there.
if ! [ node_modules/.package-lock.json -nt package-lock.json ] || ! [ -d node_modules/@fontsource/cinzel ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# Hosts on the loopback address (the web-font service's too), the stand-in's
# certificate trusted for them only, and an identifier of its own so a real
# installation's settings stay untouched.
cmake -S . -B "$demo" -G Ninja -DCMAKE_BUILD_TYPE="${DUSKMERE_BUILD_TYPE:-RelWithDebInfo}" \
  -DDUSKMERE_BUILD_TESTS=OFF \
  -DDUSKMERE_WEBSITE_HOST="$host" -DDUSKMERE_API_HOST="$host" \
  -DDUSKMERE_FONT_CSS_HOST="$host" -DDUSKMERE_FONT_FILE_HOST="$host" \
  -DDUSKMERE_MAKER_DOMAIN=demo.duskmere.example \
  -DDUSKMERE_EXTRA_CA_CERT="$cert" >/dev/null
cmake --build "$demo" -j "$(nproc)" --target duskmere-launcher duskmere-standin

# A harmless wine: records its arguments, its working folder and the realm
# list the launcher wrote.
mkdir -p "$demo/fake-bin" "$demo/work"
wine_log=$demo/wine.log
cat > "$demo/fake-bin/wine" <<WINE
#!/bin/sh
{
  echo "\$(date '+%F %T') wine \$*"
  echo "  working folder: \$PWD"
  for f in realmlist.wtf Data/*/realmlist.wtf; do
    [ -f "\$f" ] && echo "  \$f: \$(cat "\$f")"
  done
} >> "$wine_log"
exit 0
WINE
chmod +x "$demo/fake-bin/wine"

standin_args=(--port "$port" --cert-out "$cert" --slow-files 3000000)
for arg in "$@"; do
  [ "$arg" = --offer-update ] && standin_args+=(--update-file "$launcher")
done
"$demo/bin/duskmere-standin" "${standin_args[@]}" "$@" > "$demo/standin.out" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q listening "$demo/standin.out" 2>/dev/null && break
  kill -0 "$standin" 2>/dev/null || { wait "$standin" || exit $?; }
  sleep 0.1
done
echo "run.sh: stand-in at https://$host/launcher/; wine calls are logged to $wine_log"

(cd "$demo/work" && PATH="$demo/fake-bin:$PATH" "$launcher") || true
# A launcher that updated itself has started its successor: wait for it too.
while :; do
  running=0
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$launcher" ] && running=1 && break
  done
  [ $running = 1 ] || break
  sleep 1
done
