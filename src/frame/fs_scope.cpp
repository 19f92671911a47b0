#include "duskmere/frame/fs_scope.hpp"

namespace duskmere::frame {

namespace fs = std::filesystem;

namespace {

// Lexically normal, with symbolic links of the existing part resolved.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) out = path;
  return out.lexically_normal();
}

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

}  // namespace

FsScope::FsScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_globs_(std::move(allow)), deny_globs_(std::move(deny)) {}

void FsScope::allow_file(const fs::path& path) {
  std::lock_guard lock(mutex_);
  entries_.push_back({resolved(path), false, false});
}

void FsScope::allow_folder(const fs::path& path, bool recursive) {
  std::lock_guard lock(mutex_);
  entries_.push_back({resolved(path), true, recursive});
}

std::optional<fs::path> FsScope::admitted(const fs::path& path) const {
  // The system reads a path only up to a NUL byte, so such a path would be
  // judged by one spelling and used by another.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  fs::path target = resolved(path);
  const std::string text = target.string();
  if (any_glob(deny_globs_, text)) return std::nullopt;
  if (any_glob(allow_globs_, text)) return target;

  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (target == entry.path) return target;
    if (!entry.folder) continue;
    const fs::path rel = target.lexically_relative(entry.path);
    if (rel.empty() || *rel.begin() == "..") continue;
    if (entry.recursive || std::distance(rel.begin(), rel.end()) == 1) return target;
  }
  return std::nullopt;
}

}  // namespace duskmere::frame
