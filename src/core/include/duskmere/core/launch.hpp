// Starting the game client through wine, after pointing its realm list at the
// chosen host.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duskmere::core {

// The first `<dir>/wine` that is a regular file, in the order of `path_value`
// (a PATH value; an empty element is the working directory).
std::optional<std::filesystem::path> find_wine(std::string_view path_value);

// Rewrites the realm list when `realmlist_host` is not blank, then starts
// `wine <executable>` in `client_dir` without waiting for it.
std::expected<void, std::string> launch_wow(const std::string& client_dir, std::string_view realmlist_host);

}  // namespace duskmere::core
