/*
 * Splits an absolute URL into scheme, host, port and path, normalised so that origins can be
 * compared as plain strings. parse_url works from the left: it takes the scheme, drops query and
 * fragment, then separates authority from path and reduces the authority to host and port. Without
 * "//" there is no host, and the remaining text is the path.
 */
#include "duskmere/frame/url.hpp"

#include <algorithm>
#include <cctype>

namespace duskmere::frame {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7f can be as plain char.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::unexpected("no scheme");
  Url url;
  url.scheme = lower(text.substr(0, colon));
  // Query and fragment take part in no origin test.
  std::string_view rest = text.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // User info ends at the last '@': "u:p@host:8080" leaves "host:8080".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::unexpected("bad IPv6 host");
      // The brackets stay in the host, and the port is sought only after them, so "[::1]:8080"
      // gives "[::1]" and "8080".
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::unexpected("bad authority");
        port = after.substr(1);
      }
    } else if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      port = authority.substr(pc + 1);
    }
    if (!std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); })) return std::unexpected("bad port");
    for (unsigned char c : host)
      if (c <= ' ' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == '%' || c >= 0x7f)
        return std::unexpected("bad host");
    url.host = lower(host);
    url.port = port == default_port(url.scheme) ? std::string{} : std::string(port);
    if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return std::unexpected("empty host");
    url.path = rest.empty() ? "/" : std::string(rest);
  } else {
    url.path = rest;
  }
  return url;
}

}  // namespace duskmere::frame
