// The text form of calls from the page and of answers and events to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duskmere::frame {

// A message is "<header line>\n<arguments JSON>"; its header is
// {"id", "kind": "invoke", "name"} for a command or
// {"id", "kind": "op", "facility", "operation"} for a frame operation.
// Larger messages are answered with an error and never parsed.
inline constexpr std::size_t max_message_bytes = 32 * 1024 * 1024;
inline constexpr std::size_t max_header_bytes = 64 * 1024;
// Deeper messages are answered with an error and never reach a handler.
inline constexpr int max_message_depth = 1000;
// Messages above this size are parsed off the window's thread.
inline constexpr std::size_t inline_parse_bytes = 64 * 1024;
// The channel script posts a message in pieces of at most this many UTF-16
// units, and queues at most max_queued_units of messages before it refuses more.
inline constexpr std::size_t chunk_units = 1024 * 1024;
inline constexpr std::size_t max_queued_units = 64 * 1024 * 1024;

// The random value that the channel script makes when its document starts:
// lowercase hex digits. Answers and events carry it back, and the channel
// script takes only those with its own, so nothing meant for one document
// reaches the next one, however late it comes.
inline constexpr std::size_t stamp_chars = 32;

// One piece of a message as the channel script posts it: the invoke key, the
// stamp of the document posting it, then '+' (more follows) or '.' (the
// message's last piece), then the text.
struct Chunk {
  std::string_view stamp;
  std::string_view text;
  bool last = false;
};
// nullopt when the key differs or the form is not a piece at all. The key is
// compared in constant time.
std::optional<Chunk> read_chunk(std::string_view posted, std::string_view key);

struct BridgeCall {
  std::uint64_t id = 0;
  bool is_operation = false;
  std::string name;  // command name, or "facility|operation"
  std::string facility, operation;
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> malformed;  // set when the id is readable but the rest is not
};

// The header alone, arguments untouched; nullopt when no id can be read (such
// a message cannot be answered and is dropped).
std::optional<BridgeCall> parse_call_header(std::string_view message);

// The whole message. A body that does not parse gives a call marked malformed
// with the reason. Lone UTF-16 surrogates written as \u escapes become U+FFFD.
std::optional<BridgeCall> parse_bridge_call(std::string message);

// Replaces every \u escape of a lone surrogate in JSON text with \uFFFD, in place.
void mend_lone_surrogates(std::string& json_text);

// Scripts run in the channel script's world. The one that settles the
// page's promise `id`: `json_text` is embedded as a string literal and parsed
// by the page, so no reply text can run as script.
std::string settle_script(std::string_view stamp, std::uint64_t id, bool ok, std::string_view json_text);

// The one that calls the page's listener `handler` with {event, payload, id}.
std::string event_script(std::string_view stamp, std::uint64_t handler, std::string_view event,
                         std::string_view payload_json, std::uint64_t listener_id);

// A JavaScript string literal of `text` (ASCII only; bad UTF-8 becomes U+FFFD).
std::string js_string(std::string_view text);

}  // namespace duskmere::frame
