// The repair scan: which entries with a digest are missing or differ on disk.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

// The bad entries in list order. Files are examined on a pool of at most one
// worker per core (each file read whole by one worker, a large one with a
// reading thread of its own), with one more thread asking the system for the
// files the workers take next, so a cold folder keeps the disk busy; the
// "scan" events leave from the calling thread in list order. An entry whose path the
// destination rule refuses ends the scan with that refusal, after the events
// of the entries before it.
std::expected<std::vector<const ManifestEntry*>, std::string> scan_entries(const std::filesystem::path& root,
                                                                            const std::vector<ManifestEntry>& entries,
                                                                            const Emit& emit);

}  // namespace duskmere::downloads
