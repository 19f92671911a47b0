// The frame put together: the bridge, the window and the facilities, each
// given what it needs of the others and nothing more. The state lives until
// the process ends; the window's close ends it at once.
#include <cstdio>
#include <memory>

#include "bridge/bridge.hpp"
#include "duskmere/frame/fs_scope.hpp"
#include "duskmere/frame/z85.hpp"
#include "facilities/facilities.hpp"
#include "facilities/operation.hpp"
#include "window/dialogs.hpp"
#include "window/drops.hpp"
#include "window/main_window.hpp"
#include "window/navigation.hpp"
#include "window/page_widgets.hpp"
#include "window/web_context.hpp"

namespace duskmere::frame {

struct Builder::State : App {
  std::string key;  // this run's invoke key, until the bridge takes it
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup_hook;

  AppManifest app_manifest;
  Runtime runtime;
  EventChannel events{runtime};
  AppContext app_context;
  OperationTable operations;
  std::unique_ptr<FsScope> fs_scope;

  WebKitWebContext* web_context = nullptr;  // the window's; lives as long as the process
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<Navigation> navigation;
  std::unique_ptr<Drops> drops;
  std::unique_ptr<PageWidgets> page_widgets;

  const AppManifest& manifest() const override { return app_manifest; }
  AppContext& context() override { return app_context; }
  Window* webview_window(std::string_view label) override {
    return label == app_manifest.window.label && window && window->gtk ? window.get() : nullptr;
  }

  bool has_plugin(Plugin p) const {
    for (Plugin q : plugins)
      if (q == p) return true;
    return false;
  }
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
  // Duplicates are dropped, so run adds each plugin's operations once.
  if (!state_->has_plugin(plugin)) state_->plugins.push_back(plugin);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  state_->setup_hook = std::move(hook);
  return *this;
}

namespace {

using State = Builder::State;

std::unique_ptr<FsScope> fs_scope_of(const CapabilityTable& table) {
  std::vector<std::string> allow, deny;
  for (const auto& scope : table.facility_scopes)
    if (scope.facility == "fs") {
      allow.insert(allow.end(), scope.allow.begin(), scope.allow.end());
      deny.insert(deny.end(), scope.deny.begin(), scope.deny.end());
    }
  return std::make_unique<FsScope>(std::move(allow), std::move(deny));
}

void add_operations(State& s) {
  add_app_operations(s.operations, s.app_manifest);
  add_event_operations(s.operations, *s.bridge, s.events);
  add_window_operations(s.operations, *s.window);
  for (Plugin p : s.plugins) switch (p) {
      case Plugin::opener: add_opener_operations(s.operations, *s.window); break;
      case Plugin::dialog: add_dialog_operations(s.operations, *s.window, *s.fs_scope); break;
      case Plugin::fs: add_fs_operations(s.operations, *s.fs_scope, s.runtime); break;
      case Plugin::process: add_process_operations(s.operations); break;
    }
}

void create_window(State& s) {
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  s.bridge->install(content);
  build_window(*s.window, s.app_manifest.icon, s.web_context, content);
  s.bridge->attach(s.window->webview);
  watch_drops(*s.drops, s.window->webview);
  watch_page_widgets(*s.page_widgets);
  watch_navigation(*s.navigation, s.window->webview);
  load_page(*s.navigation, s.app_manifest.window.start_url);
  show_window(*s.window);
}

gboolean start_window(gpointer data) {
  auto& state = *static_cast<State*>(data);
  create_window(state);
  if (state.setup_hook) {
    // The hook runs after create_window and inside the main loop; if it fails, the process ends
    // with status 101.
    auto ok = state.setup_hook(state);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
      exit_now(101);
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<void, std::string> Builder::run(AppManifest manifest) {
  if (!state_) return std::unexpected("the frame has already run");
  auto key = make_invoke_key();
  if (!key) return std::unexpected("no OS random source: " + key.error().text());
  state_->key = std::move(*key);
  // The name the desktop shows for the program (sound mixers, for one); GTK wants it before it starts.
  g_set_application_name(manifest.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialise GTK: cannot open display");

  State& s = *state_.release();
  s.app_manifest = std::move(manifest);
  s.app_context = {s.app_manifest.identifier, &s.events, &s.runtime};
  s.fs_scope = fs_scope_of(s.app_manifest.capabilities);
  s.window = std::make_unique<MainWindow>(s.app_manifest.window);
  s.bridge = std::make_unique<Bridge>(Bridge::Parts{std::move(s.key), s.app_manifest, s, s.handler, s.operations,
                                                    s.runtime, s.events});
  s.navigation = std::make_unique<Navigation>(*s.bridge);
  s.drops = std::make_unique<Drops>(*s.fs_scope);
  s.page_widgets = std::make_unique<PageWidgets>(PageWidgets{*s.window, *s.bridge});
  add_operations(s);

  s.web_context = make_web_context(s.app_manifest.identifier);
  register_asset_scheme(s.app_manifest, s.web_context);
  trust_loopback_certificate(s.web_context, s.app_manifest.loopback_certificate);
  g_idle_add(start_window, &s);
  gtk_main();
  return {};
}

}  // namespace duskmere::frame
