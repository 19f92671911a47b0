#include "duskmere/downloads/self_replace.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "duskmere/core/os_error.hpp"
#include "duskmere/core/utf8.hpp"
#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/http.hpp"
#include "unicode_lower.hpp"

extern char** environ;

namespace duskmere::downloads {
namespace {

namespace fs = std::filesystem;

// Far above any launcher; keeps a hostile server from filling the memory.
constexpr std::size_t launcher_limit = std::size_t{256} << 20;

std::expected<std::string, std::string> download_whole(std::string_view url) {
  auto client = HttpClient::make();
  if (!client) return std::unexpected(std::move(client).error());
  auto response = client->get_all(url, launcher_limit);
  if (!response) {
    auto& failure = response.error();
    if (failure.stage == HttpFailure::Stage::request) return std::unexpected("GET " + std::string(url) + ": " + failure.text);
    return std::unexpected(std::move(failure.text));
  }
  return std::move(response->body);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Writes the new executable completely beside the old one, mode 0755, on disk.
std::expected<void, std::string> write_executable(const fs::path& path, std::string_view body) {
  ::unlink(path.c_str());
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::unexpected("write new exe: " + core::last_os_error_text());
  for (std::size_t done = 0; done < body.size();) {
    const ssize_t wrote = ::write(file.fd, body.data() + done, body.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected("write new exe: " + core::last_os_error_text());
    if (wrote == 0) return std::unexpected(std::string("write new exe: failed to write whole buffer"));
    done += static_cast<std::size_t>(wrote);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(core::last_os_error_text());
  if (::fchmod(file.fd, 0755) != 0) return std::unexpected(core::last_os_error_text());
  if (::fsync(file.fd) != 0) return std::unexpected("write new exe: " + core::last_os_error_text());
  if (::close(file.release()) != 0) return std::unexpected("write new exe: " + core::last_os_error_text());
  return {};
}

void sync_dir(const fs::path& dir) {
  Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
}

std::expected<void, std::string> spawn_detached(const fs::path& program) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and the default SIGPIPE action,
  // whatever this thread had.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = program.native();
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return std::unexpected("spawn new exe: " + core::os_error_text(error));
  return {};
}

}  // namespace

ProcessHooks real_process_hooks() {
  return ProcessHooks{
      [] () -> std::expected<fs::path, std::string> {
        std::error_code ec;
        auto path = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::unexpected(core::os_error_text(ec));
        return path;
      },
      [] { std::_Exit(0); },
  };
}

std::expected<void, std::string> install_launcher_update(const LauncherUpdate& update, const ProcessHooks& hooks) {
  auto body = download_whole(update.url);
  if (!body) return std::unexpected(std::move(body).error());
  const std::string expected = unicode_lower(update.sha256);
  const std::string got = sha256_hex(*body);
  if (got != expected) return std::unexpected("sha256 mismatch: expected " + expected + " got " + got);

  auto named = hooks.current_exe();
  if (!named) return std::unexpected("current_exe: " + named.error());
  std::error_code ec;
  const fs::path exe = fs::canonical(*named, ec);
  if (ec) return std::unexpected("current_exe: " + core::os_error_text(ec));
  if (!exe.has_filename()) return std::unexpected(std::string("current_exe has no file name"));
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::unexpected(std::string("current_exe has no parent dir"));
  const fs::path dir = exe.parent_path();
  const std::string name = core::display_path(exe.filename());
  const fs::path old = dir / (name + ".old");
  const fs::path fresh = dir / ("." + name + ".new");

  ::unlink(old.c_str());
  // Keep the executable path filled throughout: the previous executable gets a
  // second name, and the new one replaces the path in one rename. Only where
  // hard links are unsupported is the old one moved away for the moment.
  bool moved = false;
  if (::link(exe.c_str(), old.c_str()) != 0) {
    if (::rename(exe.c_str(), old.c_str()) != 0)
      return std::unexpected("rename current → .old: " + core::last_os_error_text());
    moved = true;
  }
  auto installed = write_executable(fresh, *body);
  if (installed && ::rename(fresh.c_str(), exe.c_str()) != 0)
    installed = std::unexpected("write new exe: " + core::last_os_error_text());
  if (!installed) {
    ::unlink(fresh.c_str());
    if (moved)
      ::rename(old.c_str(), exe.c_str());
    else
      ::unlink(old.c_str());
    return std::unexpected(std::move(installed).error());
  }
  sync_dir(dir);

  if (auto started = spawn_detached(exe); !started) return started;
  hooks.exit_process();
  return {};
}

}  // namespace duskmere::downloads
