#include <cmath>

#include "duskmere/manifest/app_manifest.hpp"

namespace duskmere::manifest {

// A dusk-violet disc with a pale crescent, drawn at build time from numbers so
// no image file is needed.
frame::Icon default_icon() {
  constexpr std::uint32_t size = 32;
  frame::Icon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double moon = std::sqrt((dx - 4) * (dx - 4) + (dy + 3) * (dy + 3));
      std::uint8_t* px = &icon.rgba[(y * size + x) * 4];
      if (r > 15.5) continue;  // transparent corner
      const bool crescent = r < 9 && moon > 7;
      px[0] = crescent ? 0xF2 : 0x3A;
      px[1] = crescent ? 0xE6 : 0x24;
      px[2] = crescent ? 0xC8 : 0x5C;
      px[3] = 0xFF;
    }
  return icon;
}

}  // namespace duskmere::manifest
