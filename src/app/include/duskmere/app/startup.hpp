// Start-up steps of the launcher process.
#pragma once

#include <filesystem>

namespace duskmere::app {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when it is absent (before any thread exists).
void prepare_environment();

// Removes "<exe name>.old" beside `exe`, ignoring every error.
void remove_update_leftover(const std::filesystem::path& exe);

// The whole start-up: never returns (exit status 0 when the window closes,
// 101 when start-up fails).
[[noreturn]] void run();

}  // namespace duskmere::app
