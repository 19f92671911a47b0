#include "duskmere/manifest/app_manifest.hpp"

#include <charconv>

#include "duskmere/base/try.hpp"
#include "duskmere/build_config.hpp"
#include "duskmere/frame/capability_check.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/frame/url.hpp"

namespace duskmere::manifest {

namespace {

std::expected<std::uint64_t, std::string> semver_number(std::string_view part) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars stops quietly at the first character that is not a digit, so the end must be
  // checked too: "1x" fails here, and so does a number too large for 64 bits. "0" passes but "01"
  // does not.
  if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    return std::unexpected("invalid version number " + std::string(part));
  return value;
}

std::expected<frame::SemVer, std::string> parse_semver(std::string_view text) {
  frame::SemVer v;
  // The build part is cut off first because it may itself contain a dash: "1.2.3+a-b" has build
  // "a-b" and no pre-release part.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::unexpected("version is not major.minor.patch");
    *parts[i] = DUSK_TRY(semver_number(text.substr(0, dot)));
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

}  // namespace

std::expected<frame::AppManifest, std::string> build_app_manifest(frame::AssetTable assets) {
  frame::AppManifest m;
  m.product_name = "Duskmere";
  m.version = std::string(build::version);
  m.identifier = std::string(build::app_identifier);

  m.window.label = "main";
  m.window.start_url = "https://" + std::string(build::website_host) + "/launcher/";
  auto start = frame::parse_url(m.window.start_url);
  if (!start || start->host.empty()) return std::unexpected("invalid start address " + m.window.start_url);
  m.window.title = "Duskmere";
  m.window.width = 1100.0;
  m.window.height = 720.0;
  m.window.min_width = 700.0;
  m.window.min_height = 520.0;
  m.window.centered = true;
  m.window.decorations = false;

  m.assets = assets;

  m.package = {"Duskmere", DUSK_TRY(parse_semver(m.version)), "Duskmere launcher", {"Duskmere developers"}};
  m.icon = default_icon();
  for (auto script : {frame::scripts::bridge(), frame::scripts::dialog(), frame::scripts::fs(),
                      frame::scripts::process(), frame::scripts::opener()})
    m.bridge_scripts.emplace_back(script);

  // The website origin includes a port when the host names one ("127.0.0.1:8443").
  m.capabilities = capability_table(start->port.empty() ? start->host : start->host + ":" + start->port);
  m.loopback_certificate = std::string(build::extra_ca_cert);
  DUSK_TRY(frame::validate_table(m.capabilities));
  return m;
}

}  // namespace duskmere::manifest
