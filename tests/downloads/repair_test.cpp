// repair_client: scan events, bad files and the fix phase against a loopback server.
#include <gtest/gtest.h>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/repair.hpp"
#include "child_process.hpp"
#include "support.hpp"

namespace dl = duskmere::downloads;
using duskmere::test::Event;
using duskmere::test::read_file;
using duskmere::test::write_file;
namespace fs = std::filesystem;

namespace {

// Scan indexes count from 1, unlike those of install_progress: the first file is 1, and the last
// equals the total.
std::string scan(std::uint64_t index, std::uint64_t total, const std::string& path, std::uint64_t bad) {
  return dl::to_json(dl::RepairProgress{"scan", index, total, path, bad});
}
// In the fix phase the total is the number of bad files, so it fills the bad count as well.
std::string fix(std::uint64_t index, std::uint64_t total, const std::string& path) {
  return dl::to_json(dl::RepairProgress{"fix", index, total, path, total});
}

class Repair : public ::testing::Test {
 protected:
  void SetUp() override { server_.count_requests(); }
  // A file on the server and its entry; `local` is what the folder holds (nullptr: nothing).
  dl::ManifestEntry file(const std::string& path, const std::string& content, const char* local) {
    // Registers the route, so the tests build their entries before they start the server. The size
    // and digest describe the server's content, whatever the local file holds.
    server_.serve("/" + path, content);
    if (local) write_file(root() / path, local);
    return {path, content.size(), server_.url("/" + path), dl::sha256_hex(content)};
  }
  std::expected<dl::RepairSummary, std::string> repair(const std::vector<dl::ManifestEntry>& entries) {
    return dl::repair_client(root().string(), entries, log_.emit());
  }
  std::filesystem::path root() const { return dir_.path(); }

  duskmere::test::TempDir dir_;
  duskmere::test::TestServer server_;
  duskmere::test::EventLog log_;
};

TEST_F(Repair, IntactFolderGivesScanEventsOnly) {
  std::vector<dl::ManifestEntry> entries;
  // With 120 entries an event is due at each fiftieth counted from the first (1, 51, 101) and at
  // the last (120).
  for (int i = 0; i < 120; ++i) {
    const std::string content = "file " + std::to_string(i);
    entries.push_back(file("f" + std::to_string(i), content, content.c_str()));
  }
  server_.start();
  auto summary = repair(entries);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(dl::to_json(*summary), R"({"scanned":120,"repaired":0,"bytes_downloaded":0,"missing_or_bad":[]})");
  EXPECT_EQ(log_.events(), (std::vector<Event>{{"repair_progress", scan(1, 120, "f0", 0)},
                                               {"repair_progress", scan(51, 120, "f50", 0)},
                                               {"repair_progress", scan(101, 120, "f100", 0)},
                                               {"repair_progress", scan(120, 120, "f119", 0)}}));

  // Without a digest the last entry is skipped, its event too.
  entries.back().sha256.clear();
  // An examined entry would now count as missing; the summary still says nothing was repaired, and
  // scanned stays at 120 because it counts skipped entries too.
  std::filesystem::remove(root() / "f119");
  auto again = repair(entries);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->scanned, 120u);
  EXPECT_EQ(again->repaired, 0u);
  // The log holds both runs, and the first ended with position 120, so this event must come from
  // the second.
  EXPECT_EQ(log_.events().back(), (Event{"repair_progress", scan(101, 120, "f100", 0)}));
  EXPECT_EQ(server_.hits("/f119"), 0);
}

TEST_F(Repair, ScanPositionsAtTheEdges) {
  // At 51 files the last is also a fiftieth step and gives one event, not two; at 52 the last adds
  // its own; a single file is first and last at once.
  for (const auto& [count, indexes] : std::vector<std::pair<int, std::vector<std::uint64_t>>>{
           {51, {1, 51}}, {52, {1, 51, 52}}, {1, {1}}}) {
    duskmere::test::EventLog log;
    std::vector<dl::ManifestEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({"x" + std::to_string(i), 1, "http://127.0.0.1:1/", "00"});
    // All missing: nothing is served, so stop the repair at the fix phase by an unreachable URL.
    (void)dl::repair_client(root().string(), entries, log.emit());
    std::vector<std::uint64_t> seen;
    for (const auto& e : log.events()) {
      const auto payload = nlohmann::json::parse(e.payload);
      if (payload["phase"] == "scan") seen.push_back(payload["index"].get<std::uint64_t>());
    }
    EXPECT_EQ(seen, indexes) << count;
  }
}

TEST_F(Repair, BadFilesAreDownloadedAgain) {
  std::vector<dl::ManifestEntry> entries{
      file("ok.bin", "intact", "intact"),
      {"nodigest", 3, server_.url("/nodigest"), ""},  // missing, yet never fetched
      file("Data/missing.mpq", "fresh", nullptr),
      file("resized", "four", "longer content"),
      file("changed", "abcd", "abce"),
  };
  server_.start();
  auto summary = repair(entries);
  ASSERT_TRUE(summary) << summary.error();
  // The 13 bytes are "fresh" (5), "four" (4) and "abcd" (4). All five entries count as scanned,
  // the one without a digest included.
  EXPECT_EQ(dl::to_json(*summary),
            R"({"scanned":5,"repaired":3,"bytes_downloaded":13,"missing_or_bad":["Data/missing.mpq","resized","changed"]})");
  EXPECT_EQ(read_file(root() / "Data/missing.mpq"), "fresh");
  EXPECT_EQ(read_file(root() / "resized"), "four");
  EXPECT_EQ(read_file(root() / "changed"), "abcd");
  EXPECT_EQ(server_.hits("/ok.bin"), 0);
  EXPECT_EQ(server_.hits("/nodigest"), 0);
  // The event for "changed" already includes its own verdict, hence 3 and not 2.
  EXPECT_EQ(log_.events(), (std::vector<Event>{{"repair_progress", scan(1, 5, "ok.bin", 0)},
                                               {"repair_progress", scan(5, 5, "changed", 3)},
                                               {"repair_progress", fix(1, 3, "Data/missing.mpq")},
                                               {"repair_progress", fix(2, 3, "resized")},
                                               {"repair_progress", fix(3, 3, "changed")}}));
}

TEST_F(Repair, UpperCaseDigestIsBadEveryTime) {
  auto entry = file("f", "content", "content");
  // The digest is compared letter for letter, so the right file fails on case alone, and the fresh
  // copy fails again in the next run.
  for (char& c : entry.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server_.start();
  for (int run = 0; run < 2; ++run) {
    auto summary = repair({entry});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->repaired, 1u);
  }
  EXPECT_EQ(server_.hits("/f"), 2);
}

TEST_F(Repair, EmptyListRepliesZerosWithoutEvents) {
  server_.start();
  auto summary = repair({});
  ASSERT_TRUE(summary);
  EXPECT_EQ(dl::to_json(*summary), R"({"scanned":0,"repaired":0,"bytes_downloaded":0,"missing_or_bad":[]})");
  EXPECT_TRUE(log_.events().empty());
}

TEST_F(Repair, FifoInTheFolderFailsInsteadOfWaiting) {
  // Neither the digest's read nor the download's create may wait on a FIFO.
  auto entry = file("empty", "", nullptr);
  ASSERT_EQ(::mkfifo((root() / "empty").c_str(), 0600), 0);
  server_.start();
  // Opening a FIFO for writing without blocking gives ENXIO, 6 on Linux, when nobody reads from
  // it; that is the error expected here.
  const std::string expected = "create " + (root() / "empty").string() + ": No such device or address (os error 6)";
  // The lambda turns the outcome into 0 or 1, and the 20 second limit keeps a blocked open from
  // hanging the whole test run.
  const int status = duskmere::test::exit_status_within(
      [&] {
        const auto result = repair({entry});
        return !result && result.error() == expected ? 0 : 1;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(status, 0);
}

TEST_F(Repair, ClientDirMustBeAFolder) {
  write_file(root() / "file", "x");
  // With a NUL the text names no folder, though the bytes before it do.
  for (const std::string& dir : {(root() / "file").string(), (root() / "none").string(),
                                 root().string() + std::string("\0sub", 4)}) {
    // The message repeats the whole text, NUL included, and no event goes out because the folder
    // is checked before the scan.
    auto failed = dl::repair_client(dir, {{"a", 1, "http://127.0.0.1:1/", "00"}}, log_.emit());
    EXPECT_EQ(failed.error(), "Not a directory: " + dir);
  }
  EXPECT_TRUE(log_.events().empty());
}

TEST_F(Repair, FixFailureKeepsEarlierFixes) {
  auto first = file("first", "1", nullptr);
  dl::ManifestEntry broken{"second", 1, server_.url("/absent"), dl::sha256_hex("2")};
  auto third = file("third", "3", nullptr);
  server_.start();
  auto failed = repair({first, broken, third});
  EXPECT_EQ(failed.error(), "HTTP 404 Not Found for " + server_.url("/absent"));
  EXPECT_EQ(read_file(root() / "first"), "1");
  EXPECT_FALSE(std::filesystem::exists(root() / "third"));

  duskmere::test::EventLog second_run;
  broken.url = third.url;  // now reachable (with other content, which is not checked again)
  auto summary = dl::repair_client(root().string(), {first, broken, third}, second_run.emit());
  ASSERT_TRUE(summary);
  // "first" is absent from the list since the earlier run's copy now passes the scan. "second" is
  // listed as the scan found it, before the fix.
  EXPECT_EQ(summary->missing_or_bad, (std::vector<std::string>{"second", "third"}));
}

TEST_F(Repair, RefusedPathFailsWhenTheScanReachesIt) {
  auto ok = file("ok", "k", "k");
  server_.start();
  // The good entry ahead of the refused one has its event sent first, so a bad path takes effect
  // at its place in the walk and not up front.
  auto failed = repair({ok, {"../up", 1, server_.url("/ok"), "00"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "entry path leaves the client folder: ../up");
  EXPECT_EQ(log_.events(), (std::vector<Event>{{"repair_progress", scan(1, 2, "ok", 0)}}));
}

// Many files, examined on several workers: the events, their bad counts and the
// bad list are those of a walk in list order, with large files among small
// ones so that verdicts arrive out of order.
TEST_F(Repair, ParallelScanKeepsListOrder) {
  std::vector<dl::ManifestEntry> entries;
  std::vector<bool> bad;
  for (int i = 0; i < 1234; ++i) {
    const std::string path = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    // One file in 97 (3, 100, 197, ...) gets 3 MiB in front, so its digest takes much longer than
    // its neighbours'.
    std::string content = (i % 97 == 3 ? std::string(3 << 20, 'L') : std::string()) + "content " + std::to_string(i);
    std::string local = content;
    // 7919 leaves 10 when divided by 11, so the kinds run 0, 10, 9, ... and each comes up once in
    // eleven files; 0 and 6 to 10 are left intact.
    const int kind = (i * 7919) % 11;
    if (kind == 1) local.back() ^= 1;  // same length, other bytes
    if (kind == 2) local += "!";       // other length
    if (kind == 5)
      fs::create_directories(root() / path);  // a folder in the file's place
    else if (kind != 3)                        // 3: missing
      write_file(root() / path, local);
    // Size and digest come from the original content, not from the altered local copy, which is
    // what makes the changed files bad.
    dl::ManifestEntry entry{path, content.size(), "http://127.0.0.1:1/unused", dl::sha256_hex(content)};
    if (kind == 4) entry.sha256.clear();  // no digest: never examined
    entries.push_back(entry);
    bad.push_back(!entry.sha256.empty() && (kind == 1 || kind == 2 || kind == 3 || kind == 5));
  }
  std::vector<Event> expected;
  std::vector<std::string> expected_bad;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry without a digest gives no event even at a due position: i = 150 has kind 4, so 151
    // is absent from the log. The verdict is added before the event is built, so the count
    // includes the entry itself.
    if (entries[i].sha256.empty()) continue;
    if (bad[i]) expected_bad.push_back(entries[i].path);
    if (i % 50 == 0 || i + 1 == entries.size())
      expected.push_back({"repair_progress", scan(i + 1, entries.size(), entries[i].path, expected_bad.size())});
  }
  // Stop at the fix phase: the first bad entry's address is unreachable.
  auto failed = repair(entries);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("GET http://127.0.0.1:1/unused: ")) << failed.error();
  EXPECT_EQ(log_.events(), expected);

  // Everything intact: the same walk with no bad entry, and the summary.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (bad[i]) entries[i].sha256.clear();
  duskmere::test::EventLog intact;
  auto summary = dl::repair_client(root().string(), entries, intact.emit());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->scanned, entries.size());
  EXPECT_EQ(summary->repaired, 0u);
  for (const auto& e : intact.events()) EXPECT_NE(e.payload.find(R"("bad_count":0)"), std::string::npos) << e.payload;
}

// The first refused path in list order decides, after the events of the entries
// before it, however far the workers have got.
TEST_F(Repair, ParallelScanStopsAtTheFirstRefusedPath) {
  std::vector<dl::ManifestEntry> entries;
  for (int i = 0; i < 300; ++i) {
    const std::string path = "f" + std::to_string(i);
    // The first file is 4 MiB, so verdicts for later ones can be ready before its own.
    const std::string content = i == 0 ? std::string(4 << 20, 'x') : path;
    write_file(root() / path, i % 3 == 0 ? content + "?" : content);
    entries.push_back({path, content.size(), "http://127.0.0.1:1/", dl::sha256_hex(content)});
  }
  // "a/.." comes back to the root and the second ".." leaves it, so looking at the start of the
  // path alone would not catch it.
  entries[120] = {"a/../../up", 1, "http://127.0.0.1:1/", "00"};
  // Also refused, but later in the list, so its path must not be the one in the error.
  entries[200] = {"/abs", 1, "http://127.0.0.1:1/", "00"};
  auto failed = repair(entries);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "entry path leaves the client folder: a/../../up");
  // Bad files are the multiples of 3, which got an extra "?": one up to f0, 17 up to f50 (0 to 48)
  // and 34 up to f100 (0 to 99). The walk ends at index 120, before the next due position.
  EXPECT_EQ(log_.events(), (std::vector<Event>{{"repair_progress", scan(1, 300, "f0", 1)},
                                               {"repair_progress", scan(51, 300, "f50", 17)},
                                               {"repair_progress", scan(101, 300, "f100", 34)}}));
}

}  // namespace
