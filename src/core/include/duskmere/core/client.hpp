// Inspection of a game client folder: its executable, data folder and
// realm-list file.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace duskmere::core {

struct ClientStatus {
  bool valid = false;
  bool has_wow_exe = false;
  bool has_data_dir = false;
  std::optional<std::string> realmlist_path;      // display form of the path
  std::optional<std::string> detected_realmlist;  // the "set realmlist" line, trimmed

  bool operator==(const ClientStatus&) const = default;
};

// Paths are the folder text with a name appended; "" stands for the working directory.
std::optional<std::filesystem::path> find_wow_exe(const std::filesystem::path& folder);
std::optional<std::filesystem::path> find_realmlist(const std::filesystem::path& folder);

// The first line that reads "set realmlist" (any letter case) after leading
// white space, trimmed; none for text without one.
std::optional<std::string> detect_realmlist(std::string_view text);

ClientStatus validate_client(const std::filesystem::path& folder);

// Compact JSON object, keys in field order.
std::string client_status_json(const ClientStatus& status);
inline void PrintTo(const ClientStatus& status, std::ostream* os) { *os << client_status_json(status); }

}  // namespace duskmere::core
