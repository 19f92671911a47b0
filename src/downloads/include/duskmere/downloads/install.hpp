// Client installation from a manifest: downloads what is missing or has another length.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// On success the settings record holds the folder and version, and
// install_complete has been emitted.
std::expected<void, std::string> install_client(std::string_view app_identifier, const std::string& install_dir,
                                                const std::vector<ManifestEntry>& entries, const std::string& version,
                                                const Emit& emit, const Clock& now = {});

}  // namespace duskmere::downloads
