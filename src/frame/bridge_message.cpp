/*
 * Reads a page's message into a BridgeCall and builds the scripts that carry answers and events
 * back. Without a usable id and key there is nothing to check or answer, so the parser returns
 * nullopt; later faults set malformed and still return the call, so the caller can verify the key
 * and reject it with a reason.
 */
#include "duskmere/frame/bridge_message.hpp"

#include <algorithm>

namespace duskmere::frame {

namespace {

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<BridgeCall> parse_bridge_call(std::string_view text) {
  if (text.size() > max_message_bytes) return std::nullopt;
  // Parsing is iterative, but writing a value out or copying it recurses once
  // per level; nesting beyond any real payload is refused before that happens.
  int depth = 0;
  nlohmann::json message = nlohmann::json::parse(
      text,
      [&depth](int level, nlohmann::json::parse_event_t, nlohmann::json&) {
        // Returning true keeps the value; the callback only records the deepest level. A message
        // {"args":{"a":[5]}} reaches 3, as the outer object counts as 0.
        depth = std::max(depth, level);
        return true;
      },
      false);
  // With exceptions turned off in the parse, broken JSON shows up here as a discarded value.
  if (message.is_discarded() || !message.is_object()) return std::nullopt;

  BridgeCall call;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  call.id = id->get<std::uint64_t>();
  auto key = text_field(message, "key");
  if (!key) return std::nullopt;
  call.key = std::move(*key);

  const auto kind = text_field(message, "kind").value_or("");
  if (kind == "invoke") {
    auto name = text_field(message, "name");
    if (!name) {
      call.malformed = "invalid bridge message: missing command name";
      return call;
    }
    call.name = std::move(*name);
  } else if (kind == "op") {
    auto facility = text_field(message, "facility");
    auto operation = text_field(message, "operation");
    if (!facility || !operation) {
      call.malformed = "invalid bridge message: missing facility or operation";
      return call;
    }
    call.is_operation = true;
    call.facility = std::move(*facility);
    call.operation = std::move(*operation);
    // Facility event and operation listen give event|listen, the name used in error messages.
    call.name = call.facility + "|" + call.operation;
  } else {
    call.malformed = "invalid bridge message: unknown kind";
    return call;
  }

  // Checked once id, key and name are read, so the refusal can be answered, and before args are
  // taken, so a deep value never leaves this function.
  if (depth > max_message_depth) {
    call.malformed = "invalid bridge message: nested too deeply";
    return call;
  }
  const auto args = message.find("args");
  // Missing and null args both count as a call without arguments, not as an error.
  if (args == message.end() || args->is_null()) return call;
  if (!args->is_object()) {
    call.malformed = "invalid args for " + call.name + ": expected an object";
    return call;
  }
  // Moved, not copied, which also avoids a recursive copy.
  call.args = std::move(*args);
  return call;
}

std::string js_string(std::string_view text) {
  // ensure_ascii keeps U+2028/U+2029 and every non-ASCII byte out of the script.
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The JSON goes in as a string literal, not as script code: id 7, ok and the text null give
// settle(7,true,"null"). The leading test makes the script do nothing in a page without the bridge
// object.
std::string settle_script(std::uint64_t id, bool ok, std::string_view json_text) {
  return "window.__duskmereIpc&&window.__duskmereIpc.settle(" + std::to_string(id) + "," + (ok ? "true" : "false") +
         "," + js_string(json_text) + ");";
}

std::string event_script(std::uint64_t handler, std::string_view event, std::string_view payload_json,
                         std::uint64_t listener_id) {
  return "window.__duskmereIpc&&window.__duskmereIpc.event(" + std::to_string(handler) + "," + js_string(event) +
         "," + js_string(payload_json) + "," + std::to_string(listener_id) + ");";
}

}  // namespace duskmere::frame
