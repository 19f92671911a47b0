// Launcher update check and version comparison.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

std::vector<std::uint32_t> version_tuple(std::string_view text);
// Element by element; a longer list wins a tie.
bool version_newer(const std::vector<std::uint32_t>& candidate, const std::vector<std::uint32_t>& current);

// The manifest's record when its version is newer than `own_version`, else nullopt.
std::expected<std::optional<LauncherUpdate>, std::string> check_launcher_update(std::string_view manifest_url,
                                                                                 std::string_view own_version);

// Reads a version.json body: one value, no key twice at the top level.
std::expected<LauncherUpdate, std::string> parse_update_manifest(std::string_view body);

}  // namespace duskmere::downloads
