#include "commands.hpp"
#include "duskmere/app/command_table.hpp"

namespace duskmere::app {

void set_update_manifest_url(std::string) {}

std::span<const CommandSpec> download_commands() { return {}; }

}  // namespace duskmere::app
