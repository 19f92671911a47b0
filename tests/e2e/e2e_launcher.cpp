// The launcher as the end-to-end tests run it: the launcher's manifest and
// command table, but its website, services and trusted certificate on the
// stand-in at HOST, given at run time so tests can use free ports. A driver
// on stdin lets the test act on the page:
//
//   {"id":N,"js":"<body of an async function>"}   -> RESULT N {"ok":<value>} | {"error":"..."}
//   {"id":N,"snapshot":"<file.png>"}              -> RESULT N {"ok":true}   | {"error":"..."}
//   {"id":N,"size":[WIDTH,HEIGHT]}                -> RESULT N {"ok":true}   (the window is asked to take that size)
//
// The process ends when stdin closes.
//
//   e2e_launcher HOST CERTIFICATE_PEM
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "duskmere/app/command_table.hpp"
#include "duskmere/app/launcher_frame.hpp"
#include "duskmere/app/startup.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/downloads/http.hpp"
#include "duskmere/frame/frame.hpp"
#include "duskmere/manifest/app_manifest.hpp"
#include "duskmere/manifest/embedded_assets.hpp"

namespace {

using namespace duskmere;
using nlohmann::json;

// Set once in main's setup step, before the stdin watch is added, so run_line never meets a null
// view.
WebKitWebView* webview = nullptr;

// Driver::answer on the test side looks for the prefix "RESULT <id> ", so each reply must stay on
// one line; dump() without indentation escapes line breaks inside strings. Bytes that are not
// valid UTF-8 are replaced, where the default handler would throw. The flush is needed because
// stdout is a pipe in the tests and would otherwise hold replies back in its buffer.
void answer(long id, const json& result) {
  std::printf("RESULT %ld %s\n", id, result.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

// The id travels inside the pointer value itself, so there is nothing to free here.
void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  const long id = GPOINTER_TO_SIZE(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A script that throws, or whose promise is rejected, ends here with no value and the reason in
  // `error`.
  if (!value) return answer(id, {{"error", error ? error->message : "no value"}});
  // A body without a return gives undefined, which has no JSON form; it is answered as
  // {"ok":null}.
  g_autofree char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  answer(id, {{"ok", text ? json::parse(text, nullptr, false) : json()}});
}

// Owns `data`, the pair of id and file name allocated in run_line, and deletes it after either
// outcome.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<std::pair<long, std::string>*>(data);
  g_autoptr(GError) error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!surface) {
    answer(job->first, {{"error", error ? error->message : "no snapshot"}});
  } else {
    // The picture is written before the answer goes out, so the test can open the file as soon as
    // it has the reply.
    const cairo_status_t status = cairo_surface_write_to_png(surface, job->second.c_str());
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_SUCCESS)
      answer(job->first, {{"ok", true}});
    else
      answer(job->first, {{"error", cairo_status_to_string(status)}});
  }
  delete job;
}

// Scripts and snapshots are answered later from their callbacks, a resize at once, so replies can
// leave in another order than the commands came; the id ties them together. When a line holds
// several commands, "js" wins over "snapshot" and "snapshot" over "size".
void run_line(const std::string& line) {
  const json command = json::parse(line, nullptr, false);
  if (!command.is_object() || !command.contains("id") || !command["id"].is_number_integer()) {
    // Without a usable id the reply carries -1, which no waiting test matches since the driver
    // counts from 1.
    answer(-1, {{"error", "bad driver line"}});
    return;
  }
  const long id = command["id"].get<long>();
  if (command.contains("js") && command["js"].is_string()) {
    const std::string body = command["js"];
    // The null world name runs the body in the page's own script world, where it can reach the
    // page's globals such as window.nativeBridge.
    webkit_web_view_call_async_javascript_function(webview, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_script_done, GSIZE_TO_POINTER(id));
  } else if (command.contains("snapshot") && command["snapshot"].is_string()) {
    webkit_web_view_get_snapshot(webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, new std::pair<long, std::string>(id, command["snapshot"]));
  } else if (command.contains("size") && command["size"].is_array() && command["size"].size() == 2 &&
             command["size"][0].is_number_integer() && command["size"][1].is_number_integer()) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(webview));
    gtk_window_resize(GTK_WINDOW(window), command["size"][0].get<int>(), command["size"][1].get<int>());
    answer(id, {{"ok", true}});
  } else {
    answer(id, {{"error", "unknown driver command"}});
  }
}

// Takes one line per call on the GTK main loop. Input is tried before a hang-up is acted on, so a
// last line that arrives together with the close is still run. End of file and read errors fall
// through to the exit.
gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    g_autofree char* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line) {
      run_line(std::string(line, length));
      return G_SOURCE_CONTINUE;
    }
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  }
  // The test went away: so does the launcher.
  std::fflush(stdout);
  // _exit runs no destructors or exit handlers and does not flush stdio, hence the flush just
  // before.
  _exit(0);
}

// Looks only at the direct child of each top-level window; a view nested deeper would not be
// found. The list is ours to free, the windows in it are not.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: e2e_launcher HOST CERTIFICATE_PEM\n", stderr);
    return 2;
  }
  const std::string host = argv[1];
  app::prepare_environment();
  if (auto exe = base::current_exe()) app::remove_update_leftover(*exe);

  auto manifest = manifest::build_app_manifest(manifest::embedded_assets());
  if (!manifest) {
    std::fprintf(stderr, "manifest: %s\n", manifest.error().c_str());
    return 1;
  }
  manifest->window.start_url = "https://" + host + "/launcher/";
  manifest->capabilities = manifest::capability_table(host);
  // The certificate is handed over twice, because the manifest and the download code each take
  // their own setting.
  manifest->loopback_certificate = argv[2];
  downloads::set_loopback_certificate(argv[2]);
  app::set_update_manifest_url("https://" + host + "/launcher/version.json");

  frame::Builder builder;
  app::add_launcher_frame(builder)
      .setup([](frame::App& app) -> std::expected<void, std::string> {
        if (auto* window = app.webview_window("main")) (void)window->set_inner_size(1100.0, 720.0);
        webview = find_webview();
        if (!webview) return std::unexpected("no web view");
        GIOChannel* in = g_io_channel_unix_new(0);
        // G_IO_HUP is watched too, so a closed stdin wakes on_stdin even when no data is left.
        g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
        return {};
      });
  // Coming back from run() is reported as exit status 1 with or without an error. The tests expect
  // 0 after the window is closed, so a normal close has to end the process before this returns.
  auto result = builder.run(std::move(*manifest));
  std::fprintf(stderr, "frame: %s\n", result ? "returned" : result.error().c_str());
  return 1;
}
