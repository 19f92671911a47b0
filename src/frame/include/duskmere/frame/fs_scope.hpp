// Paths that the file-system facility admits: the table's allow and deny lists
// plus what the player picked in a dialog or dropped onto the window.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace duskmere::frame {

class FsScope {
 public:
  // Glob lists of the table's file-system facility scope ('*' within a name,
  // '**' across folders).
  FsScope(std::vector<std::string> allow, std::vector<std::string> deny);

  // A picked or dropped file, or a folder: its direct entries, or everything
  // below it when `recursive`.
  void allow_file(const std::filesystem::path& path);
  void allow_folder(const std::filesystem::path& path, bool recursive);

  // Absolute paths only; "..", "." and symbolic links are resolved first, so
  // no spelling of a path reaches outside what was admitted.
  bool admits(const std::filesystem::path& path) const { return admitted(path).has_value(); }
  // The resolved path when admitted: operations use it, so the path judged is
  // the path touched.
  std::optional<std::filesystem::path> admitted(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::filesystem::path path;
    bool folder = false;
    bool recursive = false;
  };
  std::vector<std::string> allow_globs_, deny_globs_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace duskmere::frame
