#!/usr/bin/env bash
# An extra trusted certificate is for development builds only: a release
# configure with one set fails and says why; a development configure keeps it.
#   extra_certificate_test.sh CMAKE SOURCE_DIR
set -uo pipefail
cmake=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pem=$work/extra.pem
: > "$pem"
failures=0

configure() {  # BUILD_TYPE FOLDER
  "$cmake" -S "$source" -B "$work/$2" -G Ninja -DCMAKE_BUILD_TYPE="$1" -DDUSKMERE_BUILD_TESTS=OFF \
    -DDUSKMERE_EXTRA_CA_CERT="$pem" > "$work/$2.log" 2>&1
}

for type in Release MinSizeRel release; do
  if configure "$type" "$type"; then
    echo "FAIL: a $type configure with DUSKMERE_EXTRA_CA_CERT set succeeded"
    failures=$((failures + 1))
  elif ! grep -q "DUSKMERE_EXTRA_CA_CERT is for development builds only" "$work/$type.log"; then
    echo "FAIL: a $type configure failed without saying why:"
    cat "$work/$type.log"
    failures=$((failures + 1))
  fi
done

if ! configure RelWithDebInfo dev; then
  echo "FAIL: a development configure with DUSKMERE_EXTRA_CA_CERT set failed:"
  cat "$work/dev.log"
  failures=$((failures + 1))
elif ! grep -rqF "$pem" "$work/dev/generated"; then
  echo "FAIL: the development build does not carry the extra certificate's path"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "ok"
exit $((failures > 0))
