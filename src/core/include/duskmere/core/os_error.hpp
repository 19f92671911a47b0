// System error texts: "<strerror> (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace duskmere::core {

std::string os_error_text(int errnum);
// From the current errno.
std::string last_os_error_text();
// For std::error_code values of the system or generic category.
std::string os_error_text(const std::error_code& ec);

}  // namespace duskmere::core
