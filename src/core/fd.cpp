#include "duskmere/core/fd.hpp"

#include <cerrno>

#include <unistd.h>

namespace duskmere::core {

void Fd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<std::string, int> read_all(int fd, std::size_t size_hint) {
  std::string data;
  data.reserve(size_hint);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace duskmere::core
