// Internal state of a running frame, shared by the window, bridge and facility
// sources. Everything here lives on the GTK thread unless noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duskmere/frame/frame.hpp"
#include "duskmere/frame/fs_scope.hpp"
#include "duskmere/frame/main_thread.hpp"

namespace duskmere::frame {

using Reply = std::shared_ptr<Responder>;

// Owns one reference of a GObject.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref<T>>;
// An operation may move the call's arguments away (to another thread, say).
using OpHandler = std::function<void(Builder::State&, nlohmann::json& args, const Reply&)>;

// The web view's latest primary press, for moves that need the real event.
struct Press {
  bool valid = false;
  guint button = 0;
  gint x_root = 0, y_root = 0;
  guint32 time = 0;
};

class MainWindow : public Window {
 public:
  explicit MainWindow(GtkWindow* window) : window_(window) {}
  std::expected<void, std::string> set_inner_size(double width, double height) override;
  GtkWindow* gtk() const { return window_; }

 private:
  GtkWindow* window_;
};

struct Builder::State : App {
  std::string key;  // this run's invoke key; never written anywhere
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup_hook;

  AppManifest app_manifest;
  EventChannel events;
  Runtime runtime;
  AppContext app_context;

  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  WebKitWebContext* web_context = nullptr;  // the window's; lives as long as the process
  std::unique_ptr<MainWindow> main_window;
  bool maximized = false;
  Press last_press;

  // Bumped on every committed navigation: answers and events meant for an
  // earlier page are dropped here already. The web process commits the next
  // document before this side hears of it, so what still gets through is
  // stopped by the stamp that each answer and event carries.
  std::uint64_t page_generation = 0;
  // Stamp of the document whose call is being delivered.
  std::string caller_stamp;
  // Address of the document on show, taken when its load commits; empty for
  // WebKit's page of a failed load. Calls are judged by it, so a navigation
  // still in progress cannot lend its target's origin to the page that started it.
  std::string page_uri;
  std::vector<std::uint64_t> page_listeners;
  // The local address the launcher itself is loading: the only way in to the
  // local page from anywhere else.
  std::string own_load_uri;
  // Set when a load fails: WebKit shows its error page under that address next.
  std::string error_page_uri;

  // The message being received from the channel script, piece by piece.
  struct Inbound {
    bool active = false;
    bool discard = false;    // from a page outside the origin classes: never parsed
    bool too_large = false;  // only its header is kept, to answer with an error
    std::uint64_t generation = 0;
    std::string stamp;
    std::string text;
  } inbound;
  bool parsing = false;  // a large message is being parsed off the GTK thread
  // Whole messages that came meanwhile (from the next page, say): taken in
  // order once the parse is done.
  std::deque<std::function<void()>> waiting;

  std::unique_ptr<FsScope> fs_scope;
  // The drag over the web view. WebKit asks for its data while the pointer
  // only hovers; the paths are admitted when it is dropped.
  struct Drag {
    GObjectHandle<GdkDragContext> context;
    std::vector<std::string> paths;  // of all its targets so far, not yet admitted
    bool dropped = false;
  } drag;
  std::map<std::pair<std::string, std::string>, OpHandler> operations;

  const AppManifest& manifest() const override { return app_manifest; }
  AppContext& context() override { return app_context; }
  Window* webview_window(std::string_view label) override {
    return label == app_manifest.window.label && main_window ? main_window.get() : nullptr;
  }

  bool has_plugin(Plugin p) const;
  // Every handler touches bridge or window state: it is checked to run on the GTK thread.
  void add_operation(std::string facility, std::string operation, OpHandler handler) {
    operations[{std::move(facility), std::move(operation)}] =
        [handler = std::move(handler)](State& state, nlohmann::json& args, const Reply& reply) {
          assert_main_thread();
          handler(state, args, reply);
        };
  }
};

using State = Builder::State;

// Runs a script in the channel script's world of the document on show.
void run_in_channel(State& state, const std::string& script);

// Answers with a JSON value (invalid UTF-8 in texts becomes U+FFFD).
void resolve_json(const Reply& reply, const nlohmann::json& value);

// Ends the process at once, flushing standard streams first.
[[noreturn]] void exit_now(int status);

// The web context whose data and caches lie in folders named after `identifier`.
WebKitWebContext* make_web_context(const std::string& identifier);
void register_asset_scheme(State& state, WebKitWebContext* context);
// Accepts the certificates of a PEM file from loopback hosts only.
void trust_loopback_certificate(WebKitWebContext* context, const std::string& pem_path);
void install_bridge(State& state, WebKitUserContentManager* content);
void create_window(State& state);
// Judges what the web view may load and which document is on show.
void watch_navigation(State& state);
// Loads an address on the launcher's own behalf.
void load_page(State& state, const std::string& uri);
void watch_drops(State& state);
// Script dialogs and tooltips: bounded texts, and no dialog for a page outside the origin classes.
void watch_page_widgets(State& state);

void add_event_operations(State& state);
void add_window_operations(State& state);
void add_app_operations(State& state);
void add_dialog_operations(State& state);
void add_fs_operations(State& state);
void add_process_operations(State& state);
void add_opener_operations(State& state);

}  // namespace duskmere::frame
