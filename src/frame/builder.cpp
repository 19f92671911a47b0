#include <cstdio>
#include <unistd.h>

#include "duskmere/frame/z85.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

void resolve_json(const Reply& reply, const nlohmann::json& value) {
  reply->resolve(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

bool State::has_plugin(Plugin p) const {
  for (Plugin q : plugins)
    if (q == p) return true;
  return false;
}

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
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

gboolean start_window(gpointer data) {
  auto& state = *static_cast<State*>(data);
  create_window(state);
  if (state.setup_hook) {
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

  // The state lives until the process ends; the window's close ends it at once.
  State& state = *state_.release();
  state.app_manifest = std::move(manifest);
  state.app_context.identifier = state.app_manifest.identifier;
  state.app_context.events = &state.events;
  state.app_context.runtime = &state.runtime;

  std::vector<std::string> allow, deny;
  for (const auto& scope : state.app_manifest.capabilities.facility_scopes)
    if (scope.facility == "fs") {
      allow.insert(allow.end(), scope.allow.begin(), scope.allow.end());
      deny.insert(deny.end(), scope.deny.begin(), scope.deny.end());
    }
  state.fs_scope = std::make_unique<FsScope>(std::move(allow), std::move(deny));

  add_app_operations(state);
  add_event_operations(state);
  add_window_operations(state);
  for (Plugin p : state.plugins) switch (p) {
      case Plugin::opener: add_opener_operations(state); break;
      case Plugin::dialog: add_dialog_operations(state); break;
      case Plugin::fs: add_fs_operations(state); break;
      case Plugin::process: add_process_operations(state); break;
    }

  state.web_context = make_web_context(state.app_manifest.identifier);
  register_asset_scheme(state, state.web_context);
  trust_loopback_certificate(state.web_context, state.app_manifest.loopback_certificate);
  g_idle_add(start_window, &state);
  gtk_main();
  return {};
}

}  // namespace duskmere::frame
