#include <array>
#include <mutex>

#include "args.hpp"
#include "commands.hpp"
#include "duskmere/app/command_table.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/build_config.hpp"
#include "duskmere/downloads/install.hpp"
#include "duskmere/downloads/records.hpp"
#include "duskmere/downloads/repair.hpp"
#include "duskmere/downloads/self_replace.hpp"
#include "duskmere/downloads/update.hpp"

namespace duskmere::app {
namespace {

namespace dl = duskmere::downloads;

// Needed because a check running in a task can read the override while another thread sets it.
std::mutex manifest_url_mutex;
// Hands out a reference, so callers hold manifest_url_mutex for as long as they use it.
std::string& manifest_url_override() {
  static std::string url;
  return url;
}

std::string update_manifest_url() {
  std::lock_guard lock(manifest_url_mutex);
  // Returns a copy made under the lock. An empty override selects the website's address, so
  // setting an empty one brings the default back.
  if (!manifest_url_override().empty()) return manifest_url_override();
  return "https://" + std::string(build::website_host) + "/launcher/version.json";
}

dl::Emit emitter(const frame::AppContext& context) {
  // Captures the events pointer rather than the context, so the callback does not depend on the
  // context's lifetime. Without events, reports are dropped and the work goes on.
  return [events = context.events](std::string_view name, std::string payload) {
    if (events) events->emit(name, std::move(payload));
  };
}

CommandResult install_client(const frame::AppContext& context, const nlohmann::json& args) {
  constexpr std::string_view name = "install_client";
  auto dir = DUSK_TRY(read_arg(name, args, "installDir", base::read_text));
  auto entries = DUSK_TRY(read_arg(name, args, "entries", dl::read_entries));
  auto version = DUSK_TRY(read_arg(name, args, "version", base::read_text));
  DUSK_TRY(dl::install_client(context.identifier, dir, entries, version, emitter(context)));
  return std::string("null");
}

CommandResult repair_client(const frame::AppContext& context, const nlohmann::json& args) {
  constexpr std::string_view name = "repair_client";
  auto dir = DUSK_TRY(read_arg(name, args, "clientDir", base::read_text));
  auto entries = DUSK_TRY(read_arg(name, args, "entries", dl::read_entries));
  auto summary = DUSK_TRY(dl::repair_client(dir, entries, emitter(context)));
  return dl::to_json(summary);
}

CommandResult check_launcher_update(const frame::AppContext&, const nlohmann::json&) {
  auto update = DUSK_TRY(dl::check_launcher_update(update_manifest_url(), build::version));
  // Two outcomes are kept apart: a failed check has already left with its error above, while a
  // successful one that found no update answers null.
  if (!update) return std::string("null");
  return dl::to_json(*update);
}

CommandResult install_launcher_update(const frame::AppContext&, const nlohmann::json& args) {
  auto info = DUSK_TRY(read_arg("install_launcher_update", args, "info", dl::read_launcher_update));
  DUSK_TRY(dl::install_launcher_update(info));
  // Only reached when the process-ending step returns, which the real one never does.
  return std::string("null");
}

}  // namespace

void set_update_manifest_url(std::string url) {
  std::lock_guard lock(manifest_url_mutex);
  manifest_url_override() = std::move(url);
}

std::span<const CommandSpec> download_commands() {
  static constexpr std::array specs{
      CommandSpec{"repair_client", Runs::task, repair_client},
      CommandSpec{"install_client", Runs::task, install_client},
      CommandSpec{"check_launcher_update", Runs::task, check_launcher_update},
      CommandSpec{"install_launcher_update", Runs::task, install_launcher_update},
  };
  return specs;
}

}  // namespace duskmere::app
