// Application information for pages.
#include <webkit2/webkit2.h>

#include "facilities/facilities.hpp"

namespace duskmere::frame {

using nlohmann::json;

namespace {

std::string version_text(const SemVer& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) text += "-" + v.pre;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

}  // namespace

void add_app_operations(OperationTable& operations, const AppManifest& manifest) {
  auto value = [&operations](const char* name, std::function<json()> fn) {
    operations.add("app", name, [fn = std::move(fn)](OperationCall& call) { resolve_json(call.reply, fn()); });
  };
  // The application's name and version are those of its package.
  value("version", [&manifest] { return json(version_text(manifest.package.version)); });
  value("name", [&manifest] { return json(manifest.package.name); });
  value("identifier", [&manifest] { return json(manifest.identifier); });
  value("frame_version", [] {
    return json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  });
}

}  // namespace duskmere::frame
