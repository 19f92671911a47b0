#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "duskmere/core/os_error.hpp"
#include "duskmere/core/utf8.hpp"
#include "frame_state.hpp"

namespace duskmere::frame {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Open line readers, by the id handed to the page. A page that stops reading
// early never closes its reader, so the oldest ones are closed past a bound.
constexpr std::size_t max_line_readers = 32;
struct LineReaders {
  std::map<std::uint64_t, std::unique_ptr<std::ifstream>> open;
  std::uint64_t next = 1;
};

LineReaders& readers() {
  static LineReaders r;
  return r;
}

// The admitted path argument, or the answer has already been given.
std::optional<fs::path> admitted_path(State& s, const json& args, const Reply& reply) {
  const auto it = args.find("path");
  if (it == args.end() || !it->is_string()) {
    reply->reject_message("missing required key path");
    return std::nullopt;
  }
  auto path = s.fs_scope->admitted(fs::path(it->get<std::string>()));
  if (!path) reply->reject_message("forbidden path: " + it->get<std::string>());
  return path;
}

std::string failure(const char* what, const fs::path& path, int err) {
  return std::string("failed to ") + what + " " + core::display_path(path) + ": " + core::os_error_text(err);
}

std::optional<std::string> read_whole(const fs::path& path, const Reply& reply) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reply->reject_message(failure("open file at path", path, errno));
    return std::nullopt;
  }
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) {
    reply->reject_message(failure("read file at path", path, errno));
    return std::nullopt;
  }
  return std::move(data).str();
}

void op_mkdir(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  const auto recursive = args.find("recursive");
  std::error_code ec;
  if (recursive != args.end() && recursive->is_boolean() && recursive->get<bool>())
    fs::create_directories(*path, ec);
  else if (!fs::create_directory(*path, ec) && !ec)
    ec = std::make_error_code(std::errc::file_exists);
  if (ec) return reply->reject_message(failure("create directory", *path, ec.value()));
  resolve_json(reply, nullptr);
}

void op_read_dir(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  std::error_code ec;
  json entries = json::array();
  for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const bool is_link = it->is_symlink(type_ec);
    entries.push_back({{"name", core::display_path(it->path().filename())},
                       {"isDirectory", it->is_directory(type_ec)},
                       {"isFile", it->is_regular_file(type_ec)},
                       {"isSymlink", is_link}});
  }
  if (ec) return reply->reject_message(failure("read directory", *path, ec.value()));
  resolve_json(reply, entries);
}

void op_read_file(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  auto data = read_whole(*path, reply);
  if (!data) return;
  json bytes = json::array();
  for (unsigned char c : *data) bytes.push_back(c);
  resolve_json(reply, bytes);
}

void op_read_text_file(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  auto data = read_whole(*path, reply);
  if (data) resolve_json(reply, core::utf8_lossy(*data));
}

void op_read_lines(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  auto in = std::make_unique<std::ifstream>(*path, std::ios::binary);
  if (!*in) return reply->reject_message(failure("open file at path", *path, errno));
  auto& r = readers();
  const std::uint64_t id = r.next++;
  r.open.emplace(id, std::move(in));
  if (r.open.size() > max_line_readers) r.open.erase(r.open.begin());
  resolve_json(reply, id);
}

// The next line without its line ending, or null at the end (the reader closes).
void op_read_lines_next(State&, const json& args, const Reply& reply) {
  const auto rid = args.find("rid");
  auto& r = readers();
  const auto reader = rid != args.end() && rid->is_number_unsigned() ? r.open.find(rid->get<std::uint64_t>())
                                                                     : r.open.end();
  if (reader == r.open.end()) return reply->reject_message("invalid line reader");
  std::string line;
  if (!std::getline(*reader->second, line)) {
    r.open.erase(reader);
    return resolve_json(reply, nullptr);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  resolve_json(reply, core::utf8_lossy(line));
}

void op_exists(State& s, const json& args, const Reply& reply) {
  auto path = admitted_path(s, args, reply);
  if (!path) return;
  std::error_code ec;
  resolve_json(reply, fs::exists(*path, ec));
}

}  // namespace

void add_fs_operations(State& state) {
  state.add_operation("fs", "mkdir", op_mkdir);
  state.add_operation("fs", "read_dir", op_read_dir);
  state.add_operation("fs", "read_file", op_read_file);
  state.add_operation("fs", "read_text_file", op_read_text_file);
  state.add_operation("fs", "read_text_file_lines", op_read_lines);
  state.add_operation("fs", "read_text_file_lines_next", op_read_lines_next);
  state.add_operation("fs", "exists", op_exists);
}

}  // namespace duskmere::frame
