#include <cerrno>
#include <sys/stat.h>

#include "duskmere/core/os_error.hpp"
#include "duskmere/core/utf8.hpp"
#include "duskmere/downloads/download.hpp"

namespace duskmere::downloads {
namespace {

std::string shown(const std::string& entry_path) {
  std::string text;
  for (char c : entry_path) {
    if (c == '\0')
      text += "\\0";
    else
      text += c;
  }
  return core::utf8_lossy(text);
}

}  // namespace

std::expected<std::filesystem::path, std::string> destination_of(const std::filesystem::path& root,
                                                                  const std::string& entry_path) {
  // A NUL would end the name at the system call, naming another file than the text.
  if (entry_path.find('\0') != std::string::npos)
    return std::unexpected("entry path contains a NUL character: " + shown(entry_path));
  if (entry_path.starts_with('/')) return std::unexpected("entry path is absolute: " + shown(entry_path));
  bool names_something = false;
  std::size_t start = 0;
  while (start <= entry_path.size()) {
    const std::size_t end = std::min(entry_path.find('/', start), entry_path.size());
    const std::string_view part(entry_path.data() + start, end - start);
    if (part == "..") return std::unexpected("entry path leaves the client folder: " + shown(entry_path));
    if (!part.empty() && part != ".") names_something = true;
    start = end + 1;
  }
  if (!names_something) return std::unexpected("entry path names no file: \"" + shown(entry_path) + "\"");
  return root / entry_path;
}

std::expected<void, std::string> make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // The system would stop at the NUL, naming another folder than the text.
  if (dir.native().find('\0') != std::string::npos) return std::unexpected(std::string("path contains a NUL character"));
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    const auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      if (auto made = make_dirs(parent); !made) return made;
      if (::mkdir(dir.c_str(), 0777) == 0) return {};
      error = errno;
    }
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return std::unexpected(core::os_error_text(error));
}

std::expected<std::filesystem::path, std::string> prepare_destination(const std::filesystem::path& root,
                                                                       const std::string& entry_path) {
  auto destination = destination_of(root, entry_path);
  if (!destination) return destination;
  const auto parent = destination->parent_path();
  if (!parent.empty()) {
    if (auto made = make_dirs(parent); !made)
      return std::unexpected("mkdir " + core::display_path(parent) + ": " + made.error());
  }
  return destination;
}

}  // namespace duskmere::downloads
