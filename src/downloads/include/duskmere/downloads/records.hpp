// Records exchanged with the page: manifest entries, progress payloads, the
// repair summary and the launcher update record.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace duskmere::downloads {

// Event sink: name and compact JSON payload. Failures to deliver are the sink's concern.
using Emit = std::function<void(std::string_view name, std::string payload_json)>;

struct ManifestEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string url;
  std::string sha256;  // empty: no digest
};

struct InstallProgress {
  std::uint64_t index = 0;
  std::uint64_t total_files = 0;
  std::string file_path;
  std::uint64_t file_bytes = 0;
  std::uint64_t file_size = 0;
  std::uint64_t overall_bytes = 0;
  std::uint64_t overall_total = 0;
};

struct RepairProgress {
  std::string phase;  // "scan" or "fix"
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string file_path;
  std::uint64_t bad_count = 0;
};

struct RepairSummary {
  std::uint64_t scanned = 0;
  std::uint64_t repaired = 0;
  std::uint64_t bytes_downloaded = 0;
  std::vector<std::string> missing_or_bad;
};

struct LauncherUpdate {
  std::string version;
  std::string url;
  std::string sha256;
  std::string notes;
};

// Readers: the error is the JSON reader's message.
std::expected<std::vector<ManifestEntry>, std::string> read_entries(const nlohmann::json& value);
std::expected<LauncherUpdate, std::string> read_launcher_update(const nlohmann::json& value);

// Compact JSON, keys in field order.
std::string to_json(const InstallProgress& progress);
std::string to_json(const RepairProgress& progress);
std::string to_json(const RepairSummary& summary);
std::string to_json(const LauncherUpdate& update);

}  // namespace duskmere::downloads
