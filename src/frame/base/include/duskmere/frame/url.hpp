// Absolute addresses taken apart by GLib's GUri for origin tests (scheme,
// host, port, path); comparing them is the caller's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace duskmere::frame {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case, IPv6 in brackets; empty for file: and similar
  std::string port;    // decimal, empty when absent or the scheme's default
  std::string path;    // "/..." for hierarchical URLs
};

// Parses an absolute URL; fails with a short reason (GLib's, or the host's
// fault). Query and fragment are left out.
std::expected<Url, std::string> parse_url(std::string_view text);

}  // namespace duskmere::frame
