#include "duskmere/core/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "duskmere/core/os_error.hpp"

namespace duskmere::core {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred write may surface here.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  if (has_nul(dir)) return std::unexpected(os_error_text(EINVAL));
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT && dir.parent_path() != dir) {
    if (auto parent = make_dirs(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    error = errno;
  }
  // Another thread or process may have made it meanwhile.
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(os_error_text(error));
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error_text());
  std::string bytes;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error_text());

  const auto fail = [&temp] {
    std::string text = last_os_error_text();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || fd.close() != 0)
    return fail();
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail();

  // Make the rename itself durable; the new content is already safe, so a
  // failure here is not reported.
  if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace duskmere::core
