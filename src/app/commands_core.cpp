#include <array>

#include "args.hpp"
#include "commands.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/core/client.hpp"
#include "duskmere/core/config_json.hpp"
#include "duskmere/core/launch.hpp"
#include "duskmere/core/settings.hpp"
#include "duskmere/core/tweaks.hpp"

namespace duskmere::app {

namespace {

CommandResult get_config(const frame::AppContext& context, const nlohmann::json&) {
  // Uses the same identifier as set_config, so both work on the same settings.
  return core::config_compact_text(core::read_config(context.identifier));
}

CommandResult set_config(const frame::AppContext& context, const nlohmann::json& args) {
  auto cfg = DUSK_TRY(read_arg("set_config", args, "cfg", core::config_from_json));
  DUSK_TRY(core::write_config(context.identifier, cfg));
  // A reply is JSON text, so a command with nothing to report answers with JSON null.
  return std::string("null");
}

CommandResult validate_client(const frame::AppContext&, const nlohmann::json& args) {
  auto dir = DUSK_TRY(read_arg("validate_client", args, "clientDir", base::read_text));
  return core::client_status_json(core::validate_client(dir));
}

CommandResult launch_wow(const frame::AppContext&, const nlohmann::json& args) {
  auto dir = DUSK_TRY(read_arg("launch_wow", args, "clientDir", base::read_text));
  auto host = DUSK_TRY(read_arg("launch_wow", args, "realmlistHost", base::read_text));
  DUSK_TRY(core::launch_wow(dir, host));
  return std::string("null");
}

CommandResult apply_wow_tweaks(const frame::AppContext&, const nlohmann::json& args) {
  auto dir = DUSK_TRY(read_arg("apply_wow_tweaks", args, "clientDir", base::read_text));
  auto tweaks = DUSK_TRY(read_arg("apply_wow_tweaks", args, "tweaks", core::wow_tweaks_from_json));
  DUSK_TRY(core::apply_wow_tweaks(dir, tweaks));
  return std::string("null");
}

}  // namespace

std::span<const CommandSpec> core_commands() {
  static constexpr std::array specs{
      CommandSpec{"get_config", Runs::at_once, get_config},
      CommandSpec{"set_config", Runs::at_once, set_config},
      CommandSpec{"validate_client", Runs::at_once, validate_client},
      CommandSpec{"launch_wow", Runs::at_once, launch_wow},
      CommandSpec{"apply_wow_tweaks", Runs::at_once, apply_wow_tweaks},
  };
  return specs;
}

}  // namespace duskmere::app
