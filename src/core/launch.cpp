#include "duskmere/core/launch.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "duskmere/core/client.hpp"
#include "duskmere/core/file_io.hpp"
#include "duskmere/core/os_error.hpp"
#include "duskmere/core/white_space.hpp"

extern char** environ;

namespace duskmere::core {

namespace {

bool is_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::expected<void, std::string> write_realmlist(const std::filesystem::path& target, std::string_view host) {
  const std::string line = "set realmlist " + std::string(host) + "\n";
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("write realmlist: " + last_os_error_text());
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = last_os_error_text();
      ::close(fd);
      return std::unexpected("write realmlist: " + text);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected("write realmlist: " + last_os_error_text());
  return {};
}

// The child runs in the client folder, so paths relative to the launcher's
// working directory must be made absolute before it starts.
std::string absolute_text(const std::filesystem::path& path) {
  if (path.is_absolute()) return path.string();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path.string() : absolute.string();
}

std::expected<pid_t, std::string> spawn_in(const std::string& program, const std::string& argument,
                                           const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The game should not inherit a signal mask or an ignored SIGPIPE from
  // whichever launcher thread starts it.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string arg0 = program, arg1 = argument;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected("spawn via wine: " + os_error_text(rc));
  return pid;
}

}  // namespace

std::optional<std::filesystem::path> find_wine(std::string_view path_value) {
  for (;;) {
    const std::size_t colon = path_value.find(':');
    const std::string_view dir = path_value.substr(0, colon);
    const std::filesystem::path candidate = dir.empty() ? std::filesystem::path("wine") : std::filesystem::path(dir) / "wine";
    if (is_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(colon + 1);
  }
}

std::expected<void, std::string> launch_wow(const std::string& client_dir, std::string_view realmlist_host) {
  struct stat info {};
  if (has_nul(client_dir) || ::stat(client_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected("Not a directory: " + client_dir);

  const auto executable = find_wow_exe(client_dir);
  if (!executable) return std::unexpected(std::string("WoW.exe not found in client dir"));

  if (const std::string_view host = trim(realmlist_host); !host.empty()) {
    const auto target = find_realmlist(client_dir).value_or(std::filesystem::path(client_dir) / "realmlist.wtf");
    if (auto written = write_realmlist(target, host); !written) return written;
  }

  const char* path_value = std::getenv("PATH");
  if (!path_value) return std::unexpected(std::string("wine not installed"));
  const auto wine = find_wine(path_value);
  if (!wine) return std::unexpected(std::string("wine not installed"));

  const auto pid = spawn_in(absolute_text(*wine), absolute_text(*executable), client_dir);
  if (!pid) return std::unexpected(pid.error());
  // Collect the exit status so the finished game leaves no zombie; only this
  // pid is waited for, so other children's statuses stay with their owners.
  std::thread([child = *pid] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace duskmere::core
