#include "duskmere/base/json_record.hpp"

namespace duskmere::base {

namespace json_record_detail {

std::optional<std::string> length_problem(std::size_t length, std::size_t required, std::size_t all, ArrayLength rule) {
  const std::string found = "invalid length " + std::to_string(length) + ", expected ";
  switch (rule) {
    case ArrayLength::up_to_all:
      if (length > all) return found + "at most " + std::to_string(all) + " elements";
      break;
    case ArrayLength::all:
      if (length != all) return found + "an array of " + std::to_string(all) + " elements";
      break;
    case ArrayLength::required_to_all:
      if (length < required || length > all)
        return found + std::to_string(required) + " or " + std::to_string(all) + " elements";
      break;
  }
  return std::nullopt;
}

}  // namespace json_record_detail

std::expected<std::string, std::string> read_text(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return read_text(value);
}

std::expected<std::optional<bool>, std::string> read_optional_flag(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace duskmere::base
