#!/usr/bin/env bash
# cpack makes the .tar.gz and the .deb: both hold the installed tree with a
# stripped launcher, the .deb's dependencies name the libraries it links and
# the archive's entry names the program alone, since it can be unpacked anywhere.
#   packages_test.sh CPACK BUILD_DIR APP_ID
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 id=$3

tmp=$(mktemp -d /tmp/duskmere-packages.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null
deb=$(ls "$tmp"/out/*.deb)
tgz=$(ls "$tmp"/out/*.tar.gz)

# The .deb: control fields and files.
info=$(dpkg-deb --info "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libssl3 libbrotli1; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q '^ Package: duskmere$' <<<"$info" || fail "package name: $info"
grep -q '^ Description: Duskmere launcher$' <<<"$info" || fail "description: $info"
# Exactly these files: nothing of the tests or tools comes along.
expected=(./usr/bin/duskmere-launcher ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/$id.svg)
for size in "${icon_sizes[@]}"; do expected+=(./usr/share/icons/hicolor/${size}x${size}/apps/$id.png); done
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "$deb holds: $files"
dpkg-deb -x "$deb" "$tmp/deb"
file "$tmp/deb/usr/bin/duskmere-launcher" | grep -q ', stripped' || fail "the packaged launcher is not stripped"
[ "$(entry_value "$tmp/deb/usr/share/applications/$id.desktop" Exec)" = /usr/bin/duskmere-launcher ] ||
  fail "deb Exec"
desktop-file-validate "$tmp/deb/usr/share/applications/$id.desktop" || fail "deb entry refused"

# The archive: the same tree at its top, to unpack into ~/.local.
mkdir "$tmp/local"
tar -xzf "$tgz" -C "$tmp/local"
files=$(tar -tzf "$tgz" | grep -v '/$' | sed 's|^\./||' | sort)
[ "$files" = "$(printf '%s\n' "${expected[@]#./usr/}" | sort)" ] || fail "$tgz holds: $files"
[ "$(entry_value "$tmp/local/share/applications/$id.desktop" Exec)" = duskmere-launcher ] || fail "archive Exec"
file "$tmp/local/bin/duskmere-launcher" | grep -q ', stripped' || fail "the archived launcher is not stripped"
check_icons "$tmp/local/share" "$id"
echo "built $(basename "$deb") and $(basename "$tgz"); Depends: $depends"
