// Writes a file on its own thread while the next piece of the body arrives.
// At most two buffers: the one being written and the one being filled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "duskmere/base/fd.hpp"

namespace duskmere::downloads {

class ChunkWriter {
 public:
  // Takes `fd` over. `on_written` runs on the writing thread after each chunk.
  // `where` names the file in "write " messages.
  ChunkWriter(base::Fd fd, std::string where, std::function<void(std::uint64_t)> on_written);
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;
  ~ChunkWriter();

  // Queues a copy of `data`; blocks while the filling buffer is full. Fails
  // once a write has failed.
  std::expected<void, std::string> push(std::span<const char> data);
  // Writes what is queued, then closes the file.
  std::expected<void, std::string> finish();

 private:
  void run();
  std::string write_error(const std::string& text) const;

  base::Fd fd_;
  std::string where_;
  std::function<void(std::uint64_t)> on_written_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> filling_;
  // Each side is woken only while it waits.
  bool writer_waiting_ = false;
  bool receiver_waiting_ = false;
  bool closing_ = false;
  std::optional<std::string> error_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace duskmere::downloads
