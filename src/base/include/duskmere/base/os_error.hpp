// System errors as values. A wrapper returns SysError, which keeps the call
// that failed and its errno, so a caller can still decide by the cause (EXDEV,
// ENOENT, ...); the text is built where the error is shown:
// "<strerror> (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace duskmere::base {

struct SysError {
  const char* call;  // the system call, e.g. "open"
  int code;          // its errno
  // A fixed text for a failure the system has no errno for (a path with a
  // NUL, a write that takes nothing); `code` still says what it resembles.
  const char* message = nullptr;

  // With the current errno.
  static SysError last(const char* call);

  // `message`, or "<strerror> (os error N)".
  std::string text() const;
};

std::string os_error_text(int errnum);
// From the current errno.
std::string last_os_error_text();
// For std::error_code values of the system or generic category.
std::string os_error_text(const std::error_code& ec);

}  // namespace duskmere::base
