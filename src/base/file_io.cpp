#include "duskmere/base/file_io.hpp"

#include <cerrno>
#include <memory>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "duskmere/base/try.hpp"

namespace duskmere::base {

namespace {

constexpr std::string_view name_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t name_tail = 6;

std::string temp_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

bool is_temp_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + name_tail) return false;
  return name.substr(prefix.size()).find_first_not_of(name_letters) == std::string_view::npos;
}

std::string random_tail() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string tail(name_tail, 'x');
  for (char& c : tail) c = name_letters[generator() % name_letters.size()];
  return tail;
}

// Removes the pending files that a killed writer left beside `target`; the
// folder lock is held, so none of them belongs to a live writer.
void remove_stale_temps(int folder, const std::filesystem::path& target) {
  const int listing = ::dup(folder);
  if (listing < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
  if (!dir) {
    ::close(listing);
    return;
  }
  const std::string prefix = temp_prefix(target);
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat info {};
    if (is_temp_name(entry->d_name, prefix) && ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      ::unlinkat(folder, entry->d_name, 0);
  }
}

// An unnamed file can only be named through /proc/self/fd.
bool can_name_unnamed_files() { return ::access("/proc/self/fd", X_OK) == 0; }

}  // namespace

std::expected<Fd, SysError> open_regular_file(const std::filesystem::path& path, std::size_t* size) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  Fd fd = DUSK_TRY(open_file(path, O_RDONLY | O_NONBLOCK));
  const struct stat info = DUSK_TRY(file_status(fd.get()));
  if (S_ISDIR(info.st_mode)) return std::unexpected(SysError{"open", EISDIR});
  if (!S_ISREG(info.st_mode)) return std::unexpected(SysError{"open", EINVAL});
  if (size) *size = static_cast<std::size_t>(info.st_size);
  return fd;
}

std::expected<std::string, SysError> read_whole_file(const std::filesystem::path& path) {
  std::size_t size = 0;
  const Fd fd = DUSK_TRY(open_regular_file(path, &size));
  return read_all(fd.get(), size);
}

std::expected<PendingFile, SysError> PendingFile::create(const std::filesystem::path& target, mode_t mode) {
  if (has_nul(target)) return std::unexpected(SysError{"open", EINVAL});
  PendingFile pending;
  pending.target_ = target;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (auto listable = open_file(folder, O_RDONLY | O_DIRECTORY)) {
    pending.folder_ = std::move(*listable);
    // Serialises the writers of this folder's pending files, across processes
    // too; a file system without locks only loses the clean-up's guard.
    while (::flock(pending.folder_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    remove_stale_temps(pending.folder_.get(), target);
  } else {
    // A folder that may be written but not listed: no clean-up, the rest works.
    pending.folder_ = DUSK_TRY(open_file(folder, O_PATH | O_DIRECTORY));
  }

  if (can_name_unnamed_files()) {
    pending.file_.reset(::openat(pending.folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (pending.file_) return pending;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(SysError::last("openat"));
  }
  for (;;) {
    const std::string name = temp_prefix(target) + random_tail();
    pending.file_.reset(::openat(pending.folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (pending.file_) {
      pending.temp_ = folder / name;
      return pending;
    }
    if (errno != EEXIST) return std::unexpected(SysError::last("openat"));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      folder_(std::move(other.folder_)),
      file_(std::move(other.file_)) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::expected<void, SysError> PendingFile::give_name() {
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  for (;;) {
    const std::string name = temp_prefix(target_) + random_tail();
    if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = (target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".")) / name;
      return {};
    }
    if (errno != EEXIST) return std::unexpected(SysError::last("linkat"));
  }
}

std::expected<void, SysError> PendingFile::commit() {
  if (::fsync(file_.get()) != 0) return std::unexpected(SysError::last("fsync"));
  if (temp_.empty()) DUSK_TRY(give_name());
  DUSK_TRY(file_.close());
  DUSK_TRY(rename_file(temp_, target_));
  temp_.clear();
  // Make the rename itself durable; the new content is already safe, so a
  // failure here is not reported.
  ::fsync(folder_.get());
  return {};
}

std::expected<void, SysError> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto pending = DUSK_TRY(PendingFile::create(path, mode));
  DUSK_TRY(change_mode(pending.fd(), mode));
  DUSK_TRY(write_all(pending.fd(), bytes));
  return pending.commit();
}

}  // namespace duskmere::base
