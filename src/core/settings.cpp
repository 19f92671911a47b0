/*
 * Finds, reads and replaces the per-user settings file, with one process-wide mutex around each
 * file access. The public calls take the lock and then use read_locked and write_locked, which
 * expect it to be held already. Both get the path from ensure_config_path, so even a read creates
 * the folder chain.
 */
#include "duskmere/core/settings.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "duskmere/base/file_io.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/core/config_json.hpp"

namespace duskmere::core {

namespace {

// The bridge thread and installation workers share the one file.
std::mutex& settings_mutex() {
  // A function-local static is constructed on first use, and the language makes that safe across
  // threads.
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so `found` must be checked. pw_dir
  // points into `buffer`, so the path has to copy it before this function returns.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_home() {
  // A relative XDG_CONFIG_HOME is ignored; with HOME=/home/u the result is then /home/u/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> ensure_config_path(std::string_view app_identifier) {
  const auto home = config_home();
  if (!home) return std::unexpected(std::string("config dir: unknown path"));
  const std::filesystem::path folder = *home / std::string(app_identifier);
  DUSK_TRY(base::with_context("mkdir: ", base::make_dirs(folder)));
  return folder / "config.json";
}

namespace {

// Both with the settings lock held.
Config read_locked(std::string_view app_identifier) {
  const auto path = ensure_config_path(app_identifier);
  if (!path) return {};
  const auto text = base::read_whole_file(*path);
  if (!text) return {};
  return config_from_text(*text).value_or(Config{});
}

std::expected<void, std::string> write_locked(std::string_view app_identifier, const std::string& text) {
  const auto path = DUSK_TRY(ensure_config_path(app_identifier));
  return base::as_text(base::replace_file(path, text, 0600));
}

}  // namespace

Config read_config(std::string_view app_identifier) {
  const std::lock_guard lock(settings_mutex());
  return read_locked(app_identifier);
}

std::expected<void, std::string> write_config(std::string_view app_identifier, const Config& record) {
  // The text is built before locking, so other threads wait only for the file work.
  const std::string text = config_file_text(record);
  const std::lock_guard lock(settings_mutex());
  return write_locked(app_identifier, text);
}

std::expected<void, std::string> update_config(std::string_view app_identifier,
                                               const std::function<void(Config&)>& change) {
  const std::lock_guard lock(settings_mutex());
  Config record = read_locked(app_identifier);
  // The lock is held here and is not recursive, so `change` must not call read_config,
  // write_config or update_config. If it throws, nothing is written.
  change(record);
  return write_locked(app_identifier, config_file_text(record));
}

}  // namespace duskmere::core
