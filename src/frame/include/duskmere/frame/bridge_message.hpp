// The text form of calls from the page and of answers and events to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duskmere::frame {

// Larger messages are dropped unread; the page's script refuses to send them.
inline constexpr std::size_t max_message_bytes = 32 * 1024 * 1024;
// Deeper messages are answered with an error and never reach a handler.
inline constexpr int max_message_depth = 1000;

// One call: {"id", "key", "kind": "invoke", "name", "args"} for a command, or
// {"id", "key", "kind": "op", "facility", "operation", "args"} for a frame
// operation.
struct BridgeCall {
  std::uint64_t id = 0;
  std::string key;
  bool is_operation = false;
  std::string name;  // command name, or "facility|operation"
  std::string facility, operation;
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> malformed;  // set when id and key are readable but the rest is not
};

// nullopt when the text is not a call at all (no readable id or key): such a
// message cannot be answered and is dropped.
std::optional<BridgeCall> parse_bridge_call(std::string_view text);

// Script that settles the page's promise `id`. `json_text` is embedded as a
// string literal and parsed by the page, so no reply text can run as script.
std::string settle_script(std::uint64_t id, bool ok, std::string_view json_text);

// Script that calls the page's listener `handler` with {event, payload, id}.
std::string event_script(std::uint64_t handler, std::string_view event, std::string_view payload_json,
                         std::uint64_t listener_id);

// A JavaScript string literal of `text` (ASCII only; bad UTF-8 becomes U+FFFD).
std::string js_string(std::string_view text);

}  // namespace duskmere::frame
