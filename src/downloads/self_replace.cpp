#include "duskmere/downloads/self_replace.hpp"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "duskmere/base/file_io.hpp"
#include "duskmere/base/os_error.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/base/utf8.hpp"
#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/http.hpp"
#include "unicode_lower.hpp"

namespace duskmere::downloads {
namespace {

namespace fs = std::filesystem;

// Far above any launcher; keeps a hostile server from filling the memory.
constexpr std::size_t launcher_limit = std::size_t{256} << 20;

std::expected<std::string, std::string> download_whole(std::string_view url) {
  auto client = DUSK_TRY(HttpClient::make());
  auto response = client.get_all(url, launcher_limit);
  if (!response) {
    auto& failure = response.error();
    if (failure.stage == HttpFailure::Stage::request) return std::unexpected("GET " + std::string(url) + ": " + failure.text);
    return std::unexpected(std::move(failure.text));
  }
  return std::move(response->body);
}

// Writes the new executable completely beside the old one, mode 0755, and
// renames it over `path`. It has no name until then where the file system
// allows, so a killed launcher leaves no partial file behind.
std::expected<void, std::string> write_executable(const fs::path& path, std::string_view body) {
  auto file = DUSK_TRY(base::with_context("write new exe: ", base::PendingFile::create(path, 0666)));
  DUSK_TRY(base::with_context("write new exe: ", base::write_all(file.fd(), body)));
  DUSK_TRY(base::file_status(file.fd()));
  DUSK_TRY(base::change_mode(file.fd(), 0755));
  return base::with_context("write new exe: ", file.commit());
}

// Only a system package installs this file (cmake/packaging.cmake), in the data
// folder beside the folder of the executable: /usr/share for /usr/games.
constexpr std::string_view package_marker = "share/duskmere/package-managed";

// The executable's real path, when it can be had; lookup failures are
// reported by the replacement steps, after the download, as before.
bool installed_by_package_manager(const ProcessHooks& hooks) {
  auto named = hooks.current_exe();
  if (!named) return false;
  std::error_code ec;
  const fs::path exe = fs::canonical(*named, ec);
  if (ec) return false;
  return fs::exists(exe.parent_path().parent_path() / package_marker, ec);
}

}  // namespace

ProcessHooks real_process_hooks() {
  return ProcessHooks{[] { return base::as_text(base::current_exe()); }, [] { std::_Exit(0); }};
}

std::expected<void, std::string> install_launcher_update(const LauncherUpdate& update, const ProcessHooks& hooks) {
  // The package manager owns that file and would undo the change at its next
  // upgrade; a player usually may not write it anyway.
  if (installed_by_package_manager(hooks))
    return std::unexpected(std::string("this installation is updated through the system's package manager"));
  const std::string body = DUSK_TRY(download_whole(update.url));
  const std::string expected = unicode_lower(update.sha256);
  const std::string got = sha256_hex(body);
  if (got != expected) return std::unexpected("sha256 mismatch: expected " + expected + " got " + got);

  const fs::path named = DUSK_TRY(base::with_context("current_exe: ", hooks.current_exe()));
  std::error_code ec;
  const fs::path exe = fs::canonical(named, ec);
  if (ec) return std::unexpected("current_exe: " + base::os_error_text(ec));
  if (!exe.has_filename()) return std::unexpected(std::string("current_exe has no file name"));
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::unexpected(std::string("current_exe has no parent dir"));
  const fs::path dir = exe.parent_path();
  const std::string name = base::display_path(exe.filename());
  const fs::path old = dir / (name + ".old");

  ::unlink(old.c_str());
  // Keep the executable path filled throughout: the previous executable gets a
  // second name, and the new one replaces the path in one rename. Only where
  // hard links are unsupported is the old one moved away for the moment.
  bool moved = false;
  if (!base::link_file(exe, old)) {
    DUSK_TRY(base::with_context("rename current → .old: ", base::rename_file(exe, old)));
    moved = true;
  }
  if (auto installed = write_executable(exe, body); !installed) {
    if (moved)
      (void)base::rename_file(old, exe);
    else
      ::unlink(old.c_str());
    return std::unexpected(std::move(installed).error());
  }
  DUSK_TRY(base::with_context("spawn new exe: ", base::spawn_detached(exe.native(), {})));
  hooks.exit_process();
  return {};
}

}  // namespace duskmere::downloads
