// Plain description of an application that the frame is built from. The frame
// reads it; the application fills it (see src/manifest).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere::frame {

// One embedded file, brotli-compressed at build time, found by its exact path.
struct Asset {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> brotli;
};
using AssetTable = std::span<const Asset>;

enum class OriginClass { local, website };

struct GrantEntry {
  OriginClass origin = OriginClass::local;
  std::string url_pattern;            // website entries only: "https://host/**"
  std::vector<std::string> windows;   // glob patterns of window labels
  std::vector<std::string> webviews;  // glob patterns of web-view labels
  std::optional<std::string> scope;   // operation scope reference; the table holds none to name
};

// Grants of one operation of one facility ("window" / "close").
struct Grant {
  std::string facility;
  std::string operation;
  std::vector<GrantEntry> entries;
};

struct FacilityScope {
  std::string facility;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct CapabilityTable {
  std::vector<Grant> grants;
  std::vector<std::string> denied;  // "facility:operation"
  std::vector<FacilityScope> facility_scopes;
};

struct WindowSettings {
  std::string label;
  std::string start_url;  // absolute URL, parsed when the manifest is built
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool centered = false;
  bool decorations = true;
  bool resizable = true;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::vector<std::string> authors;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  std::optional<std::string> content_security_policy;  // none: assets served without one
  AssetTable assets;
  PackageInfo package;
  Icon icon;
  std::vector<std::string> bridge_scripts;  // run in every page before its own scripts
  CapabilityTable capabilities;
  // PEM file whose certificates the web view accepts, in addition to the
  // system's trust, from loopback hosts only (127.0.0.1, ::1, localhost);
  // empty: nothing extra.
  std::string loopback_certificate;
};

}  // namespace duskmere::frame
