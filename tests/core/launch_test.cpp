/*
 * Checks how launch_wow finds wine, starts it in the client folder and rewrites the realm list
 * first. A fake wine script writes its argument count, first argument, folder and pid to the file
 * named by WINE_RECORD, and the tests wait for that file and compare its lines. PATH and the
 * current folder belong to the whole process, so the launching tests set PATH themselves and those
 * that change folder put it back. The failure and realm-list cases stop with an error before any
 * game runs.
 */
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"
#include "duskmere/core/launch.hpp"
#include "temp_dir.hpp"

namespace duskmere::core {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Records its argument count, first argument, working directory and pid.
const std::string fake_wine =
    "#!/bin/sh\n"
    "printf '%s\\n%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$(pwd)\" \"$$\" > \"$WINE_RECORD.part\"\n"
    "/bin/mv \"$WINE_RECORD.part\" \"$WINE_RECORD\"\n";

struct WineRun {
  std::vector<std::string> lines;  // argc, argv[1], cwd, pid
};

class Launch : public ::testing::Test {
 protected:
  // The space in the folder name shows that the path reaches wine as one argument. WINE_RECORD
  // reaches the script through the inherited environment.
  void SetUp() override {
    client = dir / "client dir";
    std::filesystem::create_directories(client / "Data");
    write_file(client / "WoW.exe", "MZ");
    record = dir / "record";
    ::setenv("WINE_RECORD", record.c_str(), 1);
  }

  // Writes the fake script as "wine" in the given folder. With executable false the mode is 0644,
  // so the file exists but cannot be run.
  std::filesystem::path install_wine(const std::filesystem::path& folder, bool executable = true) {
    write_file(folder / "wine", fake_wine);
    std::filesystem::permissions(folder / "wine", executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
    return folder / "wine";
  }

  // The game is not waited for: watch for the record the fake wine leaves.
  WineRun wait_for_wine() {
    // The script writes to a ".part" file and renames it, so once the record exists it is
    // complete. The deadline turns a launch that leaves no record into a failed check instead of
    // an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WineRun run;
    std::string text = read_file(record);
    // Only text ended by a newline becomes a line, so four printed values give exactly four
    // entries.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      run.lines.push_back(text.substr(start, end - start));
    return run;
  }

  TempDir dir;
  std::filesystem::path client, record;
};

TEST_F(Launch, StartsWineWithTheExecutableInTheClientFolder) {
  install_wine(dir / "bin");
  std::filesystem::remove(client / "WoW.exe");
  // With only the lower-case spelling left, the recorded argument shows that the name actually
  // found is passed on, not a fixed one.
  write_file(client / "wow.exe", "MZ");
  ::setenv("PATH", ("/nonexistent:" + (dir / "bin").string()).c_str(), 1);
  ASSERT_TRUE(launch_wow(client.string(), ""));
  const WineRun run = wait_for_wine();
  ASSERT_EQ(run.lines.size(), 4u);
  // A shell script's argument count leaves out its own name, so 1 means the executable was the
  // sole argument.
  EXPECT_EQ(run.lines[0], "1");
  EXPECT_EQ(run.lines[1], (client / "wow.exe").string());
  EXPECT_EQ(run.lines[2], client.string());
}

TEST_F(Launch, FinishedGameLeavesNoZombie) {
  install_wine(dir / "bin");
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  ASSERT_TRUE(launch_wow(client.string(), ""));
  const WineRun run = wait_for_wine();
  ASSERT_EQ(run.lines.size(), 4u);
  // A finished process keeps its /proc entry until it is reaped. Reaping can come a moment after
  // the record appears, so the test polls for the entry to go.
  const std::string stat = "/proc/" + run.lines[3] + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::exists(stat) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(std::filesystem::exists(stat)) << read_file(stat);
}

// The two colons in a row enclose an empty element, which stands for the current folder; the
// script lies there and nowhere else on this PATH. The game must still start in the client folder,
// not in the one where wine was found.
TEST_F(Launch, EmptyPathElementIsTheWorkingDirectory) {
  install_wine(dir / "cwd");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  ::setenv("PATH", "/nonexistent::/also-missing", 1);
  const auto launched = launch_wow(client.string(), "");
  // Restored before the assertion, because a failed ASSERT returns at once and would leave later
  // tests in this folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(wait_for_wine().lines.at(2), client.string());
}

// The child starts inside the client folder, where a relative "client dir/WoW.exe" would point one
// level too deep. The recorded argument must therefore be the absolute path.
TEST_F(Launch, RelativeClientFolderStillNamesTheExecutable) {
  install_wine(dir / "bin");
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto launched = launch_wow("client dir", "");
  std::filesystem::current_path(before);
  ASSERT_TRUE(launched) << launched.error();
  const WineRun run = wait_for_wine();
  EXPECT_EQ(run.lines.at(1), (client / "WoW.exe").string());
  EXPECT_EQ(run.lines.at(2), client.string());
}

TEST_F(Launch, WineLookup) {
  install_wine(dir / "second");
  std::filesystem::create_directories(dir / "first" / "wine");  // a folder named wine is passed over
  std::filesystem::create_symlink(dir / "second" / "wine", dir / "linked");
  std::filesystem::create_directories(dir / "third");
  // A link to nothing is passed over just like the folder, so the search goes on to "second".
  std::filesystem::create_symlink(dir / "missing", dir / "third" / "wine");
  const std::string first = (dir / "first").string(), second = (dir / "second").string(),
                    third = (dir / "third").string();
  EXPECT_EQ(find_wine(first + ":" + third + ":" + second), dir / "second" / "wine");
  EXPECT_EQ(find_wine(first + ":" + third), std::nullopt);
  EXPECT_EQ(find_wine(""), std::nullopt);
}

// The checks run in order: the folder, then the executable, then wine. In the no_executable case
// the folder is called "no exe", so "client dir" in the message is fixed wording and not its name.
TEST_F(Launch, Failures) {
  write_file(dir / "plain file", "x");
  std::filesystem::create_directories(dir / "no exe");
  // The lookup accepts this file without its execute bit; it is the start that fails, with EACCES,
  // which is 13.
  install_wine(dir / "noexec", false);
  std::filesystem::create_directories(dir / "folder" / "wine");
  const struct {
    const char* name;
    std::string client_dir;
    std::optional<std::string> path;
    std::string error;
  } cases[] = {
      {"regular_file", (dir / "plain file").string(), "/bin", "Not a directory: " + (dir / "plain file").string()},
      {"missing_folder", (dir / "nope").string(), "/bin", "Not a directory: " + (dir / "nope").string()},
      {"empty_text", "", "/bin", "Not a directory: "},
      // The text names no folder, though the bytes before the NUL do.
      {"nul_in_text", client.string() + std::string("\0", 1), "/bin", "Not a directory: " + client.string() + std::string("\0", 1)},
      {"no_executable", (dir / "no exe").string(), "/bin", "WoW.exe not found in client dir"},
      {"path_unset", client.string(), std::nullopt, "wine not installed"},
      {"no_wine_on_path", client.string(), (dir / "folder").string() + ":/nonexistent", "wine not installed"},
      // As root the execute bit is still required by exec.
      {"wine_not_executable", client.string(), (dir / "noexec").string(), "spawn via wine: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No value means PATH is removed altogether, which differs from an empty PATH.
    if (c.path)
      ::setenv("PATH", c.path->c_str(), 1);
    else
      ::unsetenv("PATH");
    const auto result = launch_wow(c.client_dir, "");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// --- the realm-list rewrite (no wine on PATH: the rewrite happens first) ---

TEST_F(Launch, RealmListRewrite) {
  // A host that is empty after trimming, Unicode blanks such as U+3000 included, means no rewrite.
  // Any other host replaces the whole file with one line, so the patchlist line in the
  // only_line_left case is gone afterwards.
  const std::optional<std::string> untouched;
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // before
    std::string host;
    std::string target;                 // file that must hold the result
    std::optional<std::string> result;  // its content; none: all files as before
  } cases[] = {
      {"blank_host_leaves_file", {{"realmlist.wtf", "set realmlist old\r\nset patchlist x\r\n"}}, " \t\u3000", "realmlist.wtf", untouched},
      {"blank_host_creates_nothing", {}, "", "realmlist.wtf", untouched},
      {"host_trimmed", {{"realmlist.wtf", "old"}}, "\u00A0 logon.example \n", "realmlist.wtf", "set realmlist logon.example\n"},
      {"inner_blanks_kept", {}, "a b", "realmlist.wtf", "set realmlist a b\n"},
      {"created_when_missing", {}, "h", "realmlist.wtf", "set realmlist h\n"},
      {"only_line_left", {{"realmlist.wtf", "set realmlist a\nset realmlist b\nset patchlist c\n"}}, "h", "realmlist.wtf", "set realmlist h\n"},
      {"subfolder_file", {{"Data/enUS/realmlist.wtf", "set realmlist a\n"}}, "h", "Data/enUS/realmlist.wtf", "set realmlist h\n"},
  };
  ::setenv("PATH", "/nonexistent", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own client folder, so a file written for one cannot decide the target of
    // the next.
    TempDir other;
    const auto folder = other / "client";
    std::filesystem::create_directories(folder / "Data");
    write_file(folder / "WoW.exe", "MZ");
    for (const auto& [name, content] : c.files) write_file(folder / name, content);

    EXPECT_EQ(launch_wow(folder.string(), c.host).error(), "wine not installed");
    if (c.result) {
      EXPECT_EQ(read_file(folder / c.target), *c.result);
    } else {
      for (const auto& [name, content] : c.files) EXPECT_EQ(read_file(folder / name), content);
    }
    // When the target lies under Data, no second file may appear in the client folder. The same
    // holds for a blank host with no file to begin with.
    if (c.target != "realmlist.wtf" || (!c.result && c.files.empty())) {
      EXPECT_FALSE(std::filesystem::exists(folder / "realmlist.wtf"));
    }
  }
}

TEST_F(Launch, RealmListWriteFailure) {
  std::filesystem::create_directories(client / "realmlist.wtf");  // not a file: becomes the target, cannot be opened
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(launch_wow(client.string(), "h").error(), "write realmlist: Is a directory (os error 21)");
}

TEST_F(Launch, RealmListFifoFailsAtOnce) {
  // Opening a FIFO for writing would otherwise wait for a reader.
  ASSERT_EQ(::mkfifo((client / "realmlist.wtf").c_str(), 0600), 0);
  ::setenv("PATH", "/nonexistent", 1);
  const std::string folder = client.string();
  // Run in a child with a time limit, so that a blocked open fails the test rather than hanging
  // it. ENXIO, 6, is what a non-blocking open for writing gives on a FIFO without a reader.
  const int status = test::exit_status_within(
      [&] { return launch_wow(folder, "h").error() == "write realmlist: No such device or address (os error 6)" ? 0 : 1; },
      std::chrono::seconds(10));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace duskmere::core
