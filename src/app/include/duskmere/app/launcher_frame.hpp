// The launcher's frame set-up, shared by the launcher and the programs that
// run its real page (end-to-end tests, benchmarks).
#pragma once

#include "duskmere/frame/frame.hpp"

namespace duskmere::app {

// Adds the launcher's plug-in facilities, in their order (opener, dialog,
// file system, process), and the command table as the invoke handler.
frame::Builder& add_launcher_frame(frame::Builder& builder);

}  // namespace duskmere::app
