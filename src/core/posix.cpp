/*
 * Wraps system calls so that failures come back as texts instead of through errno. File opening
 * and status checks share the NUL test, and the two kind tests rest on path_status. make_dirs
 * works upwards from the wanted folder and creates parents only when they are missing.
 * spawn_detached prepares the child's folder, signals and arguments, starts it, and leaves the
 * waiting to a thread of its own.
 */
#include "duskmere/core/posix.hpp"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "duskmere/core/os_error.hpp"

extern char** environ;

namespace duskmere::core {

std::expected<Fd, std::string> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(last_os_error_text());
  return fd;
}

std::expected<struct stat, std::string> file_status(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(last_os_error_text());
  return info;
}

std::expected<struct stat, std::string> path_status(const std::filesystem::path& path) {
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error_text());
  return info;
}

namespace {

bool has_kind(const std::filesystem::path& path, mode_t kind) {
  const auto info = path_status(path);
  // S_IFMT masks out the permission bits, leaving the file type to compare; a failed status counts
  // as no match.
  return info && (info->st_mode & S_IFMT) == kind;
}

}  // namespace

bool names_regular_file(const std::filesystem::path& path) { return has_kind(path, S_IFREG); }
bool names_directory(const std::filesystem::path& path) { return has_kind(path, S_IFDIR); }

// With only /a present, /a/b/c first fails with ENOENT, the recursion makes /a/b, and the second
// mkdir makes c. An empty path succeeds, as there is nothing to create.
std::expected<void, std::string> make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  if (has_nul(dir)) return std::unexpected(std::string("path contains a NUL character"));
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  // Saved at once, because later calls may overwrite errno before the error is reported.
  int error = errno;
  // The root is its own parent, so `parent != dir` keeps the recursion from repeating itself
  // there.
  if (const auto parent = dir.parent_path(); error == ENOENT && !parent.empty() && parent != dir) {
    if (auto made = make_dirs(parent); !made) return made;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    error = errno;
  }
  // Another thread or process may have made it meanwhile.
  if (names_directory(dir)) return {};
  return std::unexpected(os_error_text(error));
}

std::expected<std::filesystem::path, std::string> current_exe() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return path;
}

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                                                const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  // The attributes already hold a copy of the empty set as the mask, so the same variable can now
  // serve as the list of signals to reset.
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // Without these flags posix_spawn ignores both signal sets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must not change or go away before the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number directly and need not set errno.
  if (rc != 0) return std::unexpected(os_error_text(rc));
  // Only this pid is waited for, so other children's statuses stay with their owners.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace duskmere::core
