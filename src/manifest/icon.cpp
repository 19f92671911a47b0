#include <iterator>

#include "duskmere/manifest/app_manifest.hpp"

namespace duskmere::manifest {

namespace {

// Rendered at build time from data/icons/duskmere.svg, the image the installed
// theme icons are made from too, so the window and the menu show one design.
constexpr std::uint8_t window_icon_rgba[] = {
#include "window_icon.inc"
};
constexpr std::uint32_t window_icon_size = 32;
static_assert(sizeof(window_icon_rgba) == window_icon_size * window_icon_size * 4);

}  // namespace

frame::Icon default_icon() {
  return {window_icon_size, window_icon_size,
          std::vector<std::uint8_t>(std::begin(window_icon_rgba), std::end(window_icon_rgba))};
}

}  // namespace duskmere::manifest
