// Application information for pages.
#include "frame_state.hpp"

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

void add_app_operations(State& state) {
  auto value = [&state](const char* name, std::function<json(State&)> fn) {
    state.add_operation("app", name,
                        [fn = std::move(fn)](State& s, const json&, const Reply& reply) { resolve_json(reply, fn(s)); });
  };
  // The application's name and version are those of its package.
  value("version", [](State& s) { return json(version_text(s.app_manifest.package.version)); });
  value("name", [](State& s) { return json(s.app_manifest.package.name); });
  value("identifier", [](State& s) { return json(s.app_manifest.identifier); });
  value("frame_version", [](State&) {
    return json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  });
}

}  // namespace duskmere::frame
