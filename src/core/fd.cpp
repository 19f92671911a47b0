/*
 * Closes owned descriptors and moves whole contents through raw ones, turning system failures into
 * error text.
 */
#include "duskmere/core/fd.hpp"

#include <cerrno>

#include <unistd.h>

#include "duskmere/core/os_error.hpp"

namespace duskmere::core {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::string> Fd::close() {
  // Ownership is given up before the result is known, so the destructor can't close the same
  // number again after a failure.
  if (::close(release()) != 0) return std::unexpected(last_os_error_text());
  return {};
}

std::expected<std::string, std::string> read_all(int fd, std::size_t size_hint) {
  std::string data;
  data.reserve(size_hint);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Only a zero read ends the loop; the size hint never limits the result.
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error_text());
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    // If 5 of 8 bytes were taken, the next write starts at byte 5 with 3 left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace duskmere::core
