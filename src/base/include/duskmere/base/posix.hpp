// The system calls the launcher makes, each in one place (with fd.hpp, the
// descriptor owner and the whole-read and whole-write loops): opening,
// status, folder creation, the executable's own path, and starting a
// detached child. Every error is a value that keeps the call and its errno
// (SysError); its text is "<strerror> (os error N)".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "duskmere/base/fd.hpp"
#include "duskmere/base/os_error.hpp"

namespace duskmere::base {

// The system stops reading a path at a NUL, so such a text names no file.
inline bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// open(2) with O_CLOEXEC added; a path with a NUL is EINVAL.
std::expected<Fd, SysError> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// openat2(2) of `path` relative to the folder `dir` with the RESOLVE_* flags
// `resolve` and O_CLOEXEC added, retried while the kernel asks for it (EAGAIN:
// a rename elsewhere raced a ".."; EINTR).
std::expected<Fd, SysError> open_beneath(int dir, const std::string& path, int flags, std::uint64_t resolve);

// fstat(2).
std::expected<struct stat, SysError> file_status(int fd);

// stat(2), links followed; a path with a NUL is EINVAL.
std::expected<struct stat, SysError> path_status(const std::filesystem::path& path);

// By path_status; false for what cannot be examined.
bool names_regular_file(const std::filesystem::path& path);
bool names_directory(const std::filesystem::path& path);

// Creates `dir` and its missing parents (0777 before the umask); an existing
// folder is fine. Error: the mkdir that failed; a path holding a NUL is EINVAL
// with the text "path contains a NUL character".
std::expected<void, SysError> make_dirs(const std::filesystem::path& dir);

// mkdirat(2) of `name` in the folder `dir`; never follows a link in `name`.
std::expected<void, SysError> make_dir_at(int dir, const char* name, mode_t mode);

// fchmod(2).
std::expected<void, SysError> change_mode(int fd, mode_t mode);

// link(2), rename(2).
std::expected<void, SysError> link_file(const std::filesystem::path& from, const std::filesystem::path& to);
std::expected<void, SysError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The entries of an open folder (fdopendir(3), readdir(3)), "." and ".."
// included.
class DirReader {
 public:
  // Takes the descriptor over; it is closed with the reader.
  static std::expected<DirReader, SysError> open(Fd folder);

  // The next entry's name, or nothing at the end.
  std::expected<std::optional<std::string>, SysError> next();
  // The folder's descriptor, for calls relative to it.
  int fd() const;

 private:
  struct Close {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  explicit DirReader(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Close> dir_;
};

// The running executable as the system names it (/proc/self/exe).
std::expected<std::filesystem::path, SysError> current_exe();

// Starts `program` with `arguments` (argv[0] is the program) in `folder` (""
// keeps the working directory), with the environment and standard streams
// inherited, no blocked signals and SIGPIPE at its default action, whatever
// the calling thread had. Not waited for: a thread collects its exit status,
// so it leaves no zombie.
std::expected<void, SysError> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                                                const std::string& folder = "");

}  // namespace duskmere::base
