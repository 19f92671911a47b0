// The file-system facility's operations. Each reads its arguments, opens the
// admitted path beneath its picked folder and answers with the JSON value the
// page gets, or the error text. They wait on the file system, so the frame
// runs them off the GTK thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "duskmere/frame/fs_scope.hpp"

namespace duskmere::frame {

using FsResult = std::expected<nlohmann::json, std::string>;

// Larger files are refused by readFile and readTextFile: their answer would
// hold the window's thread while WebKit takes it in.
inline constexpr std::uint64_t max_read_bytes = 32 * 1024 * 1024;

// {path, recursive?}: null.
FsResult fs_mkdir(const FsScope& scope, const nlohmann::json& args);
// {path}: [{name, isDirectory, isFile, isSymlink}] in the folder's order.
FsResult fs_read_dir(const FsScope& scope, const nlohmann::json& args);
// {path}: the bytes as one base64 text (a JSON array of numbers would take
// tens of bytes of memory per byte on both sides of the bridge).
FsResult fs_read_file(const FsScope& scope, const nlohmann::json& args);
// {path}: the text, invalid UTF-8 as U+FFFD.
FsResult fs_read_text_file(const FsScope& scope, const nlohmann::json& args);
// {path}: whether it exists; a path that cannot be resolved is refused.
FsResult fs_exists(const FsScope& scope, const nlohmann::json& args);

// Line readers, by the id handed to the page. A page that stops reading early
// never closes its reader, so the oldest ones are closed past a bound.
class FsLineReaders {
 public:
  // {path}: the new reader's id.
  FsResult open(const FsScope& scope, const nlohmann::json& args);
  // {rid}: the next line without its line ending, or null at the end (the
  // reader then closes).
  FsResult next(const nlohmann::json& args);

 private:
  struct Reader;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Reader>> open_;
  std::uint64_t next_id_ = 1;
};

}  // namespace duskmere::frame
