// install_launcher_update on a copy of a small launcher in a temp folder; the
// process-ending step is replaced, the new launcher really starts.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/self_replace.hpp"
#include "child_process.hpp"
#include "support.hpp"

namespace dl = duskmere::downloads;
namespace fs = std::filesystem;
using duskmere::test::read_file;
using duskmere::test::write_file;

namespace {

// Runs install_launcher_update against a loopback HTTP server and checks what it leaves on disk.
// The fixture installs a small shell script in a folder of its own and passes hooks that report
// its path and record the exit request instead of ending the process. A test starts the server,
// runs updates, then compares the executable, the .old backup, the error text and the recorded
// exit. Extra routes are normally added before start(), and named_ can be changed before update()
// to make the lookup report another path.
const std::string old_launcher = "#!/bin/sh\necho old launcher\n";

// Runs `work` in a child process that has given up root for the ids of
// "nobody", and returns the text it produced; an error when root cannot be
// given up here.
std::expected<std::string, std::string> run_as_nobody(const std::function<std::string()>& work) {
  // The child works on its own copy of memory, so its text has to come back through a pipe.
  int fds[2];
  if (::pipe(fds) != 0) return std::unexpected("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    constexpr id_t nobody = 65534;
    // Groups go first and the user id last, because after setuid the process may no longer change
    // its groups. Exit code 2 is kept for this step, so the parent can tell "not possible here"
    // from a failed run.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    // Changes made to the fixture's members in here stay in the child; the parent sees only files
    // and the returned text.
    const std::string text = work();
    const bool sent = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // Ends at end of file, which needs the parent's own write end closed first. Reading before
  // waitpid keeps a child with much text from blocking on a full pipe. After a failed fork nobody
  // holds the write end, so the loop ends at once.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return std::unexpected("fork failed");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::unexpected("cannot give up root here");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the child failed");
  return text;
}

// Holds one installed launcher, the server offering its replacement and the record of the exit
// hook. Members are built in declaration order, so dir_ must stay ahead of the paths derived from
// it; it is also destroyed last, after the server.
class SelfReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    write_file(exe_, old_launcher);
    fs::permissions(exe_, fs::perms(0755));
    // Running this script creates the marker, which proves the new file was really started. The
    // marker lies outside folder_, so it does not disturb the entry counts taken there.
    new_launcher_ = "#!/bin/sh\necho started > '" + marker_.string() + "'\n";
    server_.serve("/launcher", new_launcher_);
    server_.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>Not here</html>", "text/html");
    });
  }
  // The exit hook returns normally, so install_launcher_update returns to the test as well. It
  // reads the executable at that moment, which shows whether the swap came before the exit
  // request.
  dl::ProcessHooks hooks(fs::path named) {
    return {[named] { return std::expected<fs::path, std::string>(named); }, [this] {
              exited_ = true;
              content_at_exit_ = read_file(exe_);
            }};
  }
  std::expected<void, std::string> update(const std::string& route, const std::string& sha256) {
    return dl::install_launcher_update({"0.2.0", server_.url(route), sha256, ""}, hooks(named_));
  }
  // The started launcher is a separate process and may write its marker after update() has
  // returned, so this polls up to 10000 times with 1 ms sleeps, at least ten seconds in all,
  // before giving up.
  bool wait_for_marker() {
    for (int i = 0; i < 10000 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fs::exists(marker_);
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(exe_), old_launcher);
    EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(old_));
    // A single entry means that neither a backup nor a temporary file was left beside the
    // executable.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    EXPECT_FALSE(exited_);
  }

  duskmere::test::TempDir dir_;
  fs::path folder_ = dir_ / "app";
  fs::path exe_ = folder_ / "duskmere-launcher";
  fs::path old_ = folder_ / "duskmere-launcher.old";
  fs::path named_ = exe_;
  fs::path marker_ = dir_ / "marker";
  std::string new_launcher_;
  duskmere::test::TestServer server_;
  bool exited_ = false;
  std::string content_at_exit_;
};

TEST_F(SelfReplace, ReplacesStartsAndEnds) {
  server_.start();
  // A stale backup must not block the update; it is expected to be overwritten with the launcher
  // being replaced.
  write_file(old_, "leftover from an earlier update");
  std::string upper = dl::sha256_hex(new_launcher_);
  // An upper-case digest must still match. The cast to unsigned char is needed because toupper is
  // undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto done = update("/launcher", upper);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(exited_);
  EXPECT_EQ(content_at_exit_, new_launcher_);
  EXPECT_EQ(read_file(exe_), new_launcher_);
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));
  EXPECT_EQ(read_file(old_), old_launcher);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);  // no temporary left
  EXPECT_TRUE(wait_for_marker());
}

TEST_F(SelfReplace, DigestMismatchChangesNothing) {
  server_.start();
  // The body of a 404 reply is hashed like any other download, so the failure shows up as a digest
  // mismatch and not as an HTTP status.
  const std::string page_digest = dl::sha256_hex("<html>Not here</html>");
  const std::string expected = dl::sha256_hex(new_launcher_);
  EXPECT_EQ(update("/missing", expected).error(), "sha256 mismatch: expected " + expected + " got " + page_digest);
  // The expected digest is not trimmed: the leading space makes it differ and reappears in the
  // message as a double space.
  EXPECT_EQ(update("/launcher", " " + expected).error(),
            "sha256 mismatch: expected  " + expected + " got " + expected);
  // Lower-cased beyond ASCII in the message too.
  EXPECT_EQ(update("/launcher", "\u00C4\u0130\u03A3AB").error(),
            "sha256 mismatch: expected \u00E4i\u0307\u03C3ab got " + expected);
  // A capital sigma that ends a word lower-cases to the final form U+03C2, unlike the one inside a
  // word above.
  EXPECT_EQ(update("/launcher", "AB\u03A3").error(), "sha256 mismatch: expected ab\u03C2 got " + expected);
  expect_untouched();
}

TEST_F(SelfReplace, DownloadAndLookupFailures) {
  server_.start();
  auto unreachable = dl::install_launcher_update({"1", "http://127.0.0.1:1/x", "00", ""}, hooks(exe_));
  EXPECT_TRUE(unreachable.error().starts_with("GET http://127.0.0.1:1/x: ")) << unreachable.error();
  const auto digest = dl::sha256_hex(new_launcher_);
  // Here the lookup hook itself fails, and its text is passed on behind the "current_exe: "
  // prefix.
  auto no_exe = dl::install_launcher_update(
      {"1", server_.url("/launcher"), digest, ""},
      {[] { return std::expected<fs::path, std::string>(std::unexpected("Permission denied (os error 13)")); },
       [] {}});
  EXPECT_EQ(no_exe.error(), "current_exe: Permission denied (os error 13)");
  // The hook succeeds but names a file that does not exist, so resolving the path fails under the
  // same prefix.
  named_ = folder_ / "vanished";
  EXPECT_EQ(update("/launcher", digest).error(), "current_exe: No such file or directory (os error 2)");
  expect_untouched();
}

TEST_F(SelfReplace, DownloadStopsPastTheBound) {
  // Sent without a length, so only the bytes received can tell.
  server_.http().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    // The provider runs after this handler has returned, so it shares ownership of the 1 MiB
    // block.
    auto block = std::make_shared<std::string>(1 << 20, '\0');
    res.set_chunked_content_provider("application/octet-stream", [block](std::size_t offset, httplib::DataSink& sink) {
      // Gives up past 512 MiB, twice the bound, so the transfer ends even if the client does not
      // stop it.
      if (offset > (std::size_t{512} << 20)) return false;
      return sink.write(block->data(), block->size());
    });
  });
  server_.start();
  EXPECT_EQ(update("/endless", "00").error(), "download larger than 256 MiB");
  expect_untouched();
}

TEST_F(SelfReplace, SymbolicLinkReplacesItsTarget) {
  server_.start();
  const fs::path link = dir_ / "bin" / "launcher";
  fs::create_directories(link.parent_path());
  fs::create_symlink(exe_, link);
  named_ = link;
  ASSERT_TRUE(update("/launcher", dl::sha256_hex(new_launcher_)));
  // The link itself survives, and the backup is made beside the real executable, not beside the
  // link.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(exe_), new_launcher_);
  EXPECT_EQ(read_file(old_), old_launcher);
  EXPECT_FALSE(fs::exists(link.parent_path() / "launcher.old"));
}

TEST_F(SelfReplace, ReadOnlyFolderFailsAtTheRename) {
  if (!duskmere::test::private_mounts()) GTEST_SKIP() << "no mount namespace here";
  ASSERT_TRUE(duskmere::test::bind_read_only(folder_));
  server_.start();
  EXPECT_EQ(update("/launcher", dl::sha256_hex(new_launcher_)).error(),
            "rename current → .old: Read-only file system (os error 30)");
  expect_untouched();
  ::umount2(folder_.c_str(), MNT_DETACH);
}

// A system-wide install: the player cannot write the launcher's folder. Root
// ignores permission bits, so as root the update runs as "nobody".
TEST_F(SelfReplace, FolderTheUserCannotWriteFailsAtTheRename) {
  server_.start();
  // Returns plain text so that the result can also travel through the pipe of run_as_nobody.
  const auto attempt = [&] {
    auto done = update("/launcher", dl::sha256_hex(new_launcher_));
    return done ? std::string("replaced") : done.error();
  };
  std::string error;
  if (::geteuid() != 0) {
    // Without write permission on the folder its entries cannot be renamed. The mode is restored
    // afterwards so that the contents can be removed again.
    fs::permissions(folder_, fs::perms(0555));
    error = attempt();
    fs::permissions(folder_, fs::perms(0755));
  } else {
    // "nobody" needs search permission on the outer folder to reach the launcher at all; otherwise
    // an earlier step would fail instead of the rename.
    fs::permissions(dir_.path(), fs::perms(0755));  // the folder itself stays root's
    auto result = run_as_nobody(attempt);
    if (!result) GTEST_SKIP() << result.error();
    error = *result;
  }
  EXPECT_EQ(error, "rename current → .old: Permission denied (os error 13)");
  expect_untouched();
}

TEST_F(SelfReplace, WriteFailureKeepsTheOldExecutable) {
  if (!duskmere::test::private_mounts()) GTEST_SKIP() << "no mount namespace here";
  // The new mount hides the files written by SetUp, so the old launcher is written again. It fits
  // in 64 KiB, while the 1 MiB download does not.
  ASSERT_TRUE(duskmere::test::mount_small_tmpfs(folder_, 64 * 1024));
  write_file(exe_, old_launcher);
  fs::permissions(exe_, fs::perms(0755));
  const std::string huge(1024 * 1024, '#');
  server_.serve("/huge", huge);
  server_.start();
  EXPECT_EQ(update("/huge", dl::sha256_hex(huge)).error(), "write new exe: No space left on device (os error 28)");
  expect_untouched();
  ::umount2(folder_.c_str(), MNT_DETACH);
}

TEST_F(SelfReplace, SpawnFailureLeavesTheNewExecutableInPlace) {
  // The digest matches, so the swap goes through and only starting the file fails. The new file
  // then stays in place with the old one as backup, and no exit is requested.
  const std::string not_a_program = "\x01\x02 neither ELF nor script";
  server_.serve("/junk", not_a_program);
  server_.start();
  EXPECT_EQ(update("/junk", dl::sha256_hex(not_a_program)).error(), "spawn new exe: Exec format error (os error 8)");
  EXPECT_FALSE(exited_);
  EXPECT_EQ(read_file(exe_), not_a_program);
  EXPECT_EQ(read_file(old_), old_launcher);
}


struct Layout {
  const char* name;
  const char* exe;     // the real executable, under the temp folder
  const char* link;    // how the launcher was started, when through a link
  const char* marker;  // where a file of the marker's name lies
  bool refused;
};

// A packaged launcher refuses before downloading, however it was started; a
// per-user one updates itself, whatever else lies in its data folder.
TEST(SelfReplacePackaged, RefusesOnlyBesideThePackageMarker) {
  const Layout layouts[] = {
      {"system package", "usr/games/duskmere-launcher", nullptr, "usr/share/duskmere/package-managed", true},
      {"packaged, started through a link", "usr/games/duskmere-launcher", "home/.local/bin/duskmere-launcher",
       "usr/share/duskmere/package-managed", true},
      {"per-user install", "home/.local/bin/duskmere-launcher", nullptr, nullptr, false},
      {"per-user, marker name elsewhere", "home/.local/bin/duskmere-launcher", nullptr,
       "home/.local/share/example.duskmere.duskmere/share/duskmere/package-managed", false},
      {"per-user, linked from a packaged folder", "home/.local/bin/duskmere-launcher", "usr/games/duskmere-launcher",
       "usr/share/duskmere/package-managed", false},
      {"marker in the executable's own folder", "opt/duskmere/bin/duskmere-launcher", nullptr,
       "opt/duskmere/bin/share/duskmere/package-managed", false},
  };
  duskmere::test::TestServer server;
  const std::string new_launcher = "#!/bin/sh\nexit 0\n";
  server.serve("/launcher", new_launcher);
  server.count_requests();
  server.start();
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    duskmere::test::TempDir root;
    const fs::path exe = root / layout.exe;
    write_file(exe, old_launcher);
    fs::permissions(exe, fs::perms(0755));
    fs::path named = exe;
    if (layout.link) {
      named = root / layout.link;
      fs::create_directories(named.parent_path());
      fs::create_symlink(exe, named);
    }
    if (layout.marker) write_file(root / layout.marker, "");
    const int before = server.hits("/launcher");
    bool exited = false;
    auto done = dl::install_launcher_update(
        {"0.2.0", server.url("/launcher"), dl::sha256_hex(new_launcher), ""},
        {[named] { return std::expected<fs::path, std::string>(named); }, [&] { exited = true; }});
    if (layout.refused) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), "this installation is updated through the system's package manager");
      EXPECT_EQ(server.hits("/launcher"), before);
      EXPECT_EQ(read_file(exe), old_launcher);
      EXPECT_FALSE(fs::exists(exe.string() + ".old"));
      EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);
    } else {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(server.hits("/launcher"), before + 1);
      EXPECT_EQ(read_file(exe), new_launcher);
      EXPECT_EQ(read_file(exe.string() + ".old"), old_launcher);
    }
    EXPECT_EQ(exited, !layout.refused);
  }
}

TEST_F(SelfReplace, UpdatesKilledPartWayLeaveAWholeExecutableAndNoTemporaries) {
  // Large enough that a kill often lands while the new file is being written.
  const std::string a = "#!/bin/sh\n#" + std::string(2 << 20, 'a') + "\n";
  // The padding is a shell comment, so both scripts are valid and do nothing. Their different
  // letters tell the two versions apart.
  const std::string b = "#!/bin/sh\n#" + std::string(2 << 20, 'b') + "\n";
  server_.serve("/a", a);
  server_.serve("/b", b);
  server_.start();
  // Even rounds install b and odd rounds a. The time grows from 15 ms at i = 0 to 53 ms at i = 19,
  // so that kills land at different stages.
  for (int i = 0; i < 20; ++i) {
    duskmere::test::kill_while_running(
        [&] { (void)update(i % 2 ? "/a" : "/b", dl::sha256_hex(i % 2 ? a : b)); },
        std::chrono::microseconds(15000 + 2000 * i));
    const std::string now = read_file(exe_);
    ASSERT_TRUE(now == old_launcher || now == a || now == b) << "damaged executable after kill " << i;
  }
  // One update that runs to its end must also clear whatever the killed ones left behind.
  ASSERT_TRUE(update("/a", dl::sha256_hex(a)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"duskmere-launcher", "duskmere-launcher.old"}));
  EXPECT_EQ(read_file(exe_), a);
}

}  // namespace
