// A small synthetic game client: a WoW.exe long enough for every tweak
// offset, a Data/ folder with the custom patch archive, and the server's
// addon folder. Contents are fixed, so sizes and digests are stable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duskmere::standin {

struct ClientFile {
  std::string path;  // relative, "/"-separated
  std::string bytes;
  std::string sha256;
};

std::vector<ClientFile> synthetic_client();

// The client version the manifest names.
inline constexpr const char* client_version = "1.12.1";

}  // namespace duskmere::standin
