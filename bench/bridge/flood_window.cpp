// The launcher's frame, manifest and command table on the embedded page, with
// one more bridge script that, with "flood" as argument, keeps posting large
// calls (28 MiB each, three at a time, retrying at once when refused) and
// deeply nested ones; with "facility", a file-system operation with arguments
// of fifteen million values, over and over; with "events", events of 8 to 28
// MiB emitted to three of the page's own listeners. Prints "READY" once the page runs
// and "PRESS <monotonic milliseconds>" for every button press on the web view.
//
//   flood_window idle|flood|facility|events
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
#include "find_webview.hpp"
#include "press_report.hpp"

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
    if (flood === "events") {
      // Events of 8 to 28 MiB emitted to three of the page's own listeners,
      // two streams, each sending its next one as soon as its last one arrived.
      const sizes = [8, 18, 28].map((mib) => "x".repeat(mib * 1024 * 1024 - 64) + '"\\\u2028');
      const events = async (name) => {
        let arrived = null;
        await b.listen(name, () => { if (arrived) arrived(); });
        await b.listen(name, () => {});
        await b.listen(name, () => {});
        for (let i = 0; ; ++i) {
          const got = new Promise((r) => { arrived = r; });
          try { await b.invoke("plugin:event|emit", { event: name, payload: { n: i, pad: sizes[i % 3] } }); }
          catch (e) { await new Promise((r) => setTimeout(r, 5)); continue; }
          await got;
        }
      };
      events("flood_a");
      events("flood_b");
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

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::puts("READY");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace duskmere;
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  const std::string flood = mode == "flood"      ? "true"
                            : mode == "facility" ? "\"facility\""
                            : mode == "events"   ? "\"events\""
                                                 : "false";
  app::prepare_environment();
  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) return 1;
  manifest->window.start_url = "duskmere://localhost/";
  manifest->window.title = "Duskmere flood bench";
  manifest->bridge_scripts.push_back(std::string(flood_script) + "(" + flood + ");");
  frame::Builder builder;
  app::add_launcher_frame(builder)
      .setup([](frame::App&) -> std::expected<void, std::string> {
        if (WebKitWebView* webview = test::find_webview()) {
          g_signal_connect(webview, "button-press-event", G_CALLBACK(test::report_press), nullptr);
          WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webview);
          g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_ready), nullptr);
          webkit_user_content_manager_register_script_message_handler(content, "bench");
        }
        return {};
      });
  (void)builder.run(std::move(*manifest));
  return 1;
}
