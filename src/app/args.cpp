#include "args.hpp"


namespace duskmere::app {

std::expected<const nlohmann::json*, std::string> arg_value(std::string_view command, const nlohmann::json& args,
                                                            std::string_view key) {
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end()) return &*found;
  }
  return std::unexpected("command " + std::string(command) + " missing required key " + std::string(key));
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reader_message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reader_message);
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  std::string kind;
  switch (value.type()) {
    case nlohmann::json::value_t::null: kind = "null"; break;
    case nlohmann::json::value_t::boolean: kind = value.get<bool>() ? "boolean `true`" : "boolean `false`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: kind = "integer `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_float: kind = "floating point `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::string: kind = "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); break;
    case nlohmann::json::value_t::array: kind = "sequence"; break;
    case nlohmann::json::value_t::object: kind = "map"; break;
    default: kind = "value"; break;
  }
  return "invalid type: " + kind + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace duskmere::app
