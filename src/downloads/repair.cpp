#include "duskmere/downloads/repair.hpp"

#include <sys/stat.h>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/http.hpp"

namespace duskmere::downloads {
namespace {

constexpr std::size_t scan_report_every = 50;

bool is_bad(const std::filesystem::path& destination, const ManifestEntry& entry) {
  struct stat info {};
  if (::stat(destination.c_str(), &info) != 0) return true;
  if (static_cast<std::uint64_t>(info.st_size) != entry.size) return true;
  auto digest = sha256_file(destination);
  return !digest || *digest != entry.sha256;
}

}  // namespace

std::expected<RepairSummary, std::string> repair_client(const std::string& client_dir,
                                                        const std::vector<ManifestEntry>& entries, const Emit& emit) {
  struct stat info {};
  // With a NUL the text names no folder, though the bytes before it may.
  if (client_dir.find('\0') != std::string::npos || ::stat(client_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected("Not a directory: " + client_dir);
  const std::filesystem::path root(client_dir);

  std::vector<const ManifestEntry*> bad;
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = entries[i];
    if (entry.sha256.empty()) continue;
    auto destination = destination_of(root, entry.path);
    if (!destination) return std::unexpected(std::move(destination).error());
    if (is_bad(*destination, entry)) bad.push_back(&entry);
    if (i % scan_report_every == 0 || i + 1 == n)
      emit("repair_progress", to_json(RepairProgress{"scan", i + 1, n, entry.path, bad.size()}));
  }

  auto client = HttpClient::make();
  if (!client) return std::unexpected(std::move(client).error());

  RepairSummary summary;
  summary.scanned = n;
  summary.repaired = bad.size();
  for (std::size_t j = 0; j < bad.size(); ++j) {
    const auto& entry = *bad[j];
    auto destination = prepare_destination(root, entry.path);
    if (!destination) return std::unexpected(std::move(destination).error());
    auto downloaded = download_entry(*client, *destination, entry,
                                     [&](std::uint64_t length) { summary.bytes_downloaded += length; });
    if (!downloaded) return std::unexpected(std::move(downloaded).error());
    summary.missing_or_bad.push_back(entry.path);
    emit("repair_progress", to_json(RepairProgress{"fix", j + 1, bad.size(), entry.path, bad.size()}));
  }
  return summary;
}

}  // namespace duskmere::downloads
