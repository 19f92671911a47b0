// Reference for the start-up benchmark: a plain GTK window with a WebKitGTK
// web view on the same page as the launcher. For the page's sign-in and main
// screens it gets the least native bridge the page needs: answers made in the
// page itself, a settings record with the kept sign-in TOKEN (none: signed
// out) and a client folder that is always valid.
//
//   bare_webview URL [load|curtain|main [CERT_PEM [TOKEN]]]
#include "duskmere/build_config.hpp"
#include "first_paint.hpp"

namespace {

std::string stub_bridge(std::string_view token) {
  const std::string config =
      token.empty() ? "{}"
                    : R"({"client_dir":"/nonexistent/client","remember_username":"demo","kestrine_token":")" +
                          std::string(token) + "\"}";
  return R"JS((() => {
  const config = )JS" + config + R"JS(;
  const answers = {
    get_config: () => structuredClone(config),
    launcher_version: () => ")JS" + std::string(duskmere::build::version) + R"JS(",
    validate_client: () => ({ valid: true, has_wow_exe: true, has_data_dir: true, realmlist_path: null, detected_realmlist: null }),
  };
  window.nativeBridge = Object.freeze({
    invoke: (name) => Promise.resolve(answers[name] ? answers[name]() : null),
    listen: () => Promise.resolve(() => {}),
  });
})();)JS";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) return 2;
  const auto wait = bench::parse_wait(argc > 2 ? argv[2] : "load");
  if (!wait) return 2;
  gtk_init(nullptr, nullptr);
  if (argc > 3) bench::trust_loopback(argv[3]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (*wait != bench::Wait::load) bench::add_script(view, stub_bridge(argc > 4 ? argv[4] : ""));
  bench::report_paint(view, *wait);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
