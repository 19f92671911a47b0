// install_client, repair_client and check_launcher_update through the command
// probe, against a loopback server in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "probe_support.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using duskmere::test::run_probe;
using nlohmann::json;

namespace {

// Serves fixed files from a thread of the test process, while the probe runs as a child process
// and reaches them over 127.0.0.1.
class ProbeDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/files/a.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Get("/launcher/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"0.2.0","url":"https://example.invalid/l","sha256":"AB"})", "application/json");
    });
    // Binding comes before the thread starts, so the port is known here and url() can use it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks until the server is stopped, so it needs its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();  // stop() ends only a running server
  }
  void TearDown() override {
    // The stop must come before the join, which would otherwise wait on a server that is still
    // listening.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Settings go to a folder beside the client folder, so neither shows up in the other.
  std::vector<std::pair<std::string, std::string>> env() const { return {{"XDG_CONFIG_HOME", (dir_ / "config").string()}}; }
  static std::string read(const fs::path& path) { return duskmere::test::read_file(path); }

  duskmere::test::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Comparing the whole list fixes the number and order of lines: progress, completion, then the
// reply. The one file has five bytes, so the file and overall figures agree, and its index is 0.
TEST_F(ProbeDownloads, InstallEmitsProgressThenCompletion) {
  const json args{{"installDir", (dir_ / "client").string()},
                  {"entries", json::array({{{"path", "Data/a.txt"}, {"size", 5}, {"url", url("/files/a.txt")}}})},
                  {"version", "1.12.1"}};
  const auto run = run_probe({"install_client", args.dump()}, env());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"event":"install_progress","payload":{"index":0,"total_files":1,"file_path":"Data/a.txt","file_bytes":5,"file_size":5,"overall_bytes":5,"overall_total":5}})",
                           R"({"event":"install_complete","payload":null})",
                           R"({"ok":null})",
                       }));
  EXPECT_EQ(read(dir_ / "client/Data/a.txt"), "hello");
  // With exceptions off, text that is not JSON gives a discarded value, which fails the is_object
  // check instead of throwing. The two values after it show that an install records its folder and
  // version in the settings.
  const auto config = json::parse(read(dir_ / "config" / "example.duskmere.duskmere" / "config.json"), nullptr, false);
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config.value("client_dir", ""), (dir_ / "client").string());
  EXPECT_EQ(config.value("client_version", ""), "1.12.1");
}

// The entries are checked before any work starts: the error names the entry by its position from
// 0, and the client folder is not even created.
TEST_F(ProbeDownloads, InstallWithAnEntryWithoutUrlDoesNothing) {
  const json args{{"installDir", (dir_ / "client").string()},
                  {"entries", json::array({{{"path", "a"}, {"size", 5}}})},
                  {"version", "1"}};
  const auto run = run_probe({"install_client", args.dump()}, env());
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"err":"invalid args `entries` for command `install_client`: entry 0: missing field `url`"})"}));
  EXPECT_FALSE(fs::exists(dir_ / "client"));
}

// "HELLO" has the expected five bytes, so only the digest can show that the file is bad. The entry
// is given as an array of path, size, address and digest, not as an object. Index counts from 1
// here, unlike in install progress, and the scan line's bad_count already includes the file it
// reports.
TEST_F(ProbeDownloads, RepairReportsScanAndFix) {
  fs::create_directories(dir_ / "client");
  std::ofstream(dir_ / "client" / "a.txt") << "HELLO";  // right length, wrong content
  const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"
  const json args{{"clientDir", (dir_ / "client").string()},
                  {"entries", json::array({json::array({"a.txt", 5, url("/files/a.txt"), digest})})}};
  const auto run = run_probe({"repair_client", args.dump()}, env());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"event":"repair_progress","payload":{"phase":"scan","index":1,"total":1,"file_path":"a.txt","bad_count":1}})",
                           R"({"event":"repair_progress","payload":{"phase":"fix","index":1,"total":1,"file_path":"a.txt","bad_count":1}})",
                           R"({"ok":{"scanned":1,"repaired":1,"bytes_downloaded":5,"missing_or_bad":["a.txt"]}})",
                       }));
  EXPECT_EQ(read(dir_ / "client/a.txt"), "hello");
}

// The served manifest has no notes, which the reply gives as an empty string, and the sha256 text
// keeps its capitals.
TEST_F(ProbeDownloads, UpdateCheckAtTheGivenAddress) {
  const auto run = run_probe({"--update-manifest-url", url("/launcher/version.json"), "check_launcher_update"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"ok":{"version":"0.2.0","url":"https://example.invalid/l","sha256":"AB","notes":""}})"}));
  // No handler is registered for this path, so the server answers 404 and the status ends up in
  // the error text.
  const auto missing = run_probe({"--update-manifest-url", url("/nothing/version.json"), "check_launcher_update"});
  EXPECT_EQ(missing.lines, (std::vector<std::string>{R"({"err":"manifest HTTP 404 Not Found"})"}));
}

}  // namespace
