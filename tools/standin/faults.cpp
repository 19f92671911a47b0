/*
 * Translates between the fault settings and their JSON form, using the same member names in both
 * directions. apply_faults changes just the members it is given, while to_json reports them all.
 */
#include <expected>

#include "faults.hpp"

namespace duskmere::standin {

std::expected<void, std::string> apply_faults(Faults& faults, const nlohmann::json& changes) {
  if (!changes.is_object()) return std::unexpected("faults must be a JSON object");
  // Members already handled stay applied when a later one fails, so FaultSwitch::change works on a
  // copy and drops it on error.
  for (const auto& [key, value] : changes.items()) {
    bool* flag = key == "api_down"       ? &faults.api_down
                 : key == "not_json"     ? &faults.not_json
                 : key == "markup"       ? &faults.markup
                 : key == "offer_update" ? &faults.offer_update
                 : key == "bad_update_digest" ? &faults.bad_update_digest
                                         : nullptr;
    if (flag) {
      if (!value.is_boolean()) return std::unexpected(key + " must be true or false");
      *flag = value.get<bool>();
    } else if (key == "auth_error") {
      if (!value.is_string()) return std::unexpected("auth_error must be text");
      faults.auth_error = value.get<std::string>();
    } else if (key == "slow_files") {
      // The sign is checked on a signed read before the unsigned one, so -1 is refused while 0
      // passes. A fraction such as 1.5 is refused as well.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return std::unexpected("slow_files must be a whole number of bytes a second");
      faults.slow_files = value.get<std::uint64_t>();
    } else {
      return std::unexpected("unknown fault " + key);
    }
  }
  return {};
}

nlohmann::ordered_json to_json(const Faults& f) {
  return {{"api_down", f.api_down},     {"not_json", f.not_json},         {"auth_error", f.auth_error},
          {"slow_files", f.slow_files}, {"markup", f.markup},             {"offer_update", f.offer_update},
          {"bad_update_digest", f.bad_update_digest}};
}

}  // namespace duskmere::standin
