#include "duskmere/frame/url.hpp"

#include <algorithm>

#include <glib.h>

namespace duskmere::frame {

namespace {

// Characters no host of an origin holds once GLib has decoded it; such a
// spelling is refused rather than compared.
bool bad_host_char(unsigned char c) {
  return c <= ' ' || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == '%' || c >= 0x7f;
}

// The port GLib's scheme normalisation implies for `scheme` (443 for https),
// or -1: read off an address of that scheme that names none.
int default_port(const std::string& scheme) {
  g_autoptr(GUri) bare = g_uri_build(G_URI_FLAGS_SCHEME_NORMALIZE, scheme.c_str(), nullptr, "h", -1, "", nullptr, nullptr);
  return g_uri_get_port(bare);
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  // GLib reads up to a NUL; such a text is not the address it would be taken for.
  if (text.find('\0') != std::string_view::npos) return std::unexpected("NUL in address");
  // WebKit hands addresses over already normalised and %-encoded: ENCODED
  // keeps the path as written instead of decoding it, SCHEME_NORMALIZE maps a
  // port the scheme implies (443 for https) to the scheme's default and an
  // empty http(s) path to "/". Scheme and an IDN host come back lower case
  // and ASCII; the host's letters are lowered here.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri =
      g_uri_parse(std::string(text).c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error);
  if (!uri) return std::unexpected(std::string(error->message));

  Url url;
  url.scheme = g_uri_get_scheme(uri);
  if (const char* host = g_uri_get_host(uri)) {
    g_autofree gchar* lowered = g_ascii_strdown(host, -1);
    url.host = lowered;
  }
  const bool ipv6 = url.host.find(':') != std::string::npos;
  if (std::ranges::any_of(url.host, [ipv6](unsigned char c) { return bad_host_char(c) || (c == ':' && !ipv6); }))
    return std::unexpected("bad host");
  // An IPv6 host is written in brackets wherever an origin is spelled out.
  if (ipv6) url.host = "[" + url.host + "]";
  if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return std::unexpected("empty host");

  // The scheme's default port, written or not, is "" here; any other is its
  // number, so ":0443" and ":443" are one port.
  if (const int port = g_uri_get_port(uri); port >= 0 && port != default_port(url.scheme))
    url.port = std::to_string(port);
  url.path = g_uri_get_path(uri);
  return url;
}

}  // namespace duskmere::frame
