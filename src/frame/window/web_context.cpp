#include <string>

#include "window/web_context.hpp"

namespace duskmere::frame {

// WebKit's default context keeps its data under the program's file name, which
// every build shares; the identifier gives each build (the demo, the tests, a
// real installation) cookies, storage and caches of its own, beside its settings.
WebKitWebContext* make_web_context(const std::string& identifier) {
  if (identifier.empty()) return webkit_web_context_get_default();
  g_autofree char* data = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  return webkit_web_context_new_with_website_data_manager(manager);
}

}  // namespace duskmere::frame
