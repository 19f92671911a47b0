#include "duskmere/base/fd.hpp"

#include <cerrno>

#include <unistd.h>

#include "duskmere/base/try.hpp"

namespace duskmere::base {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, SysError> Fd::close() {
  if (::close(release()) != 0) return std::unexpected(SysError::last("close"));
  return {};
}

std::expected<std::size_t, SysError> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(SysError::last("read"));
  }
}

std::expected<std::string, SysError> read_all(int fd, std::size_t size_hint) {
  std::string data;
  data.reserve(size_hint);
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t n = DUSK_TRY(read_some(fd, buffer));
    if (n == 0) return data;
    data.append(buffer, n);
  }
}

std::expected<void, SysError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SysError::last("write"));
    if (n == 0) return std::unexpected(SysError{"write", EIO, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace duskmere::base
