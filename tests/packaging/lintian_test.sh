#!/usr/bin/env bash
# The .deb as Debian's checker sees it: `lintian --pedantic` (information and
# experimental tags too) finds nothing to say. Hardening is among its checks, so
# the tree must be an optimised build.
#   lintian_test.sh CPACK BUILD_DIR BUILD_TYPE
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 build_type=$3

if [ "$build_type" = Debug ]; then
  echo "a Debug build has no checked string and memory calls; lintian's hardening checks need an optimised one"
  exit 77
fi
tmp=$(mktemp -d /tmp/duskmere-lintian.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >/dev/null
deb=$(ls "$tmp"/out/*.deb)
# As root lintian says once that it would rather not run so; that is no finding.
status=0
report=$(lintian --pedantic --display-info --display-experimental "$deb" 2>&1) || status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report" || true)
[ -z "$report" ] && [ $status = 0 ] || fail "lintian (status $status) on $(basename "$deb"):
$report"
echo "lintian --pedantic: nothing to say about $(basename "$deb")"
