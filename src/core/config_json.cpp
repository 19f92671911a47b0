#include "duskmere/core/config_json.hpp"

#include <array>
#include <bitset>
#include <optional>

#include "duskmere/core/json_text.hpp"
#include "duskmere/core/utf8.hpp"

namespace duskmere::core {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 6> field_names{"client_dir",     "realmlist_host", "remember_username",
                                                      "kestrine_token", "client_version", "tweaks"};
constexpr std::size_t tweaks_index = 5;

std::optional<std::string>* text_field(Config& record, std::size_t index) {
  switch (index) {
    case 0: return &record.client_dir;
    case 1: return &record.realmlist_host;
    case 2: return &record.remember_username;
    case 3: return &record.kestrine_token;
    case 4: return &record.client_version;
    default: return nullptr;
  }
}

const std::optional<std::string>& text_field(const Config& record, std::size_t index) {
  return *text_field(const_cast<Config&>(record), index);
}

std::expected<void, std::string> read_field(Config& record, std::size_t index, const Json& value) {
  if (index == tweaks_index) {
    if (!within_nesting_limit(value, json_nesting_limit - 1))
      return std::unexpected(std::string("recursion limit exceeded"));
    if (value.is_null())
      record.tweaks.reset();
    else
      record.tweaks = value;
    return {};
  }
  if (value.is_null()) {
    text_field(record, index)->reset();
  } else if (value.is_string()) {
    *text_field(record, index) = value.get<std::string>();
  } else {
    return std::unexpected("invalid type: " + json_kind(value) + ", expected a string");
  }
  return {};
}

void append_record(std::string& out, const Config& record, bool indented) {
  out += indented ? "{\n" : "{";
  for (std::size_t i = 0; i < field_names.size(); ++i) {
    if (indented) out += "  ";
    append_json_string(out, field_names[i]);
    out += indented ? ": " : ":";
    if (i == tweaks_index) {
      if (record.tweaks)
        append_json(out, *record.tweaks, indented ? 2 : -1, 1);
      else
        out += "null";
    } else if (const auto& text = text_field(record, i)) {
      append_json_string(out, *text);
    } else {
      out += "null";
    }
    if (i + 1 < field_names.size()) out += indented ? ",\n" : ",";
  }
  out += indented ? "\n}" : "}";
}

}  // namespace

std::expected<Config, std::string> config_from_json(const Json& value) {
  Config record;
  if (value.is_object()) {
    for (std::size_t i = 0; i < field_names.size(); ++i) {
      const auto found = value.find(field_names[i]);
      if (found == value.end()) continue;
      if (auto read = read_field(record, i, *found); !read)
        return std::unexpected(read.error());
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() > field_names.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected at most 6 elements");
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto read = read_field(record, i, value[i]); !read) return std::unexpected(read.error());
    return record;
  }
  return std::unexpected("invalid type: " + json_kind(value) + ", expected a Config object or array");
}

std::expected<Config, std::string> config_from_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte order mark before the record"));
  if (!is_valid_utf8(text)) return std::unexpected(std::string("not valid UTF-8"));
  // The parser takes a NUL byte for the end of input; in JSON text it can only be an error.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte in the text"));

  // The parser keeps the last of two equal keys; a field named twice at the
  // top level must reject the record, so keys are watched as they arrive.
  std::bitset<field_names.size()> seen;
  std::optional<std::string> problem;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (problem) return true;
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= json_nesting_limit) {
      problem = "recursion limit exceeded";
    } else if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < field_names.size(); ++i) {
        if (key != field_names[i]) continue;
        if (seen[i]) problem = "duplicate field `" + key + "`";
        seen[i] = true;
      }
    }
    return true;
  };
  const Json value = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("not a JSON document"));
  if (problem) return std::unexpected(*problem);
  return config_from_json(value);
}

std::string config_file_text(const Config& record) {
  std::string out;
  append_record(out, record, true);
  return out;
}

std::string config_compact_text(const Config& record) {
  std::string out;
  append_record(out, record, false);
  return out;
}

}  // namespace duskmere::core
