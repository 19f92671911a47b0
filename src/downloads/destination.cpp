/*
 * Turns a manifest entry's path into a place below the root folder, or refuses it with a message
 * that quotes the path. The check works on the text alone, and prepare_destination runs it before
 * creating folders, so a refused path leaves nothing on disk.
 */
#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/base/utf8.hpp"
#include "duskmere/downloads/download.hpp"

namespace duskmere::downloads {
namespace {

// A NUL becomes the two characters \0, so it stays visible in the message.
std::string shown(const std::string& entry_path) {
  std::string text;
  for (char c : entry_path) {
    if (c == '\0')
      text += "\\0";
    else
      text += c;
  }
  return base::utf8_lossy(text);
}

}  // namespace

std::expected<std::filesystem::path, std::string> destination_of(const std::filesystem::path& root,
                                                                  const std::string& entry_path) {
  // A NUL would end the name at the system call, naming another file than the text.
  if (entry_path.find('\0') != std::string::npos)
    return std::unexpected("entry path contains a NUL character: " + shown(entry_path));
  // Joining an absolute path with operator/ would discard the root.
  if (entry_path.starts_with('/')) return std::unexpected("entry path is absolute: " + shown(entry_path));
  bool names_something = false;
  std::size_t start = 0;
  // For "a/b" the parts are [0,1) and [2,3). At the last one min turns npos into the size, so
  // start becomes 4 and the loop ends.
  while (start <= entry_path.size()) {
    const std::size_t end = std::min(entry_path.find('/', start), entry_path.size());
    const std::string_view part(entry_path.data() + start, end - start);
    // Whole parts are compared: "a..b" passes, "a/../b" does not.
    if (part == "..") return std::unexpected("entry path leaves the client folder: " + shown(entry_path));
    if (!part.empty() && part != ".") names_something = true;
    start = end + 1;
  }
  if (!names_something) return std::unexpected("entry path names no file: \"" + shown(entry_path) + "\"");
  return root / entry_path;
}

std::expected<std::filesystem::path, std::string> prepare_destination(const std::filesystem::path& root,
                                                                       const std::string& entry_path) {
  auto destination = DUSK_TRY(destination_of(root, entry_path));
  const auto parent = destination.parent_path();
  DUSK_TRY(base::with_context("mkdir " + base::display_path(parent) + ": ", base::make_dirs(parent)));
  return destination;
}

}  // namespace duskmere::downloads
