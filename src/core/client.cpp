#include "duskmere/core/client.hpp"

#include <memory>

#include <dirent.h>

#include "duskmere/base/file_io.hpp"
#include "duskmere/base/json_text.hpp"
#include "duskmere/base/utf8.hpp"
#include "duskmere/base/white_space.hpp"

namespace duskmere::core {

namespace {

// Only ASCII letters lower-case to the letters of "set realmlist": of the
// other characters only U+0130 maps to an ASCII letter ("i"), and it brings a
// combining dot with it, so it can never complete the prefix.
bool starts_with_keyword(std::string_view text) {
  static constexpr std::string_view keyword = "set realmlist";
  if (text.size() < keyword.size()) return false;
  // Only the prefix is compared: "SET RealmList host" matches, and what follows is left to the
  // caller.
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> find_wow_exe(const std::filesystem::path& folder) {
  for (const char* name : {"WoW.exe", "Wow.exe", "wow.exe"})
    if (auto path = folder / name; base::names_regular_file(path)) return path;
  return std::nullopt;
}

std::optional<std::filesystem::path> find_realmlist(const std::filesystem::path& folder) {
  if (auto path = folder / "realmlist.wtf"; base::names_regular_file(path)) return path;
  const std::filesystem::path data = folder / "Data";
  if (base::has_nul(data)) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(data.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  // Listing order, unsorted: the first subfolder that holds the file wins.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto path = data / name / "realmlist.wtf"; base::names_regular_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> detect_realmlist(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    const std::string_view rest = base::trim_start(line);
    if (starts_with_keyword(rest)) return std::string(base::trim_end(rest));
  }
  return std::nullopt;
}

ClientStatus validate_client(const std::filesystem::path& folder) {
  ClientStatus status;
  status.has_wow_exe = find_wow_exe(folder).has_value();
  status.has_data_dir = base::names_directory(folder / "Data");
  status.valid = status.has_wow_exe && status.has_data_dir;
  const auto realmlist = find_realmlist(folder);
  if (!realmlist) return status;
  status.realmlist_path = base::display_path(*realmlist);
  if (const auto text = base::read_whole_file(*realmlist); text && base::is_valid_utf8(*text))
    status.detected_realmlist = detect_realmlist(*text);
  return status;
}

std::string client_status_json(const ClientStatus& status) {
  return base::json_object({{"valid", status.valid}, {"has_wow_exe", status.has_wow_exe},
                      {"has_data_dir", status.has_data_dir}, {"realmlist_path", status.realmlist_path},
                      {"detected_realmlist", status.detected_realmlist}});
}

}  // namespace duskmere::core
