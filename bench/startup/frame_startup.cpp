// The launcher's frame, manifest and command table, started at the embedded
// page, or at the website's launcher page on a loopback server whose
// certificate is trusted as the loopback-certificate build setting does.
//
//   frame_startup                          embedded page, until its first paint
//   frame_startup URL curtain|main CERT_PEM
#include "duskmere/app/launcher_frame.hpp"
#include "duskmere/app/startup.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/frame/url.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"
#include "first_paint.hpp"

int main(int argc, char** argv) {
  using namespace duskmere;
  if (argc != 1 && argc != 4) return 2;
  const auto wait = bench::parse_wait(argc > 1 ? argv[2] : "load");
  if (!wait) return 2;
  app::prepare_environment();
  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) return 1;
  if (argc == 1) {
    manifest->window.start_url = "duskmere://localhost/";
  } else {
    auto url = frame::parse_url(argv[1]);
    if (!url || url->host.empty()) return 2;
    manifest->window.start_url = argv[1];
    manifest->capabilities = manifest::capability_table(url->port.empty() ? url->host : url->host + ":" + url->port);
    manifest->loopback_certificate = argv[3];
  }
  frame::Builder builder;
  app::add_launcher_frame(builder)
      .setup([wait = *wait](frame::App&) -> std::expected<void, std::string> {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next)
          if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data)); child && WEBKIT_IS_WEB_VIEW(child))
            bench::report_paint(WEBKIT_WEB_VIEW(child), wait);
        g_list_free(windows);
        return {};
      });
  (void)builder.run(std::move(*manifest));
  return 1;
}
