#!/usr/bin/env bash
# cmake --install into a temporary prefix (with a blank in its path, as some
# home folders have): the files are where the desktop looks for them, the
# entry and metainfo validate, and the installed launcher's window carries the
# class its entry names.
#   install_test.sh CMAKE BUILD_DIR APP_ID ICON_TOOL
source "$(dirname "$0")/common.sh"
cmake=$1 build=$2 id=$3 icon_tool=$4

tmp=$(mktemp -d /tmp/duskmere-install.XXXXXX)
launcher_pid=
cleanup() {
  if [ -n "$launcher_pid" ]; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  # The web processes may still write their caches for a moment after the
  # launcher is gone; a removal that races them is tried again.
  for _ in 1 2 3 4 5; do rm -rf "$tmp" 2>/dev/null && return 0; sleep 0.2; done
  rm -rf "$tmp"
}
trap cleanup EXIT
prefix="$tmp/home dir/.local"

# As the README tells a player to install it.
"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null
exe=$prefix/bin/duskmere-launcher
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -x "$exe" ] || fail "no executable at $exe"
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
check_icons "$prefix/share" "$id"
file "$exe" | grep -q ', stripped' || fail "the installed launcher is not stripped"
sections=$(readelf -SW "$exe")
! grep -qE ' \.comment | \.note ' <<<"$sections" || fail "the installed launcher keeps the compiler's note sections"

[ -f "$prefix/share/man/man6/duskmere-launcher.6.gz" ] || fail "no manual page"
[ -f "$prefix/share/doc/duskmere/copyright" ] || fail "no copyright file"
# Only the system package says the package manager updates the launcher.
[ ! -e "$prefix/share/duskmere/package-managed" ] || fail "a per-user install carries the package manager's marker"

desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
# Pedantic, with two notes of this AppStream version allowed: it does not know
# the <developer> element yet (AppStream 1.0 added it), and the placeholder
# domain's top-level label is no registered one.
report=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo") || fail "appstreamcli refused the metainfo: $report"
notes=$(grep -E '^[EWIP]: ' <<<"$report" | grep -vE "^I: $id:[0-9]+: (unknown-tag developer|cid-maybe-not-rdns $id)$" || true)
[ -z "$notes" ] || fail "appstreamcli --pedantic: $report"
grep -q '<release version="'"$(sed -n 's/^duskmere (\([^)]*\)).*/\1/p' <(zcat "$prefix/share/doc/duskmere/changelog.gz") | head -n1)"'" date="[0-9-]*"/>' "$metainfo" ||
  fail "the metainfo's release is not the changelog's"

[ "$(entry_value "$entry" Name)" = Duskmere ] || fail "Name"
[ "$(entry_value "$entry" Comment)" = "Duskmere launcher" ] || fail "Comment"
[ "$(entry_value "$entry" Categories)" = "Game;" ] || fail "Categories"
[ "$(entry_value "$entry" Icon)" = "$id" ] || fail "Icon"
# The full path, quoted for its blank: the menu finds the program before
# ~/.local/bin is on the session's PATH.
[ "$(entry_value "$entry" Exec)" = "\"$exe\"" ] || fail "Exec is $(entry_value "$entry" Exec)"

# The installed launcher under the test display, with its own settings folders.
[ -n "${DISPLAY:-}" ] || fail "no display (run through scripts/test.sh)"
export HOME="$tmp/home dir" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
"$exe" >/dev/null 2>&1 &
launcher_pid=$!
window=
for _ in $(seq 300); do
  # The visible one: GDK's hidden leader window belongs to the process too.
  window=$(xdotool search --onlyvisible --pid "$launcher_pid" 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || fail "the installed launcher ended before its window opened"
  sleep 0.1
done
[ -n "$window" ] || fail "no window of the installed launcher"
wm_class=$(xprop -id "$window" WM_CLASS)
# WM_CLASS(STRING) = "instance", "class"
instance=$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "[^"]*"$/\1/p' <<<"$wm_class")
[ -n "$instance" ] && [ "$instance" = "$(entry_value "$entry" StartupWMClass)" ] ||
  fail "StartupWMClass $(entry_value "$entry" StartupWMClass) does not match $wm_class"

# The window's icon is the installed 32 x 32 theme icon, pixel for pixel: both
# come from the one image. _NET_WM_ICON holds width, height, then ARGB words.
"$icon_tool" "$prefix/share/icons/hicolor/32x32/apps/$id.png" 32 "$tmp/icon.inc"
expected="32, 32"
while IFS=, read -r -a rgba; do
  for ((i = 0; i + 3 < ${#rgba[@]}; i += 4)); do
    expected+=", $(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]))"
  done
done <"$tmp/icon.inc"
actual=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON)
[ "$actual" = "_NET_WM_ICON=$expected" ] || fail "the window icon is not the installed 32x32 icon: ${actual:0:200}"

echo "installed into $prefix; window $wm_class"
