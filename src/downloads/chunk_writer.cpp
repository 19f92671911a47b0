#include "chunk_writer.hpp"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "duskmere/base/os_error.hpp"
#include "duskmere/base/posix.hpp"

namespace duskmere::downloads {
namespace {

// Once the writer is this far behind, the receiver waits for it.
constexpr std::size_t filling_limit = 4 << 20;
// Larger writes gain nothing and, into freshly freed memory, cost several
// times as much per byte on Linux.
constexpr std::size_t write_limit = 256 << 10;
// The writer waits this long for a whole write's worth, so that a fast
// transfer costs few wake-ups and a slow one still reaches the file promptly.
constexpr auto gather_time = std::chrono::milliseconds(50);

}  // namespace

ChunkWriter::ChunkWriter(base::Fd fd, std::string where, std::function<void(std::uint64_t)> on_written)
    : fd_(std::move(fd)), where_(std::move(where)), on_written_(std::move(on_written)) {
  filling_.reserve(filling_limit);
  thread_ = std::thread([this] { run(); });
}

ChunkWriter::~ChunkWriter() { (void)finish(); }

std::string ChunkWriter::write_error(const std::string& text) const { return "write " + where_ + ": " + text; }

std::expected<void, std::string> ChunkWriter::push(std::span<const char> data) {
  std::unique_lock lock(mutex_);
  // Never past the limit, so the buffer keeps the size it was given.
  while (!data.empty()) {
    receiver_waiting_ = true;
    changed_.wait(lock, [&] { return error_ || filling_.size() < filling_limit; });
    receiver_waiting_ = false;
    if (error_) return std::unexpected(*error_);
    const bool was_empty = filling_.empty();
    const std::size_t taken = std::min(data.size(), filling_limit - filling_.size());
    filling_.insert(filling_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
    data = data.subspan(taken);
    if (writer_waiting_ && (was_empty || filling_.size() >= write_limit)) changed_.notify_all();
  }
  return {};
}

void ChunkWriter::run() {
  std::vector<char> writing;
  writing.reserve(filling_limit);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      writer_waiting_ = true;
      changed_.wait(lock, [&] { return closing_ || !filling_.empty(); });
      if (!closing_ && filling_.size() < write_limit)
        changed_.wait_for(lock, gather_time, [&] { return closing_ || filling_.size() >= write_limit; });
      writer_waiting_ = false;
      if (filling_.empty()) return;  // closing, all written
      writing.swap(filling_);
      if (receiver_waiting_) changed_.notify_all();
    }
    for (std::size_t done = 0; done < writing.size();) {
      const std::size_t length = std::min(write_limit, writing.size() - done);
      auto wrote = base::write_all(fd_.get(), {writing.data() + done, length});
      if (!wrote) {
        std::lock_guard lock(mutex_);
        error_ = write_error(wrote.error().text());
        filling_.clear();
        changed_.notify_all();
        return;
      }
      done += length;
      if (on_written_) on_written_(length);
    }
    writing.clear();
  }
}

std::expected<void, std::string> ChunkWriter::finish() {
  if (finished_) return {};
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  thread_.join();
  // No user-space buffering: every write has completed once the thread is done;
  // close still reports late errors (for example on network file systems).
  auto closed = fd_.close();
  if (error_) return std::unexpected(*error_);
  if (!closed) return std::unexpected(write_error(closed.error().text()));
  return {};
}

}  // namespace duskmere::downloads
