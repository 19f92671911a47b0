// An owned file descriptor and the whole-read and whole-write loops over one.
// Errors keep the call and its errno (SysError).
#pragma once

#include <cstddef>
#include <span>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "duskmere/base/os_error.hpp"

namespace duskmere::base {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and holds `fd`.
  void reset(int fd = -1);
  // Closes now, reporting the error that a deferred write may surface here.
  std::expected<void, SysError> close();

 private:
  int fd_ = -1;
};

// Reads `fd` to its end, retrying interrupted reads; `size_hint` (the size
// the caller expects) saves regrowing.
std::expected<std::string, SysError> read_all(int fd, std::size_t size_hint = 0);

// One read(2) into `buffer`, retried while interrupted; 0 at the end.
std::expected<std::size_t, SysError> read_some(int fd, std::span<char> buffer);

// Writes every byte, repeating short and interrupted writes; a write that
// takes nothing is EIO with the text "failed to write whole buffer".
std::expected<void, SysError> write_all(int fd, std::string_view bytes);

}  // namespace duskmere::base
