#include <array>
#include <cfloat>
#include <cmath>

#include "duskmere/core/json_text.hpp"
#include "duskmere/core/tweaks.hpp"

namespace duskmere::core {

namespace {

using Json = nlohmann::json;

std::expected<std::optional<bool>, std::string> read_flag(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_boolean()) return std::unexpected("invalid type: " + json_kind(value) + ", expected a boolean");
  return value.get<bool>();
}

std::expected<std::optional<float>, std::string> read_number(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) return std::unexpected("invalid type: " + json_kind(value) + ", expected a number");
  return to_single(value);
}

struct Field {
  std::string_view name;
  std::optional<bool> WowTweaks::*flag;
  std::optional<float> WowTweaks::*number;
};

constexpr std::array<Field, 10> fields{{
    {"large_address", &WowTweaks::large_address, nullptr},
    {"field_of_view", nullptr, &WowTweaks::field_of_view},
    {"far_clip", nullptr, &WowTweaks::far_clip},
    {"frill_distance", nullptr, &WowTweaks::frill_distance},
    {"nameplate_range", nullptr, &WowTweaks::nameplate_range},
    {"camera_distance", nullptr, &WowTweaks::camera_distance},
    {"sound_in_background", &WowTweaks::sound_in_background, nullptr},
    {"always_auto_loot", &WowTweaks::always_auto_loot, nullptr},
    {"camera_skip_fix", &WowTweaks::camera_skip_fix, nullptr},
    {"cross_faction_resurrect", &WowTweaks::cross_faction_resurrect, nullptr},
}};

std::expected<void, std::string> read_field(WowTweaks& tweaks, const Field& field, const Json& value) {
  if (field.flag) {
    auto flag = read_flag(value);
    if (!flag) return std::unexpected(flag.error());
    tweaks.*field.flag = *flag;
  } else {
    auto number = read_number(value);
    if (!number) return std::unexpected(number.error());
    tweaks.*field.number = *number;
  }
  return {};
}

}  // namespace

float to_single(const Json& number) {
  if (number.is_number_integer() && !number.is_number_unsigned()) return static_cast<float>(number.get<std::int64_t>());
  if (number.is_number_unsigned()) return static_cast<float>(number.get<std::uint64_t>());
  const double value = number.get<double>();
  // Beyond FLT_MAX the cast is not defined by the language; round by hand:
  // below FLT_MAX plus half an ulp the nearest float is FLT_MAX, from there on
  // (the tie goes to the even neighbour, infinity) it is infinite.
  if (std::fabs(value) > FLT_MAX) {
    const float magnitude = std::fabs(value) < 0x1.ffffffp127 ? FLT_MAX : INFINITY;
    return std::signbit(value) ? -magnitude : magnitude;
  }
  return static_cast<float>(value);
}

std::expected<WowTweaks, std::string> wow_tweaks_from_json(const Json& value) {
  WowTweaks tweaks;
  if (value.is_object()) {
    for (const Field& field : fields) {
      const auto found = value.find(field.name);
      if (found == value.end()) continue;
      if (auto read = read_field(tweaks, field, *found); !read) return std::unexpected(read.error());
    }
    return tweaks;
  }
  if (value.is_array()) {
    if (value.size() != fields.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected an array of 10 elements");
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (auto read = read_field(tweaks, fields[i], value[i]); !read) return std::unexpected(read.error());
    return tweaks;
  }
  return std::unexpected("invalid type: " + json_kind(value) + ", expected a WowTweaks object or array");
}

}  // namespace duskmere::core
