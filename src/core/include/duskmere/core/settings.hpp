// The settings record and its file `config.json` in the per-user configuration
// directory. Every call goes to the file afresh; calls are serialised across
// threads, so a reader never sees a half-written file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "duskmere/core/config.hpp"

namespace duskmere::core {

// `<config dir>/<app_identifier>/config.json`, after creating the folder
// chain up to it.
std::expected<std::filesystem::path, std::string> ensure_config_path(std::string_view app_identifier);

// The stored record; any failure gives the all-absent record.
Config read_config(std::string_view app_identifier);

// Replaces the file whole (temporary file, fsync, rename; mode 0600).
std::expected<void, std::string> write_config(std::string_view app_identifier, const Config& record);

// Reads the record (as read_config does), lets `change` alter it and writes
// it back (as write_config does), with no other read or write in between.
std::expected<void, std::string> update_config(std::string_view app_identifier,
                                               const std::function<void(Config&)>& change);

}  // namespace duskmere::core
