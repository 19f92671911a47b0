// The launcher's named commands, as the bridge offers them.
#pragma once

#include <string>

#include "duskmere/frame/responder.hpp"

namespace duskmere::app {

// Takes the call over and returns true when `call.name` is one of the launcher's
// commands (it is then answered exactly once, now or by its task); returns false
// without touching the call otherwise.
bool command_table(const frame::AppContext& context, frame::Invocation& call);

// Points check_launcher_update at another address (the command probe's
// --update-manifest-url; the launcher itself never calls it).
void set_update_manifest_url(std::string url);

}  // namespace duskmere::app
