/*
 * Maps a request path to a file body and its content type. The path is checked before the disk is
 * touched, then the extension decides the type, and the type decides whether placeholders are
 * filled in. A refused path or a file that can't be opened gives nullopt.
 */
#include "website.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace duskmere::standin {

namespace {

std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string token = "@" + name + "@";
    // Searching resumes after the inserted value, so a value containing its own token can't loop
    // forever.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

}  // namespace

std::string content_type_for(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

Website::Website(std::filesystem::path root, std::map<std::string, std::string> substitutions)
    : root_(std::move(root)), substitutions_(std::move(substitutions)) {}

std::optional<PageFile> Website::launcher_file(std::string_view relative) const {
  const std::filesystem::path wanted = relative.empty() ? std::filesystem::path("index.html") : std::filesystem::path(relative);
  // Only plain names below the folder: no "..", no absolute paths, no NUL.
  if (relative.find('\0') != std::string_view::npos || wanted.is_absolute()) return std::nullopt;
  for (const auto& part : wanted)
    if (part == ".." || part == ".") return std::nullopt;
  std::error_code ec;
  // An absolute right-hand side would replace root_ here, hence the check above.
  const auto path = root_ / wanted;
  // With ec, a filesystem error yields false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string type = content_type_for(path);
  // Other types, such as JSON and SVG, keep their bytes unchanged, even where they contain
  // "@API_HOST@".
  if (type.starts_with("text/")) body = substitute(std::move(body), substitutions_);
  return PageFile{std::move(body), type};
}

}  // namespace duskmere::standin
