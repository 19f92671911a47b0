// The system calls the launcher makes, each in one place (with fd.hpp, the
// descriptor owner and the whole-read and whole-write loops): opening,
// status, folder creation, the executable's own path, and starting a
// detached child. Every error is a value: the system's text,
// "<strerror> (os error N)".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "duskmere/core/fd.hpp"

namespace duskmere::core {

// The system stops reading a path at a NUL, so such a text names no file.
inline bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// open(2) with O_CLOEXEC added; a path with a NUL is EINVAL.
std::expected<Fd, std::string> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// fstat(2).
std::expected<struct stat, std::string> file_status(int fd);

// stat(2), links followed; a path with a NUL is EINVAL.
std::expected<struct stat, std::string> path_status(const std::filesystem::path& path);

// By path_status; false for what cannot be examined.
bool names_regular_file(const std::filesystem::path& path);
bool names_directory(const std::filesystem::path& path);

// Creates `dir` and its missing parents (0777 before the umask); an existing
// folder is fine. Error: the text of the mkdir that failed; a path holding a
// NUL is "path contains a NUL character".
std::expected<void, std::string> make_dirs(const std::filesystem::path& dir);

// The running executable as the system names it (/proc/self/exe).
std::expected<std::filesystem::path, std::string> current_exe();

// Starts `program` with `arguments` (argv[0] is the program) in `folder` (""
// keeps the working directory), with the environment and standard streams
// inherited, no blocked signals and SIGPIPE at its default action, whatever
// the calling thread had. Not waited for: a thread collects its exit status,
// so it leaves no zombie.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                                                const std::string& folder = "");

}  // namespace duskmere::core
