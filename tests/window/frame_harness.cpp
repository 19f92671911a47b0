// A program on the real frame for the window tests: the launcher's manifest
// and command table, another start address, and a probe script whose reports
// come out on stdout as "REPORT <json>" lines, then "DONE". Every command that reaches the
// handler is printed as "CALL <name> <args>", every button press on the web view
// as "PRESS <monotonic milliseconds>", every hold-up of the GTK main loop over
// 100 ms as "GAP <milliseconds>". WEBSITE_HOST replaces the website host of
// the capability table (a test server's "127.0.0.1:port"); an empty
// LOOPBACK_CERTIFICATE trusts none.
//
//   frame_harness START_URL PROBE_SCRIPT [LOOPBACK_CERTIFICATE [WEBSITE_HOST]]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "duskmere/app/command_table.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace {

using namespace duskmere;

WebKitWebView* find_webview() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* it = windows; it && !found; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string_view message = text;
  if (message == "exit") _exit(0);
  if (message == "done") {
    std::puts("DONE");
    std::fflush(stdout);
    g_free(text);
    return;
  }
  std::printf("REPORT %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

// The folder that the next file chooser is answered with, as a player would
// pick it.
std::string next_pick;

gboolean answer_chooser(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* it = windows; it && !dialog; it = it->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      dialog = GTK_WIDGET(it->data);
  g_list_free(windows);
  if (!dialog) return G_SOURCE_CONTINUE;
  // The chooser changes folder asynchronously; it is answered once it shows
  // the folder, which it then gives as the choice.
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  g_autofree gchar* current = gtk_file_chooser_get_current_folder(chooser);
  if (!current || next_pick != current) {
    gtk_file_chooser_set_current_folder(chooser, next_pick.c_str());
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A beat on the GTK main loop every 10 ms; a gap of more than 100 ms between
// beats is the window's thread held up, and is printed as "GAP <ms>".
gboolean heartbeat(gpointer) {
  static long long last = monotonic_ms();
  const long long now = monotonic_ms();
  if (now - last > 100) {
    std::printf("GAP %lld\n", now - last);
    std::fflush(stdout);
  }
  last = now;
  return G_SOURCE_CONTINUE;
}

// The next message dialog is answered with `next_response`, its text's
// length in characters printed as "DIALOG <n>".
gint next_response = GTK_RESPONSE_OK;

gboolean answer_message_dialog(gpointer) {
  g_autoptr(GList) windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* it = windows; it && !dialog; it = it->next)
    if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) dialog = GTK_WIDGET(it->data);
  if (!dialog) return G_SOURCE_CONTINUE;
  g_autofree gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::printf("DIALOG %ld\n", text ? g_utf8_strlen(text, -1) : 0L);
  std::fflush(stdout);
  gtk_dialog_response(GTK_DIALOG(dialog), next_response);
  return G_SOURCE_REMOVE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // not the extra events of a double click
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("PRESS %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  std::fflush(stdout);
  return FALSE;
}

// Harness-only commands around the launcher's table.
bool handle(frame::App& app, frame::Invocation& call) {
  // launcher_version ignores its arguments; the flood test sends it large ones.
  // harness_later comes by the thousand in the race test.
  std::printf("CALL %s %s\n", call.name.c_str(), call.name == "launcher_version" || call.name == "harness_later" ? "-" : call.args.dump().c_str());
  std::fflush(stdout);
  if (call.name == "harness_record") {
    call.responder->resolve("null");
    return true;
  }
  if (call.name == "harness_fixture") {
    const char* dir = std::getenv("HARNESS_FIXTURE");
    call.responder->resolve(nlohmann::json(dir ? dir : "").dump());
    return true;
  }
  if (call.name == "harness_pick") {
    next_pick = call.args.value("path", std::string());
    g_timeout_add(20, answer_chooser, nullptr);
    call.responder->resolve("null");
    return true;
  }
  if (call.name == "harness_echo") {
    call.responder->resolve(call.args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return true;
  }
  if (call.name == "harness_answer_dialog") {
    next_response = call.args.value("ok", true) ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
    g_timeout_add(20, answer_message_dialog, nullptr);
    call.responder->resolve("null");
    return true;
  }
  if (call.name == "harness_later") {
    // Answered from a worker thread after `ms` milliseconds: calls stay in flight.
    const int ms = std::clamp(call.args.value("ms", 0), 0, 5000);
    std::thread([responder = call.responder, ms, text = call.args.dump()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder->resolve(text);
    }).detach();
    return true;
  }
  if (call.name == "harness_emit") {
    // From a worker thread, as long commands do.
    std::thread([events = app.context().events, event = call.args.value("event", std::string("harness_event")),
                 payload = call.args.value("payload", nlohmann::json()).dump()] { events->emit(event, payload); })
        .join();
    call.responder->resolve("null");
    return true;
  }
  return app::command_table(app.context(), call);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fputs("usage: frame_harness START_URL PROBE_SCRIPT [LOOPBACK_CERTIFICATE [WEBSITE_HOST]]\n", stderr);
    return 2;
  }
  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) {
    std::fprintf(stderr, "manifest: %s\n", manifest.error().c_str());
    return 1;
  }
  std::ifstream probe_file(argv[2]);
  std::stringstream probe;
  probe << probe_file.rdbuf();
  manifest->window.start_url = argv[1];
  if (argc >= 4) manifest->loopback_certificate = argv[3];
  // Kept apart from a launcher window that another test may have open.
  manifest->window.title = "Duskmere frame harness";
  manifest->bridge_scripts.push_back(probe.str());
  if (argc == 5) manifest->capabilities = manifest::capability_table(argv[4]);

  frame::Builder builder;
  builder.plugin(frame::Plugin::opener)
      .plugin(frame::Plugin::dialog)
      .plugin(frame::Plugin::fs)
      .plugin(frame::Plugin::process)
      .invoke_handler(handle)
      .setup([](frame::App& app) -> std::expected<void, std::string> {
        if (auto* window = app.webview_window("main")) (void)window->set_inner_size(1100.0, 720.0);
        WebKitWebView* webview = find_webview();
        if (!webview) return std::unexpected("no web view");
        g_signal_connect(webview, "button-press-event", G_CALLBACK(on_press), nullptr);
        g_timeout_add(10, heartbeat, nullptr);
        // Script errors of the pages show up beside the reports.
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(webview), TRUE);
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webview);
        g_signal_connect(content, "script-message-received::harness", G_CALLBACK(on_report), nullptr);
        webkit_user_content_manager_register_script_message_handler(content, "harness");
        return {};
      });
  auto result = builder.run(std::move(*manifest));
  std::fprintf(stderr, "frame: %s\n", result ? "returned" : result.error().c_str());
  return 1;
}
