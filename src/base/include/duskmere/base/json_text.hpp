// JSON text of values for files and replies: members in the value's key order
// (nlohmann::json holds them sorted by byte order), integers as integers,
// doubles in shortest round-trip form that always shows a fraction or exponent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace duskmere::base {

// Deepest nesting of arrays and objects that the readers accept (and so the
// writer ever sees); deeper values are refused rather than recursed into.
inline constexpr int json_nesting_limit = 128;

// Appends `text` as a JSON string: only `"`, `\` and control characters are
// escaped; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);
std::string json_string_text(std::string_view text);

// Appends `value`; `indent` < 0 writes the compact form, else each member or
// element on its own line, nested `indent` spaces per level starting at `level`.
void append_json(std::string& out, const nlohmann::json& value, int indent = -1, int level = 0);

// A double as written in JSON text ("10000.0", "1e+20", "-0.0").
std::string json_double_text(double value);

// How a reader message names a value's kind: "null", "integer `5`", "map".
std::string json_kind(const nlohmann::json& value);

// The reader message for a value of the wrong kind:
// "invalid type: null, expected a string".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// One member of an object being written: its key and a value of one of the
// kinds the launcher's records hold. The value is referred to, not copied.
class JsonMember {
 public:
  JsonMember(std::string_view key, bool value) : key_(key), value_(value) {}
  JsonMember(std::string_view key, std::uint64_t value) : key_(key), value_(value) {}
  JsonMember(std::string_view key, std::string_view value) : key_(key), value_(value) {}
  JsonMember(std::string_view key, const std::string& value) : key_(key), value_(std::string_view(value)) {}
  JsonMember(std::string_view key, const std::optional<std::string>& value) : key_(key), value_(&value) {}  // absent: null
  JsonMember(std::string_view key, const std::vector<std::string>& value) : key_(key), value_(&value) {}
  JsonMember(std::string_view key, const std::optional<nlohmann::json>& value) : key_(key), value_(&value) {}  // absent: null

 private:
  friend class JsonObjectWriter;
  std::string_view key_;
  std::variant<bool, std::uint64_t, std::string_view, const std::optional<std::string>*, const std::vector<std::string>*,
               const std::optional<nlohmann::json>*>
      value_;
};

// One JSON object, members written in the order added: compact (`indent` < 0,
// no white space) or one member a line, `indent` spaces deep, nested values
// indented `indent` further per level.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(int indent = -1) : indent_(indent) {}
  JsonObjectWriter& add(const JsonMember& member);
  // The object's text; the writer is spent.
  std::string finish();

 private:
  std::string out_ = "{";
  int indent_;
  bool empty_ = true;
};

// The compact object of `members`, in order.
std::string json_object(std::initializer_list<JsonMember> members);

// True when arrays and objects nest at most `limit` levels deep.
bool within_nesting_limit(const nlohmann::json& value, int limit = json_nesting_limit);

}  // namespace duskmere::base
