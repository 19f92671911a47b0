#include "commands.hpp"

namespace duskmere::app {

std::span<const CommandSpec> core_commands() { return {}; }

}  // namespace duskmere::app
