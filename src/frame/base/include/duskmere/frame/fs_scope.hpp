// Paths that the file-system facility admits: the table's allow and deny lists
// plus what the player picked in a dialog or dropped onto the window.
//
// A pick is held as a descriptor of the picked folder (or of a picked file's
// folder), taken when it is picked. A page's path is matched against the
// picked paths by its spelling, and the rest of it is resolved by the kernel
// beneath that descriptor (openat2 with RESOLVE_BENEATH), so the check and the
// use are one step: no "..", symbolic link or swap between check and use leads
// out, and a path that cannot be resolved is refused, not guessed at.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "duskmere/base/fd.hpp"
#include "duskmere/base/os_error.hpp"

namespace duskmere::frame {

class FsScope;

// An admitted path: a directory descriptor and the rest of the path beneath it.
class FsLocation {
 public:
  // Opens the first `count` components (all of them by default) beneath the
  // base. Error: the system's, EXDEV or ELOOP where resolving would leave the
  // admitted folder or meets a link the pick does not let through.
  std::expected<base::Fd, base::SysError> open(int flags) const { return open_prefix(components_.size(), flags); }
  std::expected<base::Fd, base::SysError> open_prefix(std::size_t count, int flags) const;

  // The path's components beneath the base (none for the base itself). The
  // last one is the name that an operation creates.
  const std::vector<std::string>& components() const { return components_; }
  // The same admission for a name inside this path.
  FsLocation child(std::string name) const;

 private:
  friend class FsScope;
  std::shared_ptr<const base::Fd> base_;
  std::vector<std::string> components_;
  std::uint64_t resolve_ = 0;
  const FsScope* scope_ = nullptr;
};

class FsScope {
 public:
  // Glob lists of the table's file-system facility scope ('*' within a name,
  // '**' across folders).
  FsScope(std::vector<std::string> allow, std::vector<std::string> deny);

  // A picked or dropped file, or a folder: its direct entries, or everything
  // below it when `recursive`. A path that cannot be opened now admits nothing.
  void allow_file(const std::filesystem::path& path);
  void allow_folder(const std::filesystem::path& path, bool recursive);

  // Absolute paths only, without a NUL. Judges the spelling; the kernel
  // judges the rest when the location is opened.
  std::optional<FsLocation> locate(const std::filesystem::path& path) const;
  bool admits(const std::filesystem::path& path) const { return locate(path).has_value(); }

  // Whether the deny list refuses what an open descriptor refers to.
  bool denies(int fd) const;

 private:
  struct Entry {
    std::vector<std::string> prefix;  // components of the picked path
    std::shared_ptr<const base::Fd> base;
    std::string file;  // a picked file's name in `base`; empty for a folder
    bool recursive = false;
  };
  void add(const std::filesystem::path& path, bool folder, bool recursive);

  std::vector<std::string> allow_globs_, deny_globs_;
  std::shared_ptr<const base::Fd> system_root_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace duskmere::frame
