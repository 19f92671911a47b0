// Reading command arguments by key, with the texts the page shows.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "duskmere/base/json_record.hpp"
#include "duskmere/base/try.hpp"

namespace duskmere::app {

// The value under `key`, or "command {} missing required key {}".
std::expected<const nlohmann::json*, std::string> arg_value(std::string_view command, const nlohmann::json& args,
                                                            std::string_view key);

// "invalid args `{}` for command `{}`: {}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reader_message);

// Reads `key` with `reader`, a callable json -> std::expected<T, std::string>
// whose error is the JSON reader's message.
template <class Reader>
auto read_arg(std::string_view command, const nlohmann::json& args, std::string_view key, Reader&& reader)
    -> std::expected<typename decltype(reader(args))::value_type, std::string> {
  const nlohmann::json* value = DUSK_TRY(arg_value(command, args, key));
  return base::with_context(invalid_args(key, command, ""), reader(*value));
}

}  // namespace duskmere::app
