#include "duskmere/frame/fs_scope.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include "duskmere/base/posix.hpp"

namespace duskmere::frame {

namespace fs = std::filesystem;

namespace {

// '*' matches within one path component, '**' across components.
bool path_glob(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.starts_with("**")) {
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (path_glob(pattern.substr(2), text.substr(i))) return true;
    return false;
  }
  if (pattern[0] == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (path_glob(pattern.substr(1), text.substr(i))) return true;
      if (i < text.size() && text[i] == '/') break;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] != '?' && pattern[0] != text[0]) return false;
  if (pattern[0] == '?' && text[0] == '/') return false;
  return path_glob(pattern.substr(1), text.substr(1));
}

bool any_glob(const std::vector<std::string>& globs, const std::string& path) {
  for (const auto& g : globs)
    if (path_glob(g, path)) return true;
  return false;
}

// The components of an absolute path as written, without empty ones and ".".
std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    if (!name.empty() && name != ".") out.push_back(name);
  }
  return out;
}

// ".." taken lexically; nothing when it climbs above the start.
std::optional<std::vector<std::string>> lexically_normal(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& name : parts) {
    if (name != "..") {
      out.push_back(name);
    } else if (out.empty()) {
      return std::nullopt;
    } else {
      out.pop_back();
    }
  }
  return out;
}

bool climbs_out(const std::vector<std::string>& parts) { return !lexically_normal(parts).has_value(); }

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::shared_ptr<const base::Fd> open_dir_path(const fs::path& dir) {
  auto fd = base::open_file(dir, O_PATH | O_DIRECTORY);
  return fd ? std::make_shared<const base::Fd>(std::move(*fd)) : nullptr;
}

std::optional<fs::path> real_path(const fs::path& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return fs::path(buffer);
}

constexpr std::uint64_t beneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
// Where no symbolic link may be followed: a picked file, the direct entries of
// a folder picked without recursion (a link would reach deeper), and paths of
// the table's globs (judged by their spelling alone).
constexpr std::uint64_t literal = beneath | RESOLVE_NO_SYMLINKS;

}  // namespace

std::expected<base::Fd, base::SysError> FsLocation::open_prefix(std::size_t count, int flags) const {
  auto fd = base::open_beneath(base_->get(), joined(components_, count), flags, resolve_);
  if (fd && scope_->denies(fd->get())) return std::unexpected(base::SysError{"openat2", EXDEV});
  return fd;
}

FsLocation FsLocation::child(std::string name) const {
  FsLocation out = *this;
  out.components_.push_back(std::move(name));
  return out;
}

FsScope::FsScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_globs_(std::move(allow)), deny_globs_(std::move(deny)), system_root_(open_dir_path("/")) {}

void FsScope::allow_file(const fs::path& path) { add(path, false, false); }

void FsScope::allow_folder(const fs::path& path, bool recursive) { add(path, true, recursive); }

void FsScope::add(const fs::path& path, bool folder, bool recursive) {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return;
  // A file from the save dialog may not exist yet: then its folder is resolved.
  std::optional<fs::path> real = real_path(path);
  if (!real && !folder && path.has_filename())
    if (auto dir = real_path(path.parent_path())) real = *dir / path.filename();
  if (!real) return;

  Entry entry;
  entry.recursive = recursive;
  if (folder) {
    entry.base = open_dir_path(*real);
  } else {
    entry.base = open_dir_path(real->parent_path());
    entry.file = real->filename().native();
  }
  if (!entry.base) return;
  // Under both spellings: as the dialog gave it and with links resolved.
  std::vector<std::vector<std::string>> prefixes;
  if (auto given = lexically_normal(components_of(path))) prefixes.push_back(std::move(*given));
  if (auto resolved = components_of(*real); prefixes.empty() || prefixes[0] != resolved)
    prefixes.push_back(std::move(resolved));
  std::lock_guard lock(mutex_);
  for (auto& prefix : prefixes) {
    entry.prefix = std::move(prefix);
    entries_.push_back(entry);
  }
}

std::optional<FsLocation> FsScope::locate(const fs::path& path) const {
  // The system reads a path only up to a NUL byte, so such a path would be
  // judged by one spelling and used by another.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  const std::vector<std::string> parts = components_of(path);
  const auto normal = lexically_normal(parts);
  if (!normal) return std::nullopt;
  if (!deny_globs_.empty() && any_glob(deny_globs_, "/" + joined(*normal, normal->size()))) return std::nullopt;

  FsLocation location;
  location.scope_ = this;
  if (!allow_globs_.empty() && system_root_ && any_glob(allow_globs_, "/" + joined(*normal, normal->size()))) {
    location.base_ = system_root_;
    location.components_ = *normal;
    location.resolve_ = literal;
    return location;
  }

  // A recursive pick first: it lets through links that the others refuse.
  std::lock_guard lock(mutex_);
  for (const bool recursive_pass : {true, false})
    for (const auto& entry : entries_) {
      if (entry.recursive != recursive_pass) continue;
      if (parts.size() < entry.prefix.size() || !std::equal(entry.prefix.begin(), entry.prefix.end(), parts.begin()))
        continue;
      std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(entry.prefix.size()), parts.end());
      location.base_ = entry.base;
      if (!entry.file.empty()) {
        if (!rest.empty()) continue;
        location.components_ = {entry.file};
        location.resolve_ = literal;
      } else if (entry.recursive) {
        // The kernel resolves "..", within the folder only.
        if (climbs_out(rest)) continue;
        location.components_ = std::move(rest);
        location.resolve_ = beneath;
      } else {
        auto direct = lexically_normal(rest);
        if (!direct || direct->size() > 1) continue;
        location.components_ = std::move(*direct);
        location.resolve_ = literal;
      }
      return location;
    }
  return std::nullopt;
}

bool FsScope::denies(int fd) const {
  if (deny_globs_.empty()) return false;
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  // What cannot be named cannot be shown not to be denied.
  if (n <= 0) return true;
  return any_glob(deny_globs_, std::string(target, static_cast<std::size_t>(n)));
}

}  // namespace duskmere::frame
