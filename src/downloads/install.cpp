/*
 * Brings a client folder in line with a manifest, entry by entry in list order. A file that
 * already has the listed length is kept; others are downloaded over what is there. The first
 * failure ends the run with earlier files left in place, so a later call can skip those whose
 * length matches. Settings are saved and completion is announced only after the last entry.
 */
#include "duskmere/downloads/install.hpp"

#include <atomic>
#include <limits>

#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/core/settings.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/http.hpp"

namespace duskmere::downloads {
namespace {

using namespace std::chrono_literals;
constexpr auto report_interval = 120ms;

// Compares with the room left before adding, because unsigned sums wrap: with a two below the
// maximum and b = 5, the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A failed status lookup counts as absent, which leads to a download.
bool present_with_size(const std::filesystem::path& destination, std::uint64_t size) {
  const auto info = base::path_status(destination);
  return info && static_cast<std::uint64_t>(info->st_size) == size;
}

}  // namespace

std::expected<void, std::string> install_client(std::string_view app_identifier, const std::string& install_dir,
                                                const std::vector<ManifestEntry>& entries, const std::string& version,
                                                const Emit& emit, const Clock& clock) {
  const Clock now = clock ? clock : Clock([] { return std::chrono::steady_clock::now(); });
  const std::filesystem::path root(install_dir);
  DUSK_TRY(base::with_context("mkdir root: ", base::make_dirs(root)));

  std::uint64_t overall_total = 0;
  // Kept files count too; the loop adds their size to overall_bytes when it skips them.
  for (const auto& entry : entries) overall_total = saturating_add(overall_total, entry.size);
  std::uint64_t overall_bytes = 0;

  auto client = DUSK_TRY(HttpClient::make());

  InstallProgress progress;
  progress.total_files = entries.size();
  progress.overall_total = overall_total;
  // Reads overall_bytes at the time of the call, so update it first. During a download this calls
  // emit on the writing thread, otherwise on the caller's.
  auto send = [&](std::uint64_t file_bytes) {
    progress.file_bytes = file_bytes;
    progress.overall_bytes = overall_bytes;
    emit("install_progress", to_json(progress));
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    progress.index = i;
    progress.file_path = entry.path;
    progress.file_size = entry.size;

    const auto destination = DUSK_TRY(prepare_destination(root, entry.path));

    if (present_with_size(destination, entry.size)) {
      overall_bytes = saturating_add(overall_bytes, entry.size);
      send(entry.size);
      continue;
    }

    // on_chunk runs on the writing thread; this thread waits in download_entry meanwhile.
    std::uint64_t file_bytes = 0;
    // Set to the creation time before the first chunk. With chunks written 50, 130, 200 and 260 ms
    // after that, reports go out at 130 and 260.
    std::chrono::steady_clock::time_point last_report{};
    DUSK_TRY(download_entry(
        client, destination, entry,
        [&](std::uint64_t length) {
          file_bytes += length;
          overall_bytes = saturating_add(overall_bytes, length);
          const auto t = now();
          if (t - last_report >= report_interval) {
            send(file_bytes);
            last_report = t;
          }
        },
        [&] { last_report = now(); }));
    // Sent whatever the interval says, so short downloads are reported too.
    send(entry.size);
  }

  // One step, so a record the page saves meanwhile is neither lost nor brought back.
  DUSK_TRY(core::update_config(app_identifier, [&](core::Config& config) {
    config.client_dir = install_dir;
    config.client_version = version;
  }));

  emit("install_complete", "null");
  return {};
}

}  // namespace duskmere::downloads
