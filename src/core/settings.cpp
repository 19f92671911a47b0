#include "duskmere/core/settings.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "duskmere/core/config_json.hpp"
#include "duskmere/core/file_io.hpp"

namespace duskmere::core {

namespace {

// The bridge thread and installation workers share the one file.
std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> config_path(std::string_view app_identifier) {
  const auto base = config_home();
  if (!base) return std::unexpected(std::string("config dir: unknown path"));
  const std::filesystem::path folder = *base / std::string(app_identifier);
  if (auto made = make_dirs(folder); !made) return std::unexpected("mkdir: " + made.error());
  return folder / "config.json";
}

Config read_config(std::string_view app_identifier) {
  const std::lock_guard lock(settings_mutex());
  const auto path = config_path(app_identifier);
  if (!path) return {};
  const auto text = read_whole_file(*path);
  if (!text) return {};
  return config_from_text(*text).value_or(Config{});
}

std::expected<void, std::string> write_config(std::string_view app_identifier, const Config& record) {
  const std::string text = config_file_text(record);
  const std::lock_guard lock(settings_mutex());
  const auto path = config_path(app_identifier);
  if (!path) return std::unexpected(path.error());
  return replace_file(*path, text, 0600);
}

}  // namespace duskmere::core
