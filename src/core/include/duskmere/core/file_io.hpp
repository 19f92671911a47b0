// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace duskmere::core {

// The file's bytes, or the system error text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames
// it over `path`, so a crash or full disk leaves either the old content or the
// new, never a mix. The new file gets `mode`. Error: the system error text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace duskmere::core
