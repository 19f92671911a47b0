// Minimal absolute-URL parsing for origin tests (scheme, host, port, path).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace duskmere::frame {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; empty for file: and similar
  std::string port;    // as written, empty when absent or the scheme's default
  std::string path;    // "/..." for hierarchical URLs
};

// Parses an absolute URL; fails with a short reason.
std::expected<Url, std::string> parse_url(std::string_view text);

}  // namespace duskmere::frame
