/*
 * Streams one entry's body into its file through a ChunkWriter. The head handler refuses a status
 * outside 200 to 299 before opening the file, so such a reply does not truncate an existing one.
 * Once a writer exists, finish is called whether the transfer succeeded or failed.
 */
#include "duskmere/downloads/download.hpp"

#include <fcntl.h>
#include <optional>

#include "chunk_writer.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/base/utf8.hpp"

namespace duskmere::downloads {

// O_NONBLOCK: a FIFO in the file's place fails at once instead of waiting for a reader.
constexpr int create_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;

std::expected<void, std::string> download_entry(HttpClient& client, const std::filesystem::path& destination,
                                                const ManifestEntry& entry,
                                                const std::function<void(std::uint64_t)>& on_chunk,
                                                const std::function<void()>& on_created) {
  const std::string where = base::display_path(destination);
  // Empty until a head is accepted. The client hands over the head before any data, and also when
  // the body is empty, so push and the last finish find a writer.
  std::optional<ChunkWriter> writer;
  auto received = client.get(
      entry.url,
      [&](long status) -> std::expected<void, std::string> {
        if (status < 200 || status > 299) return std::unexpected("HTTP " + status_text(status) + " for " + entry.url);
        auto fd = DUSK_TRY(base::with_context("create " + where + ": ",
                                              base::open_file(destination, create_flags, 0666)));
        // Runs before the writer exists, so it cannot overlap on_chunk.
        if (on_created) on_created();
        writer.emplace(std::move(fd), where, on_chunk);
        return {};
      },
      [&](std::span<const char> data) { return writer->push(data); });
  if (!received) {
    // What arrived before the failure stays in the file.
    if (writer) (void)writer->finish();
    auto& failure = received.error();
    // Only request failures get the address added here; handler errors carry their own context.
    if (failure.stage == HttpFailure::Stage::request) return std::unexpected("GET " + entry.url + ": " + failure.text);
    return std::unexpected(std::move(failure.text));
  }
  return writer->finish();
}

}  // namespace duskmere::downloads
