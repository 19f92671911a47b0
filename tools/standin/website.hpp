// The product website's part: the launcher page from a folder on disk (read
// at every request, so edits show at the next start), with the page's host
// placeholders filled in.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace duskmere::standin {

struct PageFile {
  std::string body;
  std::string content_type;
};

class Website {
 public:
  // `substitutions` maps placeholder names ("API_HOST") to values.
  Website(std::filesystem::path root, std::map<std::string, std::string> substitutions);

  // `relative` is the request path under "/launcher/" ("" for the page itself).
  std::optional<PageFile> launcher_file(std::string_view relative) const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::string> substitutions_;
};

std::string content_type_for(const std::filesystem::path& path);

}  // namespace duskmere::standin
