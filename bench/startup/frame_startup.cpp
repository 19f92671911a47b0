// The launcher's frame, manifest and command table, started at the embedded
// page instead of the website.
#include "duskmere/app/command_table.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"
#include "first_paint.hpp"

int main() {
  using namespace duskmere;
  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) return 1;
  manifest->window.start_url = "duskmere://localhost/";
  frame::Builder builder;
  builder.plugin(frame::Plugin::opener)
      .plugin(frame::Plugin::dialog)
      .plugin(frame::Plugin::fs)
      .plugin(frame::Plugin::process)
      .invoke_handler([](frame::App& app, frame::Invocation& call) { return app::command_table(app.context(), call); })
      .setup([](frame::App&) -> std::expected<void, std::string> {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next)
          if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data)); child && WEBKIT_IS_WEB_VIEW(child))
            bench::report_first_paint(WEBKIT_WEB_VIEW(child));
        g_list_free(windows);
        return {};
      });
  (void)builder.run(std::move(*manifest));
  return 1;
}
