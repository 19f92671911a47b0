// The settings record: what the launcher keeps between runs.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace duskmere::core {

struct Config {
  std::optional<std::string> client_dir, realmlist_host, remember_username, kestrine_token, client_version;
  std::optional<nlohmann::json> tweaks;  // any JSON value; nlohmann::json keeps object keys sorted by byte order and number kinds

  bool operator==(const Config&) const = default;
};

}  // namespace duskmere::core
