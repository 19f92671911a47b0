/*
 * Starts the client executable through wine with the client folder as working directory, first
 * writing the chosen host to the realm list if one is given. launch_wow checks the folder, finds
 * the executable, writes the realm list, searches PATH for wine and spawns, in that order. The
 * first step that fails ends the launch with its error text, and a realm list already written
 * stays as it is.
 */
#include "duskmere/core/launch.hpp"

#include <cstdlib>

#include <fcntl.h>

#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/base/white_space.hpp"
#include "duskmere/core/client.hpp"

namespace duskmere::core {

namespace {

std::expected<void, base::SysError> write_realmlist(const std::filesystem::path& target, std::string_view host) {
  const std::string line = "set realmlist " + std::string(host) + "\n";
  // O_NONBLOCK: a FIFO in the file's place fails at once instead of waiting for a reader.
  base::Fd fd = DUSK_TRY(base::open_file(target, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666));
  DUSK_TRY(base::write_all(fd.get(), line));
  // Returning the result of close means an error reported only at that point still fails the
  // launch.
  return fd.close();
}

// The child runs in the client folder, so paths relative to the launcher's
// working directory must be made absolute before it starts.
std::string absolute_text(const std::filesystem::path& path) {
  if (path.is_absolute()) return path.string();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path.string() : absolute.string();
}

}  // namespace

std::optional<std::filesystem::path> find_wine(std::string_view path_value) {
  for (;;) {
    const std::size_t colon = path_value.find(':');
    // Without a colon, substr(0, npos) takes all that is left, so the last element is tried too:
    // "/a::/b" gives /a/wine, wine and /b/wine in turn.
    const std::string_view dir = path_value.substr(0, colon);
    const std::filesystem::path candidate = dir.empty() ? std::filesystem::path("wine") : std::filesystem::path(dir) / "wine";
    if (base::names_regular_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(colon + 1);
  }
}

std::expected<void, std::string> launch_wow(const std::string& client_dir, std::string_view realmlist_host) {
  if (!base::names_directory(client_dir)) return std::unexpected("Not a directory: " + client_dir);

  const auto executable = find_wow_exe(client_dir);
  if (!executable) return std::unexpected(std::string("WoW.exe not found in client dir"));

  if (const std::string_view host = base::trim(realmlist_host); !host.empty()) {
    // An existing realm list is rewritten where it was found; realmlist.wtf is created only when
    // there is none.
    const auto target = find_realmlist(client_dir).value_or(std::filesystem::path(client_dir) / "realmlist.wtf");
    DUSK_TRY(base::with_context("write realmlist: ", write_realmlist(target, host)));
  }

  const char* path_value = std::getenv("PATH");
  if (!path_value) return std::unexpected(std::string("wine not installed"));
  const auto wine = find_wine(path_value);
  if (!wine) return std::unexpected(std::string("wine not installed"));

  return base::with_context("spawn via wine: ",
                      base::spawn_detached(absolute_text(*wine), {absolute_text(*executable)}, client_dir));
}

}  // namespace duskmere::core
