// A settings file written into a configuration folder of its own, where a
// launcher started with XDG_CONFIG_HOME set to that folder finds it.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "duskmere/build_config.hpp"
#include "duskmere/core/settings.hpp"

namespace duskmere::test {

inline std::expected<void, std::string> write_settings_in(const std::filesystem::path& config_home,
                                                          const core::Config& record) {
  setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  auto written = core::write_config(build::app_identifier, record);
  unsetenv("XDG_CONFIG_HOME");
  if (!written) return std::unexpected(written.error());
  return {};
}

}  // namespace duskmere::test
