#include "duskmere/base/json_text.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "duskmere/base/utf8.hpp"

namespace duskmere::base {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string lossy = is_valid_utf8(text) ? std::string() : utf8_lossy(text);
  if (!lossy.empty()) text = lossy;
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string json_string_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_double_text(double value) {
  // JSON has no infinities or NaN; they only arise from values built in code.
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  const int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Plain decimals for everyday magnitudes, exponent form beyond them; both
  // with the fewest digits that read back to the same double.
  const auto format = exponent >= -5 && exponent < 17 ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

namespace {

void newline(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
}

}  // namespace

void append_json(std::string& out, const nlohmann::json& value, int indent, int level) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Kind::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Kind::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Kind::number_float: out += json_double_text(value.get<double>()); return;
    case Kind::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Kind::array:
    case Kind::object: {
      const bool object = value.is_object();
      out.push_back(object ? '{' : '[');
      if (!value.empty()) {
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!first) out.push_back(',');
          first = false;
          if (indent >= 0) newline(out, indent, level + 1);
          if (object) {
            append_json_string(out, it.key());
            out += indent >= 0 ? ": " : ":";
          }
          append_json(out, *it, indent, level + 1);
        }
        if (indent >= 0) newline(out, indent, level);
      }
      out.push_back(object ? '}' : ']');
      return;
    }
    default: out += "null"; return;  // binary and discarded values never come from JSON text
  }
}

std::string json_kind(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null: return "null";
    case Kind::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Kind::number_integer:
    case Kind::number_unsigned: {
      std::string text;
      append_json(text, value);
      return "integer `" + text + "`";
    }
    case Kind::number_float: return "floating point `" + json_double_text(value.get<double>()) + "`";
    case Kind::string: return "string " + json_string_text(value.get_ref<const std::string&>());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

JsonObjectWriter& JsonObjectWriter::add(const JsonMember& member) {
  if (!empty_) out_.push_back(',');
  empty_ = false;
  if (indent_ >= 0) newline(out_, indent_, 1);
  append_json_string(out_, member.key_);
  out_ += indent_ >= 0 ? ": " : ":";
  const auto write = [&](const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, bool>) {
      out_ += value ? "true" : "false";
    } else if constexpr (std::is_same_v<Value, std::uint64_t>) {
      out_ += std::to_string(value);
    } else if constexpr (std::is_same_v<Value, std::string_view>) {
      append_json_string(out_, value);
    } else if constexpr (std::is_same_v<Value, const std::vector<std::string>*>) {
      append_json(out_, nlohmann::json(*value), indent_, 1);
    } else if (!*value) {
      out_ += "null";
    } else if constexpr (std::is_same_v<Value, const std::optional<std::string>*>) {
      append_json_string(out_, **value);
    } else {
      append_json(out_, **value, indent_, 1);
    }
  };
  std::visit(write, member.value_);
  return *this;
}

std::string JsonObjectWriter::finish() {
  if (indent_ >= 0 && !empty_) newline(out_, indent_, 0);
  out_.push_back('}');
  return std::move(out_);
}

std::string json_object(std::initializer_list<JsonMember> members) {
  JsonObjectWriter writer;
  for (const auto& member : members) writer.add(member);
  return writer.finish();
}

bool within_nesting_limit(const nlohmann::json& value, int limit) {
  if (!value.is_structured()) return true;
  if (limit <= 0) return false;
  for (const auto& element : value)
    if (!within_nesting_limit(element, limit - 1)) return false;
  return true;
}

}  // namespace duskmere::base
