#include "duskmere/base/posix.hpp"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <linux/openat2.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace duskmere::base {

std::expected<Fd, SysError> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  if (has_nul(path)) return std::unexpected(SysError{"open", EINVAL});
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(SysError::last("open"));
  return fd;
}

std::expected<Fd, SysError> open_beneath(int dir, const std::string& path, int flags, std::uint64_t resolve) {
  open_how how{};
  // openat2 refuses O_PATH with flags that it would ignore.
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY));
  how.resolve = resolve;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    if (errno != EAGAIN && errno != EINTR) return std::unexpected(SysError::last("openat2"));
  }
  return std::unexpected(SysError{"openat2", EAGAIN});
}

std::expected<struct stat, SysError> file_status(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(SysError::last("fstat"));
  return info;
}

std::expected<struct stat, SysError> path_status(const std::filesystem::path& path) {
  if (has_nul(path)) return std::unexpected(SysError{"stat", EINVAL});
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(SysError::last("stat"));
  return info;
}

namespace {

bool has_kind(const std::filesystem::path& path, mode_t kind) {
  const auto info = path_status(path);
  return info && (info->st_mode & S_IFMT) == kind;
}

}  // namespace

bool names_regular_file(const std::filesystem::path& path) { return has_kind(path, S_IFREG); }
bool names_directory(const std::filesystem::path& path) { return has_kind(path, S_IFDIR); }

std::expected<void, SysError> make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  if (has_nul(dir)) return std::unexpected(SysError{"mkdir", EINVAL, "path contains a NUL character"});
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int error = errno;
  if (const auto parent = dir.parent_path(); error == ENOENT && !parent.empty() && parent != dir) {
    if (auto made = make_dirs(parent); !made) return made;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    error = errno;
  }
  // Another thread or process may have made it meanwhile.
  if (names_directory(dir)) return {};
  return std::unexpected(SysError{"mkdir", error});
}

std::expected<void, SysError> make_dir_at(int dir, const char* name, mode_t mode) {
  if (::mkdirat(dir, name, mode) != 0) return std::unexpected(SysError::last("mkdirat"));
  return {};
}

std::expected<void, SysError> change_mode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return std::unexpected(SysError::last("fchmod"));
  return {};
}

std::expected<void, SysError> link_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(SysError::last("link"));
  return {};
}

std::expected<void, SysError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(SysError::last("rename"));
  return {};
}

std::expected<DirReader, SysError> DirReader::open(Fd folder) {
  DIR* dir = ::fdopendir(folder.get());
  if (!dir) return std::unexpected(SysError::last("fdopendir"));
  folder.release();
  return DirReader(dir);
}

std::expected<std::optional<std::string>, SysError> DirReader::next() {
  errno = 0;
  const dirent* entry = ::readdir(dir_.get());
  if (entry) return std::string(entry->d_name);
  if (errno != 0) return std::unexpected(SysError::last("readdir"));
  return std::nullopt;
}

int DirReader::fd() const { return ::dirfd(dir_.get()); }

std::expected<std::filesystem::path, SysError> current_exe() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(SysError::last("readlink"));
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<void, SysError> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                                                const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(SysError{"posix_spawn", rc});
  // Only this pid is waited for, so other children's statuses stay with their owners.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace duskmere::base
