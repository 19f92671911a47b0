// JSON text of values for files and replies: members in the value's key order
// (nlohmann::json holds them sorted by byte order), integers as integers,
// doubles in shortest round-trip form that always shows a fraction or exponent.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duskmere::core {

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

// True when arrays and objects nest at most `limit` levels deep.
bool within_nesting_limit(const nlohmann::json& value, int limit = json_nesting_limit);

}  // namespace duskmere::core
