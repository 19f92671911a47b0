#include "duskmere/app/startup.hpp"

#include <cstdlib>

#include <unistd.h>

#include "duskmere/base/utf8.hpp"

namespace duskmere::app {

void prepare_environment() {
  // WebKitGTK's DMA-BUF renderer leaves the window blank on many GPU drivers and virtual displays.
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") == nullptr) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

void remove_update_leftover(const std::filesystem::path& exe) {
  if (!exe.has_filename() || !exe.has_parent_path()) return;
  const auto old = exe.parent_path() / (base::display_path(exe.filename()) + ".old");
  // unlink(2) refuses directories, so a folder of that name stays.
  (void)::unlink(old.c_str());
}

}  // namespace duskmere::app
