// Application information for pages.
#include "frame_state.hpp"

namespace duskmere::frame {

using nlohmann::json;

void add_app_operations(State& state) {
  // The stored operation owns `fn` and works on the State passed at call time; the captured
  // reference serves only the registration.
  auto value = [&state](const char* name, std::function<json(State&)> fn) {
    state.add_operation("app", name,
                        [fn = std::move(fn)](State& s, const json&, const Reply& reply) { resolve_json(reply, fn(s)); });
  };
  value("version", [](State& s) { return json(s.app_manifest.version); });
  value("name", [](State& s) { return json(s.app_manifest.product_name); });
  value("identifier", [](State& s) { return json(s.app_manifest.identifier); });
  // Asks the loaded WebKitGTK library, so the answer can differ from the headers used for the
  // build.
  value("frame_version", [](State&) {
    return json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  });
}

}  // namespace duskmere::frame
