/*
 * Answers file requests made with JSON arguments, returning a JSON value or an error text. The
 * path goes through FsScope first, and the resulting location, not the path string, is what gets
 * opened. The checks on what was opened are made on the descriptor, so they hold for the very
 * object that is then used. Line reading spans several calls: open hands out an id, next takes it
 * back for one line at a time, and null marks the end and retires the id.
 */
#include "duskmere/frame/fs_operations.hpp"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "duskmere/base/os_error.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "duskmere/base/utf8.hpp"

namespace duskmere::frame {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The path argument and where it lies, or the answer.
struct Target {
  // Kept as the caller wrote it, for messages only; files are reached through location.
  std::string path;
  FsLocation location;
};

std::expected<Target, std::string> target(const FsScope& scope, const json& args) {
  const auto it = args.find("path");
  if (it == args.end() || !it->is_string()) return std::unexpected("missing required key path");
  std::string path = it->get<std::string>();
  auto location = scope.locate(fs::path(path));
  if (!location) return std::unexpected("forbidden path: " + path);
  return Target{std::move(path), std::move(*location)};
}

// The answer's text is built here, from the call's error.
std::string failure(const char* what, const std::string& path, const base::SysError& err) {
  return std::string("failed to ") + what + " " + base::utf8_lossy(path) + ": " + err.text();
}

// An open that failed: a path that would lead out of what was picked, or that
// the kernel cannot resolve beneath it, is refused like an unpicked one.
std::string open_failure(const char* what, const Target& t, const base::SysError& err) {
  if (err.code == EXDEV || err.code == ELOOP) return "forbidden path: " + t.path;
  return failure(what, t.path, err);
}

// Only regular files are read: opened without waiting (a FIFO would wait for
// a writer) and judged by the descriptor that is then read.
std::expected<std::string, std::string> read_regular(const Target& t) {
  auto fd = t.location.open(O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(open_failure("open file at path", t, fd.error()));
  const auto st = base::file_status(fd->get());
  if (!st) return std::unexpected(failure("read file at path", t.path, st.error()));
  // Opening a directory for reading succeeds, so the error that reading it would give is made up
  // here.
  if (S_ISDIR(st->st_mode)) return std::unexpected(failure("read file at path", t.path, {"open", EISDIR}));
  if (!S_ISREG(st->st_mode)) return std::unexpected("failed to read file at path " + base::utf8_lossy(t.path) +
                                                     ": not a regular file");
  // A file of exactly max_read_bytes still passes. The shift by 20 turns bytes into whole MiB for
  // the message.
  if (static_cast<std::uint64_t>(st->st_size) > max_read_bytes)
    return std::unexpected("failed to read file at path " + base::utf8_lossy(t.path) + ": file is larger than " +
                           std::to_string(max_read_bytes >> 20) + " MiB");
  auto data = base::read_all(fd->get(), static_cast<std::size_t>(st->st_size));
  if (!data) return std::unexpected(failure("read file at path", t.path, data.error()));
  return std::move(*data);
}

}  // namespace

FsResult fs_mkdir(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  const auto flag = args.find("recursive");
  // A missing or non-boolean "recursive" counts as false.
  const bool recursive = flag != args.end() && flag->is_boolean() && flag->get<bool>();
  const auto& names = t.location.components();
  // O_PATH yields a descriptor that only marks the place, which is enough for mkdirat and needs no
  // read permission on the folder.
  constexpr int dir_flags = O_PATH | O_DIRECTORY;

  if (!recursive) {
    // No components means the picked folder itself, which exists already. This check also keeps
    // names.size() - 1 from wrapping around and names.back() from touching an empty vector.
    if (names.empty()) return std::unexpected(failure("create directory", t.path, {"mkdirat", EEXIST}));
    auto parent = t.location.open_prefix(names.size() - 1, dir_flags);
    if (!parent) return std::unexpected(open_failure("create directory", t, parent.error()));
    // mkdirat never follows a link in the last name.
    if (auto made = base::make_dir_at(parent->get(), names.back().c_str(), 0777); !made)
      return std::unexpected(failure("create directory", t.path, made.error()));
    return nullptr;
  }
  // Each level is made inside the descriptor of the level above, which was
  // itself resolved beneath the picked folder.
  auto parent = t.location.open_prefix(0, dir_flags);
  if (!parent) return std::unexpected(open_failure("create directory", t, parent.error()));
  // For components a and b, the first round opens "a" and the second "a/b", creating whichever is
  // absent. Levels that exist already are no error, so repeating a recursive call succeeds where a
  // plain one reports EEXIST.
  for (std::size_t i = 1; i <= names.size(); ++i) {
    auto dir = t.location.open_prefix(i, dir_flags);
    if (!dir && dir.error().code == ENOENT) {
      // EEXIST means someone else created the name since the failed open. The open that follows
      // decides whether it is a directory that may be used.
      if (auto made = base::make_dir_at(parent->get(), names[i - 1].c_str(), 0777); !made && made.error().code != EEXIST)
        return std::unexpected(failure("create directory", t.path, made.error()));
      dir = t.location.open_prefix(i, dir_flags);
    }
    if (!dir) return std::unexpected(open_failure("create directory", t, dir.error()));
    parent = std::move(dir);
  }
  return nullptr;
}

FsResult fs_read_dir(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  auto fd = t.location.open(O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd) return std::unexpected(open_failure("read directory", t, fd.error()));
  auto dir = base::DirReader::open(std::move(*fd));
  if (!dir) return std::unexpected(failure("read directory", t.path, dir.error()));

  json entries = json::array();
  for (;;) {
    auto next = dir->next();
    // An error midway drops the entries gathered so far; a partial list is never returned.
    if (!next) return std::unexpected(failure("read directory", t.path, next.error()));
    if (!*next) break;
    const std::string& name = **next;
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool is_dir = false, is_file = false, is_link = false;
    // An entry that vanished after it was listed is still reported, with all three flags false.
    if (fstatat(dir->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      is_link = S_ISLNK(st.st_mode);
      // A link's kind is that of its target, when the pick lets it be reached.
      if (is_link) {
        auto target_fd = t.location.child(name).open(O_PATH);
        // A link that dangles or may not be followed gets mode 0, so it shows as a link that is
        // neither directory nor file.
        if (!target_fd || fstat(target_fd->get(), &st) != 0) st.st_mode = 0;
      }
      is_dir = S_ISDIR(st.st_mode);
      is_file = S_ISREG(st.st_mode);
    }
    entries.push_back({{"name", base::utf8_lossy(name)}, {"isDirectory", is_dir}, {"isFile", is_file},
                       {"isSymlink", is_link}});
  }
  return entries;
}

FsResult fs_read_file(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  const std::string data = DUSK_TRY(read_regular(t));
  // A JSON string cannot carry arbitrary bytes, hence base64, which makes four characters of every
  // three bytes. The result below copies the text before g_autofree releases it.
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  return json(std::string(text));
}

FsResult fs_read_text_file(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  const std::string data = DUSK_TRY(read_regular(t));
  return json(base::utf8_lossy(data));
}

FsResult fs_exists(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  auto fd = t.location.open(O_PATH);
  if (fd) return true;
  // Only a missing name, or a path running through something that is not a directory, means false.
  // A forbidden path or a lack of permission is an error, so the caller does not take it for
  // absence.
  if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) return false;
  return std::unexpected(open_failure("check path", t, fd.error()));
}

// State of one open file between calls. buffer holds bytes read but not yet handed out, and mutex
// lets one call at a time take a line.
struct FsLineReaders::Reader {
  std::mutex mutex;
  std::string path;
  base::Fd fd;
  std::string buffer;
  bool at_end = false;
};

namespace {
constexpr std::size_t max_line_readers = 32;
}

FsResult FsLineReaders::open(const FsScope& scope, const json& args) {
  const Target t = DUSK_TRY(target(scope, args));
  auto fd = t.location.open(O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(open_failure("open file at path", t, fd.error()));
  const auto st = base::file_status(fd->get());
  if (!st) return std::unexpected(failure("open file at path", t.path, st.error()));
  if (!S_ISREG(st->st_mode))
    return std::unexpected(S_ISDIR(st->st_mode) ? failure("open file at path", t.path, {"open", EISDIR})
                                               : "failed to open file at path " + base::utf8_lossy(t.path) +
                                                     ": not a regular file");
  auto reader = std::make_shared<Reader>();
  reader->path = t.path;
  reader->fd = std::move(*fd);
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  open_.emplace(id, std::move(reader));
  // Dropping a reader here closes its file unless a next call is using it: that call holds its own
  // shared_ptr and can finish its line.
  if (open_.size() > max_line_readers) open_.erase(open_.begin());
  return id;
}

FsResult FsLineReaders::next(const json& args) {
  const auto rid = args.find("rid");
  std::shared_ptr<Reader> reader;
  std::uint64_t id = 0;
  {
    // The map lock covers the lookup alone, so a slow read on one file does not hold up the other
    // readers.
    std::lock_guard lock(mutex_);
    if (rid != args.end() && rid->is_number_unsigned()) {
      id = rid->get<std::uint64_t>();
      if (const auto it = open_.find(id); it != open_.end()) reader = it->second;
    }
  }
  if (!reader) return std::unexpected("invalid line reader");

  std::lock_guard lock(reader->mutex);
  // Bytes before scanned are known to hold no newline, so a long line is not searched again from
  // its start after each chunk.
  std::size_t scanned = 0;
  for (;;) {
    // With "ab\r\ncd" in the buffer, nl is 3, the answer is "ab" and "cd" stays for the next call.
    // An empty line gives "", distinct from the null at the end.
    if (const auto nl = reader->buffer.find('\n', scanned); nl != std::string::npos) {
      std::string line = reader->buffer.substr(0, nl);
      reader->buffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return json(base::utf8_lossy(line));
    }
    scanned = reader->buffer.size();
    if (reader->at_end) break;
    char chunk[64 * 1024];
    const auto n = base::read_some(reader->fd.get(), chunk);
    if (!n) return std::unexpected(failure("read file at path", reader->path, n.error()));
    if (*n == 0) reader->at_end = true;
    reader->buffer.append(chunk, *n);
  }
  // A last line without a newline is still returned. The call after it finds the buffer empty and
  // at_end set, and so reports the end.
  if (!reader->buffer.empty()) {
    std::string line = std::move(reader->buffer);
    reader->buffer.clear();
    if (line.back() == '\r') line.pop_back();
    return json(base::utf8_lossy(line));
  }
  // The reader's mutex is still held here, so the order is reader first, then map; code that holds
  // the map lock must not wait for a reader. The local shared_ptr outlives both locks, so erasing
  // the entry does not destroy a locked mutex.
  std::lock_guard map_lock(mutex_);
  open_.erase(id);
  return nullptr;
}

}  // namespace duskmere::frame
