// Byte patches of the client executable `WoW.exe` from the tweak settings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duskmere::core {

struct WowTweaks {
  std::optional<bool> large_address;
  std::optional<float> field_of_view;  // degrees
  std::optional<float> far_clip;
  std::optional<float> frill_distance;
  std::optional<float> nameplate_range;
  std::optional<float> camera_distance;
  std::optional<bool> sound_in_background;
  std::optional<bool> always_auto_loot;
  std::optional<bool> camera_skip_fix;
  std::optional<bool> cross_faction_resurrect;
};

// An object (missing keys and null are absent) or an array of exactly ten
// elements. Error: the reader's message.
std::expected<WowTweaks, std::string> wow_tweaks_from_json(const nlohmann::json& value);

// A JSON number (64-bit integer or double) rounded to the nearest float, ties
// to even; magnitudes beyond the float range become infinities.
float to_single(const nlohmann::json& number);

// Degrees to radians as the client stores them: (degrees * pi) / 180, each
// step rounded to single precision.
float field_of_view_radians(float degrees);

// Smallest image that can be patched; more when the resurrect patch is on.
inline constexpr std::size_t min_image_size = 0x46795C;
inline constexpr std::size_t min_image_size_resurrect = 0x6E62A9;

// Applies the patch table to an image of sufficient length (checked by the caller).
void patch_image(std::string& image, const WowTweaks& tweaks);

// Reads `<client_dir>/WoW.exe`, checks its length, patches and replaces it.
std::expected<void, std::string> apply_wow_tweaks(const std::string& client_dir, const WowTweaks& tweaks);

}  // namespace duskmere::core
