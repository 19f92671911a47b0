#include "duskmere/downloads/download.hpp"

#include <fcntl.h>
#include <optional>

#include "chunk_writer.hpp"
#include "duskmere/core/os_error.hpp"
#include "duskmere/core/utf8.hpp"

namespace duskmere::downloads {

std::expected<void, std::string> download_entry(HttpClient& client, const std::filesystem::path& destination,
                                                const ManifestEntry& entry,
                                                const std::function<void(std::uint64_t)>& on_chunk,
                                                const std::function<void()>& on_created) {
  const std::string where = core::display_path(destination);
  std::optional<ChunkWriter> writer;
  auto received = client.get(
      entry.url,
      [&](long status) -> std::expected<void, std::string> {
        if (status < 200 || status > 299) return std::unexpected("HTTP " + status_text(status) + " for " + entry.url);
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected("create " + where + ": " + core::last_os_error_text());
        if (on_created) on_created();
        writer.emplace(fd, where, on_chunk);
        return {};
      },
      [&](std::span<const char> data) { return writer->push(data); });
  if (!received) {
    // What arrived before the failure stays in the file.
    if (writer) (void)writer->finish();
    auto& failure = received.error();
    if (failure.stage == HttpFailure::Stage::request) return std::unexpected("GET " + entry.url + ": " + failure.text);
    return std::unexpected(std::move(failure.text));
  }
  return writer->finish();
}

}  // namespace duskmere::downloads
