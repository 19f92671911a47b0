#!/usr/bin/env bash
# cpack makes the .tar.gz and the .deb: both hold the installed tree with a
# stripped launcher, the .deb's dependencies name the libraries it links and
# the archive's entry names the program alone, since it can be unpacked anywhere.
# A launcher in the .deb's layout leaves its updates to the package manager;
# one in the archive's layout updates itself.
#   packages_test.sh CPACK BUILD_DIR APP_ID COMMAND_PROBE
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 id=$3 probe=$4

tmp=$(mktemp -d /tmp/duskmere-packages.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null
deb=$(ls "$tmp"/out/*.deb)
tgz=$(ls "$tmp"/out/*.tar.gz)

# The .deb: control fields and files.
info=$(dpkg-deb --info "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
version=$(sed -n 's/^ Version: //p' <<<"$info")
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libssl3 libbrotli1; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -qE '^ Depends: ca-certificates(,|$)' <<<"$info" || fail "Depends lacks ca-certificates: $depends"
grep -q '^ Recommends: wine, fonts-noto-color-emoji$' <<<"$info" || fail "Recommends: $info"
grep -q '^ Package: duskmere$' <<<"$info" || fail "package name: $info"
grep -q '^ Section: games$' <<<"$info" || fail "section: $info"
grep -q '^ Description: game launcher and client installer for the Duskmere server$' <<<"$info" ||
  fail "description: $info"
grep -q '(dpkg --add-architecture i386, then install wine32)' <<<"$info" || fail "no word of wine32: $info"
# Exactly these files: nothing of the tests or tools comes along.
shared=(share/applications/$id.desktop share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg share/man/man6/duskmere-launcher.6.gz
  share/doc/duskmere/copyright share/doc/duskmere/changelog.gz)
for size in "${icon_sizes[@]}"; do shared+=(share/icons/hicolor/${size}x${size}/apps/$id.png); done
expected=(./usr/games/duskmere-launcher ./usr/share/duskmere/package-managed "${shared[@]/#/./usr/}")
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
[ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "$deb holds: $files"
dpkg-deb -x "$deb" "$tmp/deb"
file "$tmp/deb/usr/games/duskmere-launcher" | grep -q ', stripped' || fail "the packaged launcher is not stripped"
[ "$(entry_value "$tmp/deb/usr/share/applications/$id.desktop" Exec)" = /usr/games/duskmere-launcher ] ||
  fail "deb Exec"
desktop-file-validate "$tmp/deb/usr/share/applications/$id.desktop" || fail "deb entry refused"
zcat "$tmp/deb/usr/share/doc/duskmere/changelog.gz" | head -n1 | grep -q "^duskmere ($version) " || fail "changelog"

# The archive: the same tree at its top, to unpack into ~/.local, without the
# package manager's marker.
mkdir "$tmp/local"
tar -xzf "$tgz" -C "$tmp/local"
files=$(tar -tzf "$tgz" | grep -v '/$' | sed 's|^\./||' | sort)
[ "$files" = "$(printf '%s\n' bin/duskmere-launcher "${shared[@]}" | sort)" ] || fail "$tgz holds: $files"
[ "$(entry_value "$tmp/local/share/applications/$id.desktop" Exec)" = duskmere-launcher ] || fail "archive Exec"
file "$tmp/local/bin/duskmere-launcher" | grep -q ', stripped' || fail "the archived launcher is not stripped"
check_icons "$tmp/local/share" "$id"

# install_launcher_update from an executable in each layout (the command probe
# runs the launcher's command table): refused before any download beside the
# .deb's marker, attempted (and failing to connect) from the archive's folder.
update='{"info":{"version":"9.9","url":"http://127.0.0.1:1/launcher","sha256":"00"}}'
probe_in() {
  cp "$probe" "$1/command-probe"
  HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config "$1/command-probe" install_launcher_update "$update"
  rm "$1/command-probe"
}
reply=$(probe_in "$tmp/deb/usr/games")
[ "$reply" = '{"err":"this installation is updated through the system'"'"'s package manager"}' ] ||
  fail "the .deb's launcher did not refuse: $reply"
reply=$(probe_in "$tmp/local/bin")
[[ "$reply" == '{"err":"GET http://127.0.0.1:1/launcher: '* ]] || fail "the archive's launcher did not try: $reply"
echo "built $(basename "$deb") and $(basename "$tgz"); Depends: $depends"
