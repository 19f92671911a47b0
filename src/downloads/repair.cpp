#include "duskmere/downloads/repair.hpp"

#include <sys/stat.h>

#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/http.hpp"
#include "scan.hpp"

namespace duskmere::downloads {

std::expected<RepairSummary, std::string> repair_client(const std::string& client_dir,
                                                        const std::vector<ManifestEntry>& entries, const Emit& emit) {
  struct stat info {};
  // With a NUL the text names no folder, though the bytes before it may.
  if (client_dir.find('\0') != std::string::npos || ::stat(client_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected("Not a directory: " + client_dir);
  const std::filesystem::path root(client_dir);

  auto scanned = scan_entries(root, entries, emit);
  if (!scanned) return std::unexpected(std::move(scanned).error());
  const auto& bad = *scanned;
  const std::size_t n = entries.size();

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
