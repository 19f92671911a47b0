/*
 * Turns a JSON value into a WowTweaks record by means of a constant field table. Each entry ties a
 * key to a struct member and a reader: switches use the shared flag reader, numbers go through
 * read_optional_number and to_single. wow_tweaks_from_json hands the table to the generic record
 * reader.
 */
#include <cfloat>
#include <cmath>

#include "duskmere/base/json_record.hpp"
#include "duskmere/core/tweaks.hpp"

namespace duskmere::core {

namespace {

using Json = nlohmann::json;

// Null becomes an absent value, for which patch_image later picks its default. A boolean or a
// string such as "110" is an error, not converted.
std::expected<std::optional<float>, std::string> read_optional_number(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) return std::unexpected(base::invalid_type(value, "a number"));
  return to_single(value);
}

// The member pointer is a template argument, so each entry gets its own reader function and the
// table can stay constexpr.
template <auto Member>
constexpr base::JsonField<WowTweaks> flag(std::string_view key) {
  return {key, false, base::read_member<Member, base::read_optional_flag>};
}

template <auto Member>
constexpr base::JsonField<WowTweaks> number(std::string_view key) {
  return {key, false, base::read_member<Member, read_optional_number>};
}

constexpr base::JsonField<WowTweaks> fields[] = {
    flag<&WowTweaks::large_address>("large_address"),
    number<&WowTweaks::field_of_view>("field_of_view"),
    number<&WowTweaks::far_clip>("far_clip"),
    number<&WowTweaks::frill_distance>("frill_distance"),
    number<&WowTweaks::nameplate_range>("nameplate_range"),
    number<&WowTweaks::camera_distance>("camera_distance"),
    flag<&WowTweaks::sound_in_background>("sound_in_background"),
    flag<&WowTweaks::always_auto_loot>("always_auto_loot"),
    flag<&WowTweaks::camera_skip_fix>("camera_skip_fix"),
    flag<&WowTweaks::cross_faction_resurrect>("cross_faction_resurrect"),
};

}  // namespace

float to_single(const Json& number) {
  // is_number_integer is also true for unsigned values, so those are excluded here; reading them
  // as int64_t would turn 2^63 and above negative. Integers go straight to float, which avoids
  // rounding twice by way of double.
  if (number.is_number_integer() && !number.is_number_unsigned()) return static_cast<float>(number.get<std::int64_t>());
  if (number.is_number_unsigned()) return static_cast<float>(number.get<std::uint64_t>());
  const double value = number.get<double>();
  // Beyond FLT_MAX the cast is not defined by the language; round by hand:
  // below FLT_MAX plus half an ulp the nearest float is FLT_MAX, from there on
  // (the tie goes to the even neighbour, infinity) it is infinite.
  if (std::fabs(value) > FLT_MAX) {
    // 3.4028235e38 lies just above FLT_MAX but under the limit and gives FLT_MAX; 1e39 gives
    // infinity, and -1e39 negative infinity.
    const float magnitude = std::fabs(value) < 0x1.ffffffp127 ? FLT_MAX : INFINITY;
    return std::signbit(value) ? -magnitude : magnitude;
  }
  return static_cast<float>(value);
}

std::expected<WowTweaks, std::string> wow_tweaks_from_json(const Json& value) {
  return base::read_json_record(value,
                                base::JsonRecordForm<WowTweaks>{fields, base::ArrayLength::all, "a WowTweaks object or array"});
}

}  // namespace duskmere::core
