#include "read_ahead.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "duskmere/base/os_error.hpp"

namespace duskmere::downloads {
namespace {

constexpr std::size_t ring_blocks = 4;
constexpr std::size_t ring_block_size = 256 * 1024;

// pread(2), repeated when a signal interrupts it. -1 leaves errno set.
ssize_t read_at(int fd, unsigned char* buffer, std::size_t length, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

// read(2), repeated when a signal interrupts it. -1 leaves errno set.
ssize_t read_some(int fd, unsigned char* buffer, std::size_t length) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, length);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::unique_ptr<unsigned char[]> buffer_of(std::size_t size) {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

// The blocks between the reading thread and the consumer. Block k lives in
// slot k % ring_blocks; the reader fills it only after the consumer freed the
// block ring_blocks before it.
class Ring {
 public:
  Ring(int fd, std::uint64_t from) : fd_(fd), from_(from), storage_(buffer_of(ring_blocks * ring_block_size)) {}
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  bool has_storage() const { return storage_ != nullptr; }

  // The reading thread's whole work.
  void read_all() {
    std::uint64_t offset = from_;
    for (std::uint64_t k = 0;; ++k) {
      {
        std::unique_lock lock(mutex_);
        freed_cv_.wait(lock, [&] { return stop_ || filled_ - freed_ < ring_blocks; });
        if (stop_) return;
      }
      unsigned char* block = slot(k);
      std::size_t length = 0;
      int error = 0;
      while (length < ring_block_size) {
        const ssize_t got = read_at(fd_, block + length, ring_block_size - length, offset + length);
        if (got < 0) error = errno;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
      }
      offset += length;
      const bool last = error != 0 || length < ring_block_size;
      {
        std::lock_guard lock(mutex_);
        if (error == 0 && length > 0) {
          lengths_[k % ring_blocks] = length;
          filled_ = k + 1;
        }
        error_ = error;
        ended_ = last;
      }
      filled_cv_.notify_one();
      if (last) return;
    }
  }

  // The consumer's side: every block in order, then the reader's verdict.
  std::expected<void, std::string> consume_all(const ConsumeBlock& consume) {
    for (std::uint64_t k = 0;; ++k) {
      std::size_t length = 0;
      {
        std::unique_lock lock(mutex_);
        filled_cv_.wait(lock, [&] { return filled_ > k || ended_; });
        if (filled_ <= k) {
          if (error_ != 0) return std::unexpected(base::os_error_text(error_));
          return {};
        }
        length = lengths_[k % ring_blocks];
      }
      consume(std::span<const unsigned char>(slot(k), length));
      {
        std::lock_guard lock(mutex_);
        freed_ = k + 1;
      }
      freed_cv_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    freed_cv_.notify_one();
  }

 private:
  unsigned char* slot(std::uint64_t k) { return storage_.get() + (k % ring_blocks) * ring_block_size; }

  const int fd_;
  const std::uint64_t from_;
  const std::unique_ptr<unsigned char[]> storage_;
  std::mutex mutex_;
  std::condition_variable filled_cv_, freed_cv_;
  std::size_t lengths_[ring_blocks] = {};
  std::uint64_t filled_ = 0;  // blocks handed over by the reader
  std::uint64_t freed_ = 0;   // blocks the consumer is done with
  int error_ = 0;
  bool ended_ = false;  // the reader hands over no more blocks
  bool stop_ = false;   // the consumer has gone
};

// Stops and joins the reading thread however the consumer leaves.
class Reader {
 public:
  explicit Reader(Ring& ring) : ring_(ring), thread_([this] { ring_.read_all(); }) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    ring_.stop();
    thread_.join();
  }

 private:
  Ring& ring_;
  std::thread thread_;
};

}  // namespace

std::expected<void, std::string> read_ahead(int fd, std::uint64_t from, const ConsumeBlock& consume) {
  Ring ring(fd, from);
  if (ring.has_storage()) {
    std::optional<Reader> reader;
    try {
      reader.emplace(ring);
    } catch (const std::system_error&) {
      // No thread to be had: read on this one below.
    }
    if (reader) return ring.consume_all(consume);
  }
  return read_in_blocks(fd, ring_block_size, consume);
}

std::expected<void, std::string> read_in_blocks(int fd, std::size_t block_size, const ConsumeBlock& consume) {
  const auto buffer = buffer_of(block_size);
  if (!buffer) return std::unexpected(base::os_error_text(ENOMEM));
  for (;;) {
    const ssize_t got = read_some(fd, buffer.get(), block_size);
    if (got < 0) return std::unexpected(base::last_os_error_text());
    if (got == 0) return {};
    consume(std::span<const unsigned char>(buffer.get(), static_cast<std::size_t>(got)));
  }
}

}  // namespace duskmere::downloads
