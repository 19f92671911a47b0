// Replacing the running launcher with a downloaded one, then starting it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "duskmere/downloads/records.hpp"

namespace duskmere::downloads {

// Process seams; the defaults are the real ones.
struct ProcessHooks {
  // The running executable as the system names it (links are resolved later);
  // the error is the system's error text.
  std::function<std::expected<std::filesystem::path, std::string>()> current_exe;
  // Ends the process with status 0 (the real one never returns).
  std::function<void()> exit_process;
};
ProcessHooks real_process_hooks();

// Downloads, verifies and installs `update`, starts it, then calls exit_process.
// Returns only on failure, or when exit_process returns. A launcher installed
// by the system's package manager refuses before it downloads anything.
std::expected<void, std::string> install_launcher_update(const LauncherUpdate& update,
                                                         const ProcessHooks& hooks = real_process_hooks());

}  // namespace duskmere::downloads
