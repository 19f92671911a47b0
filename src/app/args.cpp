#include "args.hpp"

#include "duskmere/base/json_text.hpp"

namespace duskmere::app {

std::expected<const nlohmann::json*, std::string> arg_value(std::string_view command, const nlohmann::json& args,
                                                            std::string_view key) {
  // Arguments that are not an object end in the missing-key error.
  if (args.is_object()) {
    const auto found = args.find(key);
    // Points into args, so it must not outlive them.
    if (found != args.end()) return &*found;
  }
  return std::unexpected("command " + std::string(command) + " missing required key " + std::string(key));
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reader_message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reader_message);
}

}  // namespace duskmere::app
