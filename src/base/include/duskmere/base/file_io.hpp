// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "duskmere/base/posix.hpp"

namespace duskmere::base {

// A regular file (links followed) opened for reading, or the system error. Anything else is refused without waiting for it: a folder with
// EISDIR's text, a FIFO, socket or device with EINVAL's; a path with a NUL is
// EINVAL. `size` receives the file's length.
std::expected<Fd, SysError> open_regular_file(const std::filesystem::path& path, std::size_t* size = nullptr);

// The bytes of the file open_regular_file opens.
std::expected<std::string, SysError> read_whole_file(const std::filesystem::path& path);

// A new file that will replace `target` whole: written through `fd()`, it
// takes the target's place in one rename at `commit()`, so a crash or a full
// disk leaves either the old content or the new, never a mix. Where the file
// system allows it the file has no name until then (O_TMPFILE), so a killed
// process leaves nothing behind; elsewhere it is ".<target name>.XXXXXX",
// and such names left by a killed writer are removed by the next one.
class PendingFile {
 public:
  // The file gets `mode` (before the umask) from the start.
  static std::expected<PendingFile, SysError> create(const std::filesystem::path& target, mode_t mode);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  int fd() const { return file_.get(); }
  // Flushes the file to disk, then renames it over the target.
  std::expected<void, SysError> commit();

 private:
  PendingFile() = default;
  std::expected<void, SysError> give_name();

  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty while the file has no name
  Fd folder_;                   // locked against other writers of the folder's pending files
  Fd file_;
};

// PendingFile with `bytes`, its mode set to `mode` exactly.
std::expected<void, SysError> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace duskmere::base
