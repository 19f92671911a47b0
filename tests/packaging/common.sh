# Helpers for the packaging tests.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# The value of KEY in a desktop entry.
entry_value() { sed -n "s/^$2=//p" "$1"; }

# Every theme icon and its size, as the installed tree holds them.
icon_sizes=(16 22 24 32 48 64 128 256 512)

# Checks the theme icons under SHARE for APP_ID.
check_icons() {
  local share=$1 id=$2 size png
  for size in "${icon_sizes[@]}"; do
    png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -f "$png" ] || fail "no $png"
    file "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
  done
  [ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
}
