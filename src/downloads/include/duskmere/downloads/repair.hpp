// Client repair: downloads each entry with a digest whose file is missing or differs.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

std::expected<RepairSummary, std::string> repair_client(const std::string& client_dir,
                                                        const std::vector<ManifestEntry>& entries, const Emit& emit);

}  // namespace duskmere::downloads
