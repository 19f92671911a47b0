// The main of every C++ test: the process and whatever it starts (launchers,
// web processes) get a home, config, data, cache and state folder of their
// own, removed at the end, so a test run leaves the runner's home as it was.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Set before any thread exists; tests that need other folders set their own.
std::string make_private_home() {
  std::string root = (fs::temp_directory_path() / "duskmere-home-XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_CONFIG_HOME", "config"},
                                                         {"XDG_DATA_HOME", "data"},
                                                         {"XDG_CACHE_HOME", "cache"},
                                                         {"XDG_STATE_HOME", "state"}};
  for (const auto& [variable, name] : folders) {
    const fs::path folder = fs::path(root) / name;
    fs::create_directory(folder);
    ::setenv(variable, folder.c_str(), 1);
  }
  return root;
}

// Web processes of a closed window may still write their caches for a moment.
void remove_private_home(const std::string& root) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = make_private_home();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  remove_private_home(root);
  return status;
}
