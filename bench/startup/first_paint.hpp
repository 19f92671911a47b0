// Prints "PAINTED" on stdout at the first frame drawn once the web view's page
// has reached a state; both start-up programs use it. The states:
//   load     the first page has finished loading;
//   curtain  the page's boot has shown the sign-in screen;
//   main     the main screen is open with realms, news, roster and tasks filled.
// A page that shows an error line instead, or fails to load, ends the program
// with status 3.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

enum class Wait { load, curtain, main };

inline std::optional<Wait> parse_wait(std::string_view name) {
  if (name == "load") return Wait::load;
  if (name == "curtain") return Wait::curtain;
  if (name == "main") return Wait::main;
  return std::nullopt;
}

// Watches the document and posts the state's name once it holds, two frames
// later: the first frame renders the change, the second starts after it.
// The version tag is written by the boot's step just before the sign-in
// screen is shown, so a change to it marks the boot's end.
inline constexpr std::string_view probe_script = R"JS((() => {
  const want = "@WANT@";
  const $ = (id) => document.getElementById(id);
  const has = (id, selector) => !!$(id)?.querySelector(selector);
  const active = (id) => !!$(id)?.classList.contains("active");
  let booted = false;
  const reached = {
    curtain: () => booted && $("curtain")?.hidden === false && !active("app"),
    main: () => active("app") && has("realmStatusGrid", ".realm-card") && has("newsList", ".news-item") &&
      has("rosterList", ".roster-row") && has("tasksList", ".task-row"),
  }[want];
  const tell = (text) => window.webkit.messageHandlers.duskBench.postMessage(text);
  const observer = new MutationObserver((records) => {
    if (records.some((r) => r.target.id === "versionTag" || r.target.parentNode?.id === "versionTag")) booted = true;
    const error = $("loginErr")?.textContent;
    if (error) {
      observer.disconnect();
      tell("error: " + error);
    } else if (reached()) {
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => tell(want)));
    }
  });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
})();)JS";

inline void add_script(WebKitWebView* view, const std::string& source) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

inline void after_paint(GdkFrameClock* clock, gpointer) {
  std::puts("PAINTED");
  std::fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(after_paint), nullptr);
}

inline void paint_next_frame(WebKitWebView* view) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
  g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), nullptr);
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

inline void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load), nullptr);
  paint_next_frame(view);
}

inline gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "loading %s failed: %s\n", uri, error->message);
  std::exit(3);
}

inline void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  g_autofree gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (std::string_view(text).starts_with("error: ")) {
    std::fprintf(stderr, "the page shows %s\n", text);
    std::exit(3);
  }
  paint_next_frame(WEBKIT_WEB_VIEW(view));
}

inline void report_paint(WebKitWebView* view, Wait wait) {
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  if (wait == Wait::load) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    return;
  }
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::duskBench", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "duskBench");
  std::string probe(probe_script);
  probe.replace(probe.find("@WANT@"), 6, wait == Wait::curtain ? "curtain" : "main");
  add_script(view, probe);
}

// Trusts the PEM certificate in `path` for the loopback address, as the
// launcher's loopback-certificate setting does.
inline void trust_loopback(const char* path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(path, &error);
  if (!certificate) {
    std::fprintf(stderr, "certificate %s: %s\n", path, error->message);
    std::exit(2);
  }
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate, "127.0.0.1");
}

}  // namespace bench
