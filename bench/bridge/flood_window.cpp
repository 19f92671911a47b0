// The launcher's frame, manifest and command table on the embedded page, with
// one more bridge script that, with "flood" as argument, keeps posting large
// calls (28 MiB each, three at a time, retrying at once when refused) and
// deeply nested ones; with "facility", a file-system operation with arguments
// of fifteen million values, over and over. Prints "READY" once the page runs
// and "PRESS <monotonic milliseconds>" for every button press on the web view.
//
//   flood_window idle|flood|facility
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "duskmere/app/launcher_frame.hpp"
#include "duskmere/app/startup.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace {

const char* flood_script = R"JS((function (flood) {
  const ready = () => window.webkit.messageHandlers.bench.postMessage("ready");
  document.addEventListener("DOMContentLoaded", () => {
    if (!flood) { ready(); return; }
    const b = window.nativeBridge;
    if (flood === "facility") {
      // A file-system operation with arguments of fifteen million values, one
      // after another, sent by hand as the page's bridge would send it.
      const values = '{"path":"/nonexistent","values":[' + "0,".repeat(14999999) + "0]}";
      let next = 700000, settle = null;
      document.addEventListener("duskmere:answer", () => { if (settle) settle(); });
      const send = () => new Promise((r) => {
        settle = r;
        document.dispatchEvent(new CustomEvent("duskmere:call", {
          detail: '{"id":' + next++ + ',"kind":"op","facility":"fs","operation":"exists"}\n' + values }));
      });
      (async () => { for (;;) { await send(); await new Promise((r) => setTimeout(r, 5)); } })();
      ready();
      return;
    }
    const pad = "x".repeat(28 * 1024 * 1024);
    const deep = "[".repeat(4000000) + "]".repeat(4000000);
    const stream = async () => {
      for (;;) await b.invoke("launcher_version", { pad }).catch(() => new Promise((r) => setTimeout(r, 5)));
    };
    for (let i = 0; i < 4; ++i)
      document.dispatchEvent(new CustomEvent("duskmere:call", {
        detail: '{"id":' + (800000 + i) + ',"kind":"invoke","name":"launcher_version"}\n{"a":' + deep + "}" }));
    stream(); stream(); stream();
    ready();
  });
}))JS";

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // not the extra events of a double click
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("PRESS %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  std::fflush(stdout);
  return FALSE;
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::puts("READY");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace duskmere;
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  const std::string flood = mode == "flood" ? "true" : mode == "facility" ? "\"facility\"" : "false";
  app::prepare_environment();
  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) return 1;
  manifest->window.start_url = "duskmere://localhost/";
  manifest->window.title = "Duskmere flood bench";
  manifest->bridge_scripts.push_back(std::string(flood_script) + "(" + flood + ");");
  frame::Builder builder;
  app::add_launcher_frame(builder)
      .setup([](frame::App&) -> std::expected<void, std::string> {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next)
          if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data)); child && WEBKIT_IS_WEB_VIEW(child)) {
            g_signal_connect(child, "button-press-event", G_CALLBACK(on_press), nullptr);
            WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child));
            g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_ready), nullptr);
            webkit_user_content_manager_register_script_message_handler(content, "bench");
          }
        g_list_free(windows);
        return {};
      });
  (void)builder.run(std::move(*manifest));
  return 1;
}
