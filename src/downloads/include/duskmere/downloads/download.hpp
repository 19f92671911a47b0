// Where an entry's file goes, and streaming one entry's body to it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "duskmere/downloads/http.hpp"
#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

// Root joined with the entry path. Refused (the error names the path): an
// absolute path, a ".." part, a NUL character, or a path naming no file below
// the root ("", ".", "./").
std::expected<std::filesystem::path, std::string> destination_of(const std::filesystem::path& root,
                                                                  const std::string& entry_path);

// destination_of, then the parent folder with its ancestors ("mkdir ...").
std::expected<std::filesystem::path, std::string> prepare_destination(const std::filesystem::path& root,
                                                                       const std::string& entry_path);

// Receives the next piece of the body while the previous one is written.
// `on_chunk` runs on the writing thread, in order, after each written chunk,
// with the chunk's length; it has returned for the last time when this returns.
// `on_created` runs right after the file was created (truncated).
std::expected<void, std::string> download_entry(HttpClient& client, const std::filesystem::path& destination,
                                                const ManifestEntry& entry,
                                                const std::function<void(std::uint64_t)>& on_chunk,
                                                const std::function<void()>& on_created = {});

}  // namespace duskmere::downloads
