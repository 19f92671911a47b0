// Bridge scripts for the application manifest, with their constants filled in.
#include "bridge/scripts.hpp"

#include "duskmere/frame/frame.hpp"

namespace duskmere::frame::scripts {

// The parenthesis follows the source directly, so a source ending in a semicolon would break the
// call. A source f with empty settings gives f({}); and a newline.
std::string called_with(std::string_view source, const nlohmann::json& settings) {
  return std::string(source) + "(" + settings.dump(-1, ' ', true) + ");\n";
}

std::string bridge() {
  // Bridge::install gives the channel script these same three event names; both ends must agree on
  // them.
  return called_with(source::bridge(),
                     {{"callEvent", call_event}, {"answerEvent", answer_event}, {"eventEvent", event_event}, {"window", "main"}});
}
std::string dialog() { return called_with(source::dialog(), nlohmann::json::object()); }
std::string fs() { return called_with(source::fs(), nlohmann::json::object()); }
std::string process() { return called_with(source::process(), nlohmann::json::object()); }
std::string opener() { return called_with(source::opener(), nlohmann::json::object()); }

}  // namespace duskmere::frame::scripts
