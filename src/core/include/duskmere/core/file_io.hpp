// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace duskmere::core {

// The system stops reading a path at a NUL, so such a text names no file.
inline bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Creates `dir` and its missing parents (0777 before the umask); an existing
// folder is fine. Error: the system error text of the mkdir that failed.
std::expected<void, std::string> make_dirs(const std::filesystem::path& dir);

// The file's bytes, or the system error text (EINVAL's for a path with a NUL).
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames
// it over `path`, so a crash or full disk leaves either the old content or the
// new, never a mix. The new file gets `mode`. Error: the system error text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace duskmere::core
