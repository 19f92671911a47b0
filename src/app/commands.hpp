// Internal: one entry per command; each group lives in its own file.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "duskmere/frame/responder.hpp"

namespace duskmere::app {

// Reply as JSON text, or the error message shown to the page.
using CommandResult = std::expected<std::string, std::string>;
using CommandFn = CommandResult (*)(const frame::AppContext& context, const nlohmann::json& args);

enum class Runs { at_once, task };

struct CommandSpec {
  std::string_view name;
  Runs runs;
  CommandFn run;  // reads its arguments (args.hpp), then runs the operation
};

std::span<const CommandSpec> launcher_commands();  // launcher_version, inject_vanilla_fixes
std::span<const CommandSpec> core_commands();      // settings, client folder, launch, tweaks
std::span<const CommandSpec> download_commands();  // install, repair, update check, self-update

}  // namespace duskmere::app
