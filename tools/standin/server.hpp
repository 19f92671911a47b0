// The stand-in's HTTPS server on 127.0.0.1: website, services, client files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "faults.hpp"
#include "services.hpp"

namespace duskmere::standin {

struct Settings {
  int port = 8443;  // 0: any free port
  std::filesystem::path web_root;
  std::filesystem::path font_root;  // the npm font packages; empty or missing: no web fonts
  std::filesystem::path cert_out;  // where the certificate is written; empty: nowhere
  std::optional<std::filesystem::path> update_file;  // the "newer launcher" to offer
  std::string update_version = "0.1.11";
  std::string own_version;  // the launcher version that counts as current
  Faults faults;
  ListSizes lists;
  bool log_requests = false;
};

// Serves until SIGINT or SIGTERM. Returns the process exit status; a port that
// cannot be bound is reported on stderr with status 2.
int serve(const Settings& settings);

}  // namespace duskmere::standin
