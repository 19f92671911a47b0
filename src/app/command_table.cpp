#include "duskmere/app/command_table.hpp"

#include <array>

#include "args.hpp"
#include "commands.hpp"
#include "duskmere/base/json_text.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/build_config.hpp"

namespace duskmere::app {

namespace {

CommandResult launcher_version(const frame::AppContext&, const nlohmann::json&) {
  return base::json_string_text(build::version);
}

CommandResult inject_vanilla_fixes(const frame::AppContext&, const nlohmann::json& args) {
  DUSK_TRY(read_arg("inject_vanilla_fixes", args, "clientDir", base::read_text));
  return std::unexpected(std::string("VanillaFixes injection is Windows-only"));
}

// The first match wins, in the order listed. The pointer stays valid because the spans view static
// arrays.
const CommandSpec* find_command(std::string_view name) {
  for (auto group : {launcher_commands(), core_commands(), download_commands()})
    for (const auto& entry : group)
      if (entry.name == name) return &entry;
  return nullptr;
}

// A command that throws still answers, also on a task thread where an escaping
// exception would end the process.
CommandResult run_guarded(CommandFn run, const frame::AppContext& context, const nlohmann::json& args) {
  try {
    return run(context, args);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void answer(frame::Responder& responder, CommandResult result) {
  if (result)
    responder.resolve(std::move(*result));
  else
    responder.reject_message(result.error());
}

}  // namespace

std::span<const CommandSpec> launcher_commands() {
  static constexpr std::array specs{
      CommandSpec{"inject_vanilla_fixes", Runs::at_once, inject_vanilla_fixes},
      CommandSpec{"launcher_version", Runs::at_once, launcher_version},
  };
  return specs;
}

bool command_table(const frame::AppContext& context, frame::Invocation& call) {
  const CommandSpec* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->runs == Runs::at_once) {
    answer(*call.responder, run_guarded(entry->run, context, call.args));
    return true;
  }
  // The task may outlive this call, so it captures no references: context and responder are
  // copied, and the arguments are moved out of the call.
  context.runtime->spawn([context, run = entry->run, args = std::move(call.args), responder = call.responder] {
    answer(*responder, run_guarded(run, context, args));
  });
  return true;
}

}  // namespace duskmere::app
