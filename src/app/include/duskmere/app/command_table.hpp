// The launcher's named commands, as the bridge offers them.
#pragma once

#include "duskmere/frame/dispatch.hpp"

namespace duskmere::app {

// Takes the call over and returns true when `call.name` is one of the launcher's
// commands (it is then answered exactly once, now or by its task); returns false
// without touching the call otherwise.
bool command_table(const frame::AppContext& context, frame::Invocation& call);

}  // namespace duskmere::app
