#include "commands.hpp"

namespace duskmere::app {

std::span<const CommandSpec> download_commands() { return {}; }

}  // namespace duskmere::app
