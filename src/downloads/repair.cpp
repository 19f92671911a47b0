/*
 * Scans the client folder for entries with a digest whose file is missing or differs, then
 * downloads those again one after another, in list order. Each finished download is followed by a
 * "fix" event. A failing step ends the repair with its error, and no summary is returned.
 */
#include "duskmere/downloads/repair.hpp"

#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/http.hpp"
#include "scan.hpp"

namespace duskmere::downloads {

std::expected<RepairSummary, std::string> repair_client(const std::string& client_dir,
                                                        const std::vector<ManifestEntry>& entries, const Emit& emit) {
  // With a NUL the text names no folder, though the bytes before it may.
  if (!base::names_directory(client_dir)) return std::unexpected("Not a directory: " + client_dir);
  const std::filesystem::path root(client_dir);

  // Holds pointers into `entries`, so that vector must stay unchanged until the loop is done.
  const auto bad = DUSK_TRY(scan_entries(root, entries, emit));
  const std::size_t n = entries.size();

  auto client = DUSK_TRY(HttpClient::make());

  RepairSummary summary;
  // Counts the whole list, including entries without a digest, which the scan skips.
  summary.scanned = n;
  summary.repaired = bad.size();
  for (std::size_t j = 0; j < bad.size(); ++j) {
    const auto& entry = *bad[j];
    const auto destination = DUSK_TRY(prepare_destination(root, entry.path));
    DUSK_TRY(download_entry(client, destination, entry,
                            [&](std::uint64_t length) { summary.bytes_downloaded += length; }));
    summary.missing_or_bad.push_back(entry.path);
    emit("repair_progress", to_json(RepairProgress{"fix", j + 1, bad.size(), entry.path, bad.size()}));
  }
  return summary;
}

}  // namespace duskmere::downloads
