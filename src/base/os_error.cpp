#include "duskmere/base/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace duskmere::base {

SysError SysError::last(const char* call) { return SysError{call, errno}; }

std::string SysError::text() const { return message ? std::string(message) : os_error_text(code); }

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace duskmere::base
