/*
 * Gives error numbers and std::error_code values one common text form, with the number kept beside
 * the message.
 */
#include "duskmere/core/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace duskmere::core {

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string os_error_text(const std::error_code& ec) {
  // Other categories number their errors in their own way, so strerror would name the wrong one.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace duskmere::core
