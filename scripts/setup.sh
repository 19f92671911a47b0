#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and
# configures and builds the project into build/ (not with --packages-only).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t packages < <(grep -vE '^\s*(#|$)' scripts/debian-packages.txt)
# A package counts as present when it is installed or an installed package
# provides it (a nodejs build that carries its own npm, say).
declare -A present=()
while read -r name; do present[$name]=1; done < <(
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}, ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" { $1 = ""; print }' | tr ',' '\n' | sed -E 's/\(.*//; s/:.*$//; s/[[:space:]]//g; /^$/d')
missing=()
for p in "${packages[@]}"; do
  [ -n "${present[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --packages-only: the demo builds into a folder of its own.
[ "${1:-}" = --packages-only ] && exit 0

build_type=${DUSKMERE_BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" ${DUSKMERE_CMAKE_ARGS:-}
cmake --build build -j "$(nproc)"
