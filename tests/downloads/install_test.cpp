// install_client against a loopback server, with the settings file in a temp dir.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "duskmere/core/settings.hpp"
#include "duskmere/downloads/install.hpp"
#include "support.hpp"

namespace dl = duskmere::downloads;
namespace core = duskmere::core;
using duskmere::test::Event;
using duskmere::test::read_file;
using duskmere::test::write_file;

namespace {

constexpr const char* app_id = "test.example.duskmere";

// Advances only when a test says so; counts how often it was read.
struct FakeClock {
  // Atomic because the throttled test's server handler advances the time and polls the read count
  // while the installation reads the clock.
  std::atomic<std::int64_t> ms{0};
  std::atomic<int> reads{0};
  // The returned function holds a pointer to this object, so the object must outlive every
  // installation that uses it.
  dl::Clock clock() {
    return [this] {
      ++reads;
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
    };
  }
};

std::string progress(std::uint64_t index, std::uint64_t total, const std::string& path, std::uint64_t bytes,
                     std::uint64_t size, std::uint64_t overall, std::uint64_t overall_total) {
  return dl::to_json(dl::InstallProgress{index, total, path, bytes, size, overall, overall_total});
}

class Install : public ::testing::Test {
 protected:
  // Settings go below the temp dir, so read_config and write_config work on a fresh record in each
  // test and leave the user's own alone.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    server_.count_requests();
  }
  std::expected<void, std::string> install(const std::vector<dl::ManifestEntry>& entries,
                                           const std::string& version = "1.12.1") {
    return dl::install_client(app_id, root_.string(), entries, version, log_.emit(), clock_.clock());
  }
  dl::ManifestEntry entry(const std::string& path, std::uint64_t size, const std::string& route) {
    return {path, size, server_.url(route), ""};
  }
  std::vector<Event> events() { return log_.events(); }

  duskmere::test::TempDir home_;
  // Initialised from home_, so it must stay declared after it. The folder is not created here,
  // which lets tests check that an installation makes it.
  std::filesystem::path root_ = home_ / "client";
  duskmere::test::TestServer server_;
  duskmere::test::EventLog log_;
  FakeClock clock_;
};

// Both files have their listed lengths (4 and 2), so each gives one event with its full size and
// the running total goes 4, then 6 of 6.
TEST_F(Install, PresentFilesAreNotDownloadedAndSettingsAreStored) {
  server_.serve("/a", "AAAA");
  server_.serve("/b", "BB");
  server_.start();
  write_file(root_ / "Data/a.mpq", "xxxx");  // right length, other content: left alone
  write_file(root_ / "b.txt", "yy");
  auto done = install({entry("Data/a.mpq", 4, "/a"), entry("b.txt", 2, "/b")});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(events(), (std::vector<Event>{{"install_progress", progress(0, 2, "Data/a.mpq", 4, 4, 4, 6)},
                                          {"install_progress", progress(1, 2, "b.txt", 2, 2, 6, 6)},
                                          {"install_complete", "null"}}));
  EXPECT_EQ(server_.hits("/a") + server_.hits("/b"), 0);
  EXPECT_EQ(read_file(root_ / "Data/a.mpq"), "xxxx");
  const auto config = core::read_config(app_id);
  EXPECT_EQ(config.client_dir, root_.string());
  EXPECT_EQ(config.client_version, "1.12.1");
}

TEST_F(Install, OnlyFilesOfAnotherLengthAreDownloaded) {
  server_.serve("/same", "new!");
  server_.serve("/short", "0123456789");
  server_.serve("/missing", "m");
  server_.start();
  write_file(root_ / "same", "old!");
  write_file(root_ / "short", "0123");
  // An older record with a field the installer doesn't set: realmlist_host must survive while
  // client_version is replaced.
  core::Config before;
  before.realmlist_host = "logon.example";
  before.client_version = "0.9";
  ASSERT_TRUE(core::write_config(app_id, before));

  // Just the first length matches: 4 against 4, then 4 against 10, then no file. The overall count
  // goes 4, 14, 15, so kept files count like downloaded ones.
  auto done = install({entry("same", 4, "/same"), entry("short", 10, "/short"), entry("sub/missing", 1, "/missing")});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(server_.hits("/same"), 0);
  EXPECT_EQ(read_file(root_ / "same"), "old!");
  EXPECT_EQ(read_file(root_ / "short"), "0123456789");
  EXPECT_EQ(read_file(root_ / "sub/missing"), "m");
  // The clock never moves, so each download gives only its final event.
  EXPECT_EQ(events(), (std::vector<Event>{{"install_progress", progress(0, 3, "same", 4, 4, 4, 15)},
                                          {"install_progress", progress(1, 3, "short", 10, 10, 14, 15)},
                                          {"install_progress", progress(2, 3, "sub/missing", 1, 1, 15, 15)},
                                          {"install_complete", "null"}}));
  const auto config = core::read_config(app_id);
  EXPECT_EQ(config.realmlist_host, "logon.example");
  EXPECT_EQ(config.client_version, "1.12.1");
}

TEST_F(Install, ReceivedBytesCountWhateverTheListedSize) {
  server_.serve("/long", "0123456789");
  server_.serve("/shorter", "ab");
  server_.start();
  // The file's own numbers show the listed size, while the overall count adds what arrived: 10
  // bytes for a listed 4, then 2 for a listed 5, ending at 12 of 9. The total stays the sum of the
  // listed sizes.
  ASSERT_TRUE(install({entry("long", 4, "/long"), entry("shorter", 5, "/shorter")}));
  EXPECT_EQ(read_file(root_ / "long"), "0123456789");
  EXPECT_EQ(events(), (std::vector<Event>{{"install_progress", progress(0, 2, "long", 4, 4, 10, 9)},
                                          {"install_progress", progress(1, 2, "shorter", 5, 5, 12, 9)},
                                          {"install_complete", "null"}}));
}

TEST_F(Install, EmptyListStillStoresTheSettings) {
  server_.start();
  ASSERT_TRUE(install({}, "2.0"));
  EXPECT_EQ(events(), (std::vector<Event>{{"install_complete", "null"}}));
  EXPECT_EQ(core::read_config(app_id).client_version, "2.0");
  EXPECT_TRUE(std::filesystem::is_directory(root_));
}

TEST_F(Install, SettingsSavedMeanwhileAreKept) {
  // The page saves the whole record at any time; an installation finishing
  // meanwhile must neither lose that save nor bring back an older record.
  server_.start();
  std::atomic<bool> saving = true;
  // Installs over and over on a second thread until the flag drops; each round updates the client
  // fields of the record that the main thread is saving.
  std::thread installs([&] {
    while (saving) ASSERT_TRUE(install({}, "2.0"));
  });
  // A large record widens the time between an installation's read and its write.
  nlohmann::json tweaks = nlohmann::json::array();
  for (int k = 0; k < 20000; ++k) tweaks.push_back(k + 0.5);
  int lost = 0;
  // The names count upwards, so a missing or lower number read back after a save means that an
  // installation overwrote it with an older record.
  for (int i = 1; i <= 100; ++i) {
    core::Config saved;
    saved.remember_username = std::to_string(i);
    saved.tweaks = tweaks;
    ASSERT_TRUE(core::write_config(app_id, saved));
    const auto seen = core::read_config(app_id).remember_username;
    if (!seen || std::stoi(*seen) < i) ++lost;
  }
  // Must come before the join, since the thread loops for as long as the flag is set.
  saving = false;
  installs.join();
  EXPECT_EQ(lost, 0);
  // Read after the thread has ended, so it also covers an installation that wrote after the
  // hundredth save.
  const auto last = core::read_config(app_id);
  EXPECT_EQ(last.remember_username, "100");
}

TEST_F(Install, RootInTheWayFailsBeforeAnyEvent) {
  server_.start();
  write_file(root_, "a file");
  // A plain file stands where the root folder should go, so creating it fails with EEXIST, 17 on
  // Linux.
  EXPECT_EQ(install({entry("a", 1, "/a")}).error(), "mkdir root: File exists (os error 17)");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(core::read_config(app_id), core::Config{});
}

TEST_F(Install, RootWithNulIsRefused) {
  server_.serve("/a", "a");
  server_.start();
  // The bytes before the NUL name another folder than the text.
  const std::string dir = root_.string() + std::string("\0sub", 4);
  // Called directly because the fixture's install() passes root_ and this test needs another
  // folder text.
  EXPECT_EQ(dl::install_client(app_id, dir, {entry("a", 1, "/a")}, "1", log_.emit(), clock_.clock()).error(),
            "mkdir root: path contains a NUL character");
  EXPECT_FALSE(std::filesystem::exists(root_));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(core::read_config(app_id), core::Config{});
}

TEST_F(Install, RefusedPathStopsAtThatEntry) {
  server_.serve("/ok", "ok");
  server_.serve("/evil", "evil");
  server_.start();
  // A climb out of the root, an absolute path and an embedded NUL. The length 3 keeps the NUL,
  // which would otherwise end the string after "a".
  for (const std::string& bad : {std::string("../escape"), std::string("/tmp/escape-abs"), std::string("a\0b", 3)}) {
    auto failed = install({entry("ok", 2, "/ok"), entry(bad, 4, "/evil")});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("entry path"), std::string::npos) << failed.error();
  }
  // No request for the refused entry means its path is checked before the download starts, while
  // the good entry ahead of it stays installed.
  EXPECT_EQ(server_.hits("/evil"), 0);
  EXPECT_FALSE(std::filesystem::exists(home_ / "escape"));
  EXPECT_EQ(read_file(root_ / "ok"), "ok");
  for (const auto& e : events()) EXPECT_NE(e.name, "install_complete");
  EXPECT_EQ(core::read_config(app_id), core::Config{});
}

TEST_F(Install, DownloadFailureKeepsEarlierFilesAndSendsNoCompletion) {
  server_.serve("/first", "1111");
  server_.start();
  // No route is served at /nothing, so the second entry gets a 404 after the first has reported 4
  // of 8 bytes.
  auto failed = install({entry("first", 4, "/first"), entry("second", 4, "/nothing")});
  EXPECT_EQ(failed.error(), "HTTP 404 Not Found for " + server_.url("/nothing"));
  EXPECT_EQ(read_file(root_ / "first"), "1111");
  EXPECT_EQ(events(), (std::vector<Event>{{"install_progress", progress(0, 2, "first", 4, 4, 4, 8)}}));
  EXPECT_EQ(core::read_config(app_id), core::Config{});
}

TEST_F(Install, SettingsWriteFailureComesAfterTheFiles) {
  server_.serve("/f", "ff");
  server_.start();
  write_file(home_ / "config" / app_id, "blocks the settings folder");
  // The same failing write made directly gives the error text to expect, so the test doesn't spell
  // out the system's wording.
  const auto expected = core::write_config(app_id, core::Config{});
  ASSERT_FALSE(expected);
  EXPECT_EQ(install({entry("f", 2, "/f")}).error(), expected.error());
  EXPECT_EQ(read_file(root_ / "f"), "ff");
  EXPECT_EQ(events(), (std::vector<Event>{{"install_progress", progress(0, 1, "f", 2, 2, 2, 2)}}));
}

// The server sends one piece each time the client has read the clock for the
// previous one, advancing the clock by `step_ms` first: each piece is one chunk.
class ThrottledInstall : public Install, public ::testing::WithParamInterface<int> {};

TEST_P(ThrottledInstall, ProgressAtMostEvery120ms) {
  const int step_ms = GetParam();
  constexpr int pieces = 8;
  constexpr std::size_t piece = 100;
  server_.http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(pieces * piece, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const int k = static_cast<int>(offset / piece);
                               // The first piece goes out at once at time 0; later ones wait for
                               // the read count to reach k + 1, so the clock doesn't move while
                               // the previous piece is still being timed. The wait gives up after
                               // 10000 sleeps of 1 ms.
                               if (k > 0) {
                                 // Reads so far: one at file creation, one per written piece.
                                 for (int waited = 0; clock_.reads.load() < k + 1 && waited < 10000; ++waited)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 clock_.ms += step_ms;
                               }
                               const std::string data(piece, static_cast<char>('a' + k));
                               sink.write(data.data(), data.size());
                               return true;
                             });
  });
  server_.start();
  ASSERT_TRUE(install({entry("slow", pieces * piece, "/slow")}));
  std::vector<Event> expected;
  std::int64_t last = 0;
  // Piece k arrives at k * step_ms. With 50 ms the gap first reaches 120 at k = 3 (150 ms, 400
  // bytes), then at k = 6 (300 ms, 700 bytes). With 200 ms each k reports, the last with all 800
  // bytes.
  for (int k = 1; k < pieces; ++k) {
    if (k * step_ms - last >= 120) {
      const std::uint64_t bytes = (k + 1) * piece;
      expected.push_back({"install_progress", progress(0, 1, "slow", bytes, pieces * piece, bytes, pieces * piece)});
      last = k * step_ms;
    }
  }
  // Sent whatever the clock says, so with 200 ms the 800-byte event appears twice.
  expected.push_back({"install_progress", progress(0, 1, "slow", pieces * piece, pieces * piece, pieces * piece,
                                                   pieces * piece)});
  expected.push_back({"install_complete", "null"});
  EXPECT_EQ(events(), expected);
}

// 200 ms: every piece after the first reports; 50 ms: every third; 0: only the final event.
INSTANTIATE_TEST_SUITE_P(Steps, ThrottledInstall, ::testing::Values(200, 50, 0));

}  // namespace
