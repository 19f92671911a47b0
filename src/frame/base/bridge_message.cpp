/*
 * Decodes what pages post over the bridge and builds the scripts that answer them. read_chunk
 * checks and splits one posted piece; parse_bridge_call takes a whole message, a JSON header line
 * optionally followed by a newline and JSON arguments. An empty result means no usable call id was
 * found, whereas `malformed` is set once the id is known, so the error can be tied to that call.
 * settle_script and event_script carry results and events the other way.
 */
#include "duskmere/frame/bridge_message.hpp"

#include <algorithm>
#include <expected>

namespace duskmere::frame {

namespace {

using nlohmann::json;

std::optional<std::string> text_field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Parsing is iterative, but writing a value out or copying it recurses once
// per level, so the depth is measured on the way in.
struct Parsed {
  json value;
  // Deepest level the parser reported: {"id":1} gives 1 and {"a":{"b":1}} gives 2.
  int depth = 0;
};

std::expected<Parsed, std::string> parse_json(std::string_view text) {
  Parsed parsed;
  try {
    parsed.value = json::parse(text, [&parsed](int level, json::parse_event_t, json&) {
      parsed.depth = std::max(parsed.depth, level);
      return true;
    });
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at ..." without the tag.
    std::string_view what = e.what();
    // If "] " is missing, npos + 2 wraps round to 1 and only the bracket is dropped.
    if (what.starts_with('[')) what.remove_prefix(std::min(what.size(), what.find("] ") + 2));
    return std::unexpected(std::string(what));
  }
  return parsed;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
int escaped_unit(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

}  // namespace

// A piece is laid out as key, stamp, one flag character and text, which may be empty. The stamp
// and text are views into `posted`, which must outlive the chunk.
std::optional<Chunk> read_chunk(std::string_view posted, std::string_view key) {
  // With an empty key the comparison below would run zero times and accept anything.
  if (key.empty() || posted.size() < key.size() + stamp_chars + 1) return std::nullopt;
  unsigned char diff = 0;
  // Differences are gathered over the whole key instead of stopping at the first, so the time
  // taken does not tell how much of it matched.
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(posted[i] ^ key[i]);
  if (diff != 0) return std::nullopt;
  const std::string_view stamp = posted.substr(key.size(), stamp_chars);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  const char flag = posted[key.size() + stamp_chars];
  if (flag != '+' && flag != '.') return std::nullopt;
  return Chunk{stamp, posted.substr(key.size() + stamp_chars + 1), flag == '.'};
}

void mend_lone_surrogates(std::string& text) {
  static constexpr std::string_view replacement = "\\uFFFD";
  for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
    const int unit = escaped_unit(text, at);
    if (unit < 0) {
      at += 2;  // another escape, "\\" included
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = escaped_unit(text, at + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        at += 12;
        continue;
      }
    }
    // Reached by a high half with no low half after it, and by a low half on its own.
    if (unit >= 0xD800 && unit <= 0xDFFF) text.replace(at, replacement.size(), replacement);
    at += 6;
  }
}

std::optional<BridgeCall> parse_call_header(std::string_view message) {
  const auto header = parse_json(message.substr(0, message.find('\n')));
  // The header must be flat; this refuses values nested inside its members.
  if (!header || header->depth > 1 || !header->value.is_object()) return std::nullopt;
  const json& h = header->value;

  BridgeCall call;
  const auto id = h.find("id");
  if (id == h.end() || !id->is_number_unsigned()) return std::nullopt;
  call.id = id->get<std::uint64_t>();

  const auto kind = text_field(h, "kind").value_or("");
  if (kind == "invoke") {
    auto name = text_field(h, "name");
    if (!name) {
      call.malformed = "invalid bridge message: missing command name";
      return call;
    }
    call.name = std::move(*name);
  } else if (kind == "op") {
    auto facility = text_field(h, "facility");
    auto operation = text_field(h, "operation");
    if (!facility || !operation) {
      call.malformed = "invalid bridge message: missing facility or operation";
      return call;
    }
    call.is_operation = true;
    call.facility = std::move(*facility);
    call.operation = std::move(*operation);
    // Operations get a joined name such as "app|version", which also appears in the argument
    // errors.
    call.name = call.facility + "|" + call.operation;
  } else {
    call.malformed = "invalid bridge message: unknown kind";
  }
  return call;
}

std::optional<BridgeCall> parse_bridge_call(std::string message) {
  // Must come before both parses, since a lone surrogate in either part would make that part fail.
  mend_lone_surrogates(message);
  auto call = parse_call_header(message);
  if (!call || call->malformed) return call;

  const auto newline = message.find('\n');
  if (newline == std::string::npos) return call;  // no arguments
  auto args = parse_json(std::string_view(message).substr(newline + 1));
  if (!args) {
    call->malformed = "invalid bridge message: " + args.error();
    return call;
  }
  // Refused before the value is handed on, because a later dump or copy recurses once per level.
  if (args->depth > max_message_depth) {
    call->malformed = "invalid bridge message: nested too deeply";
    return call;
  }
  if (args->value.is_null()) return call;
  if (!args->value.is_object()) {
    call->malformed = "invalid args for " + call->name + ": expected an object";
    return call;
  }
  call->args = std::move(args->value);
  return call;
}

// Returns a complete literal with its quotes. Invalid UTF-8 becomes U+FFFD, where the default
// error handler would throw.
std::string js_string(std::string_view text) {
  // ensure_ascii keeps U+2028/U+2029 and every non-ASCII byte out of the script.
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// The result travels as a string literal, not as script source. The `&&` makes the script do
// nothing in a page without the channel object.
std::string settle_script(std::string_view stamp, std::uint64_t id, bool ok, std::string_view json_text) {
  return "window.__duskmereChannel&&window.__duskmereChannel.settle(" + js_string(stamp) + "," + std::to_string(id) +
         "," + (ok ? "true" : "false") + "," + js_string(json_text) + ");";
}

std::string event_script(std::string_view stamp, std::uint64_t handler, std::string_view event,
                         std::string_view payload_json, std::uint64_t listener_id) {
  return "window.__duskmereChannel&&window.__duskmereChannel.event(" + js_string(stamp) + "," +
         std::to_string(handler) + "," + js_string(event) + "," + js_string(payload_json) + "," +
         std::to_string(listener_id) + ");";
}

}  // namespace duskmere::frame
