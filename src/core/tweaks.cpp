/*
 * Patches the client executable in memory at fixed file offsets and then replaces the file whole.
 * apply_wow_tweaks reads the image, checks that it reaches the highest offset to be written, lets
 * patch_image change it and writes it back. patch_image has no bounds checks of its own and relies
 * on that length check. The values written do not depend on earlier patches, so applying the same
 * settings twice gives the same bytes.
 */
#include "duskmere/core/tweaks.hpp"

#include <bit>
#include <cstring>
#include <filesystem>

#include "duskmere/base/file_io.hpp"
#include "duskmere/base/try.hpp"

namespace duskmere::core {

namespace {

using namespace std::string_view_literals;

// One stretch of replacement bytes and the file offset where it starts. The views are built from
// sv literals because the bytes contain NULs, at which a plain C string would end.
struct Run {
  std::size_t offset;
  std::string_view bytes;
};

// The camera fix: a hook and its trampoline code, in file order.
constexpr Run camera_runs[] = {
    {0x2CCD0,
     "\x55\x8b\x05\x48\x4e\x88\x00\x8b\x0d\x44\x4e\x88\x00\xe9\x33\x90\x32\x00\x83\xc0\x32\x83\xc1\x32\x3b\x0d\xa8"
     "\xeb\xc4\x00\x7e\x03\x83\xe9\x01\x3b\x05\xac\xeb\xc4\x00\x7e\x03\x83\xe8\x01\x83\xe9\x32\x83\xe8\x32\x89\x05"
     "\x48\x4e\x88\x00\x89\x0d\x44\x4e\x88\x00\x5d\xeb\x0d"sv},
    {0x2D326, "\xe9\xb1\x8a\x32\x00"sv},
    {0x2D334, "\x8b\x35\x48\x4e\x88\x00"sv},
    {0x355D15, "\x83\xf8\x32\x7d\x03\x83\xc0\x01\x83\xf9\x32\x7d\x03\x83\xc1\x01\xe9\xb8\x6f\xcd\xff"sv},
    {0x355DDC,
     "\x8d\x4d\xf0\x51\xff\x35\x00\x4e\x88\x00\xff\x15\x50\xf6\x7f\x00\x8b\x45\xf0\x8b\x15\x44\x4e\x88\x00\xe9\x35"
     "\x75\xcd\xff"sv},
};
// Pins the run lengths, so an edit that drops or adds a byte fails to compile instead of shifting
// the code after it.
static_assert(camera_runs[0].bytes.size() == 67 && camera_runs[1].bytes.size() == 5 &&
              camera_runs[2].bytes.size() == 6 && camera_runs[3].bytes.size() == 21 &&
              camera_runs[4].bytes.size() == 30);

// Writes the lowest byte first whatever the host's byte order: 1.0f has the bits 0x3F800000 and is
// stored as 00 00 80 3F.
void put_float(std::string& image, std::size_t offset, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void put_byte(std::string& image, std::size_t offset, unsigned char value) { image[offset] = static_cast<char>(value); }

}  // namespace

float field_of_view_radians(float degrees) {
  const float pi = 3.1415927f;  // bits 0x40490FDB
  // The product is stored in a float before the division, so it is rounded on its own. Folding
  // both steps into one constant factor could change the last bit. 110 degrees gives about
  // 1.91986.
  const float product = degrees * pi;
  return product / 180.0f;
}

void patch_image(std::string& image, const WowTweaks& tweaks) {
  // Large-address-aware flag: bit 0x20 of the 16-bit characteristics word.
  auto characteristics = static_cast<std::uint16_t>(static_cast<unsigned char>(image[0x126]) |
                                                    (static_cast<unsigned char>(image[0x127]) << 8));
  // An absent setting turns the flag on; only an explicit false clears it. The other 15 bits are
  // kept: 0x010F becomes 0x012F, stored as 2F 01.
  if (tweaks.large_address.value_or(true))
    characteristics |= 0x20;
  else
    characteristics &= static_cast<std::uint16_t>(~0x20u);
  put_byte(image, 0x126, characteristics & 0xFF);
  put_byte(image, 0x127, characteristics >> 8);

  // These five floats are written every time, so an absent setting puts the default there rather
  // than keeping what the file holds.
  put_float(image, 0x4089B4, field_of_view_radians(tweaks.field_of_view.value_or(110.0f)));
  put_float(image, 0x40FED8, tweaks.far_clip.value_or(10000.0f));
  put_float(image, 0x467958, tweaks.frill_distance.value_or(300.0f));
  put_float(image, 0x40C448, tweaks.nameplate_range.value_or(41.0f));
  put_float(image, 0x4089A4, tweaks.camera_distance.value_or(50.0f));

  // Unlike the one-way patches below, both states have a byte value, so false undoes an earlier
  // true.
  put_byte(image, 0x3A4869, tweaks.sound_in_background.value_or(true) ? 0x27 : 0x14);

  // One-way patches: false leaves whatever the bytes hold.
  if (tweaks.always_auto_loot.value_or(false)) {
    put_byte(image, 0xC1ECF, 0x75);
    put_byte(image, 0xC2B25, 0x75);
  }
  if (tweaks.camera_skip_fix.value_or(true))
    for (const Run& run : camera_runs) std::memcpy(image.data() + run.offset, run.bytes.data(), run.bytes.size());
  if (tweaks.cross_faction_resurrect.value_or(false)) {
    put_byte(image, 0x6E5FB8, 0xB9);
    put_byte(image, 0x6E62A8, 0xA9);
  }
}

std::expected<void, std::string> apply_wow_tweaks(const std::string& client_dir, const WowTweaks& tweaks) {
  const std::filesystem::path path = std::filesystem::path(client_dir) / "WoW.exe";
  const std::string shown = path.string();

  auto image = DUSK_TRY(base::with_context("read " + shown + ": ", base::read_whole_file(path)));

  // The float at 0x467958 ends at 0x46795B, which sets the smaller minimum; the resurrect byte at
  // 0x6E62A8 sets the larger one.
  const std::size_t needed = tweaks.cross_faction_resurrect.value_or(false) ? min_image_size_resurrect : min_image_size;
  if (image.size() < needed)
    return std::unexpected(shown + " is too short to patch: " + std::to_string(image.size()) +
                           " bytes, at least " + std::to_string(needed) + " needed");

  patch_image(image, tweaks);

  // Replace the file itself when WoW.exe is a link to it, keeping its mode.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) target = path;
  const auto status = base::path_status(target);
  // The mask drops the file type bits from st_mode, so 0100755 becomes 0755. 0644 is used only
  // when the status cannot be read.
  const mode_t mode = status ? (status->st_mode & 07777) : 0644;
  return base::with_context("write " + shown + ": ", base::replace_file(target, image, mode));
}

}  // namespace duskmere::core
