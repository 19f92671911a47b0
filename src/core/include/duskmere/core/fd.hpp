// An owned file descriptor and the read loop over one.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

namespace duskmere::core {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

// Reads `fd` to its end, retrying interrupted reads; `size_hint` (the size
// the caller expects) saves regrowing. Error: the errno value.
std::expected<std::string, int> read_all(int fd, std::size_t size_hint = 0);

}  // namespace duskmere::core
