// The settings record as JSON: the reading rules (object or array form) and
// the written forms (the indented file and the compact reply).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "duskmere/core/config.hpp"

namespace duskmere::core {

// A record given as a JSON value (the `cfg` argument). The error is the
// reader's message.
std::expected<Config, std::string> config_from_json(const nlohmann::json& value);

// A record from the settings file's text: the value rules above, plus no byte
// order mark, no field name twice at the top level and nothing but white space
// after the record.
std::expected<Config, std::string> config_from_text(std::string_view text);

// The file form: six lines between "{" and "}", two-space indentation, no
// final line feed.
std::string config_file_text(const Config& record);

// The compact form with the six keys in table order.
std::string config_compact_text(const Config& record);

}  // namespace duskmere::core
