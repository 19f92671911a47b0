// The file-system facility's operations on real files, attacked as a page
// with a picked folder would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "duskmere/frame/fs_operations.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace duskmere::frame;
using duskmere::test::read_file;
using duskmere::test::write_file;
using nlohmann::json;

// picked/{a.txt, sub/b.txt, "z:" -> /, out -> <root>/outside},
// outside/secret.txt
class FsOperations : public testing::Test {
 protected:
  // The links come after the files because a link can only be created in a folder that exists. One
  // leads to the root and one to a sibling folder, so a read through either would leave the pick.
  void SetUp() override {
    write_file(picked_ / "a.txt", "inside");
    write_file(picked_ / "sub" / "b.txt", "below");
    write_file(outside_ / "secret.txt", "SECRET");
    fs::create_directory_symlink("/", picked_ / "z:");
    fs::create_directory_symlink(outside_, picked_ / "out");
  }
  json at(const fs::path& path) { return {{"path", path.string()}}; }
  // A component over the name limit: resolving the path fails, and a check
  // that then judged the spelling would let "/../z:" through.
  fs::path too_long() const { return picked_ / std::string(300, 'x') / ".." / "z:"; }

  // tmp_ must stay declared first: members are initialised in declaration order, and both paths
  // below are built from it. Each test gets its own fixture object and so its own tree.
  duskmere::test::TempDir tmp_;
  const fs::path picked_ = tmp_ / "picked";
  const fs::path outside_ = tmp_ / "outside";
};

TEST_F(FsOperations, ReadsListsAndMakesInsideThePick) {
  FsScope scope({}, {});
  scope.allow_folder(picked_, true);
  EXPECT_EQ(fs_read_text_file(scope, at(picked_ / "sub" / "b.txt")).value(), "below");
  // Raw file contents come back as base64 text, unlike fs_read_text_file; 6 is the length of
  // "inside".
  g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>("inside"), 6);
  EXPECT_EQ(fs_read_file(scope, at(picked_ / "a.txt")).value(), encoded);
  EXPECT_EQ(fs_exists(scope, at(picked_ / "a.txt")).value(), true);
  // Inside the pick a missing entry is a plain false, not an error.
  EXPECT_EQ(fs_exists(scope, at(picked_ / "none")).value(), false);

  const json entries = fs_read_dir(scope, at(picked_)).value();
  std::map<std::string, json> by_name;
  // Directory order is not defined, so entries are looked up by name. The four are a.txt, sub, z:
  // and out, which also shows that . and .. are left out.
  for (const auto& e : entries) by_name[e["name"]] = e;
  EXPECT_EQ(by_name.size(), 4u) << entries.dump();
  EXPECT_EQ(by_name["a.txt"], json({{"name", "a.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));
  EXPECT_EQ(by_name["sub"]["isDirectory"], true);
  // Links out of the pick are listed, but what they lead to is not told.
  EXPECT_EQ(by_name["out"], json({{"name", "out"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}}));

  EXPECT_EQ(fs_mkdir(scope, {{"path", (picked_ / "n1" / "n2").string()}, {"recursive", true}}).value(), nullptr);
  EXPECT_TRUE(fs::is_directory(picked_ / "n1" / "n2"));
  EXPECT_EQ(fs_mkdir(scope, at(picked_ / "n3")).value(), nullptr);
  // Without the recursive flag an existing folder is an error; 17 is EEXIST on Linux.
  EXPECT_EQ(fs_mkdir(scope, at(picked_ / "n3")).error(),
            "failed to create directory " + (picked_ / "n3").string() + ": File exists (os error 17)");
}

TEST_F(FsOperations, UnresolvablePathsAreRefusedNotJudgedBySpelling) {
  for (const bool recursive : {false, true}) {
    FsScope scope({}, {});
    scope.allow_folder(picked_, recursive);
    // The 300-character component exceeds the usual limit of 255. Collapsing it with the following
    // .. as text would leave picked/z:, which leads to the root.
    const auto listing = fs_read_dir(scope, at(too_long()));
    EXPECT_FALSE(listing.has_value()) << recursive << " listed " << listing.value_or(json()).dump();
  }
  FsScope scope({}, {});
  scope.allow_folder(picked_, true);
  const auto text = fs_read_text_file(scope, at(picked_ / std::string(300, 'x') / ".." / "out" / "secret.txt"));
  EXPECT_FALSE(text.has_value()) << text.value_or(json()).dump();
  // Both ways of making a folder are tried, and the disk is checked afterwards, since an error
  // alone would not show that nothing was created outside.
  for (const bool recursive : {false, true}) {
    const fs::path made = picked_ / std::string(300, 'x') / ".." / "out" / "made";
    EXPECT_FALSE(fs_mkdir(scope, {{"path", made.string()}, {"recursive", recursive}}).has_value());
  }
  EXPECT_FALSE(fs::exists(outside_ / "made"));
}

TEST_F(FsOperations, LinksAndDotDotNeverLeadOut) {
  FsScope scope({}, {});
  scope.allow_folder(picked_, true);
  const std::pair<fs::path, std::string> reads[] = {
      {picked_ / "out" / "secret.txt", "forbidden path: " + (picked_ / "out" / "secret.txt").string()},
      {picked_ / "z:" / "etc" / "passwd", "forbidden path: " + (picked_ / "z:" / "etc" / "passwd").string()},
      {picked_ / ".." / "outside" / "secret.txt", "forbidden path: " + (picked_ / ".." / "outside" / "secret.txt").string()},
  };
  for (const auto& [path, error] : reads) EXPECT_EQ(fs_read_text_file(scope, at(path)).error(), error);
  EXPECT_FALSE(fs_read_dir(scope, at(picked_ / "z:")).has_value());
  // The file does exist, yet the answer is an error rather than true or false, so the page learns
  // nothing about what lies outside.
  EXPECT_FALSE(fs_exists(scope, at(picked_ / "out" / "secret.txt")).has_value());
  // The recursive form could fail halfway with its first folder already made, which is why
  // outside/a is checked below and not just a/b.
  EXPECT_FALSE(fs_mkdir(scope, {{"path", (picked_ / "out" / "a" / "b").string()}, {"recursive", true}}).has_value());
  EXPECT_FALSE(fs_mkdir(scope, at(picked_ / "out" / "made")).has_value());
  EXPECT_FALSE(fs::exists(outside_ / "a"));
  EXPECT_FALSE(fs::exists(outside_ / "made"));
}

// Check and use are one open: an entry swapped between a file and a link to
// an outside file never yields the outside file.
TEST_F(FsOperations, SwappingAnEntryForALinkNeverReadsOutside) {
  write_file(tmp_ / "stage" / "file", "inside");
  fs::create_symlink(outside_ / "secret.txt", tmp_ / "stage" / "abs-link");
  fs::create_symlink("../outside/secret.txt", tmp_ / "stage" / "rel-link");
  // The entry has to exist before the first read, which may come before the swapper's first
  // rename.
  fs::copy_file(tmp_ / "stage" / "file", picked_ / "entry");
  for (const bool recursive : {false, true}) {
    FsScope scope({}, {});
    scope.allow_folder(picked_, recursive);
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      // The spare lies in the same temporary tree as the entry, because rename() cannot move
      // across file systems.
      const fs::path entry = picked_ / "entry", spare = tmp_ / "spare";
      for (int i = 0; !stop; ++i) {
        // rename() replaces the entry at once, so it always exists.
        if (i % 3 == 0) fs::copy_file(tmp_ / "stage" / "file", spare, fs::copy_options::overwrite_existing);
        else fs::copy_symlink(tmp_ / "stage" / (i % 3 == 1 ? "abs-link" : "rel-link"), spare);
        // The rename also frees the spare's name, which the next copy_symlink needs: it fails if
        // its target exists.
        fs::rename(spare, entry);
      }
    });
    int inside = 0, outside = 0, refused = 0;
    // 3000 reads, and on until both states have been read at least once.
    for (int i = 0; i < 3000 || (i < 300000 && (inside == 0 || refused == 0)); ++i) {
      const auto text = fs_read_text_file(scope, at(picked_ / "entry"));
      if (!text) ++refused;
      else if (*text == "SECRET") ++outside;
      else if (*text == "inside") ++inside;
    }
    stop = true;
    swapper.join();
    // No outside reads would prove little if everything was refused or the link never appeared, so
    // both other counts must be above zero.
    EXPECT_EQ(outside, 0) << "recursive " << recursive;
    EXPECT_GT(inside, 0) << "recursive " << recursive;
    EXPECT_GT(refused, 0) << "the swap never showed the link";
  }
}

// A FIFO would hold a blocking open until a writer came; it is refused at once.
TEST_F(FsOperations, FifosAndFoldersAreNotReadAsFiles) {
  ASSERT_EQ(mkfifo((picked_ / "fifo").c_str(), 0600), 0);
  FsScope scope({}, {});
  scope.allow_folder(picked_, true);
  FsLineReaders readers;
  // The three reads run one after another on their own thread, so a blocking open holds up that
  // thread and not the test, which can then report it.
  auto attempt = std::async(std::launch::async, [&] {
    return std::vector<FsResult>{fs_read_text_file(scope, at(picked_ / "fifo")), fs_read_file(scope, at(picked_ / "fifo")),
                                 readers.open(scope, at(picked_ / "fifo"))};
  });
  // The future's destructor waits for its thread, so a mere failure here would hang. Opening the
  // write end releases a reader waiting in open, and up to three opens can get stuck in turn.
  if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Frees the stuck reader so the suite can end.
    for (int i = 0; i < 3; ++i) close(open((picked_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "reading a FIFO blocked";
  }
  // A FIFO is refused for its type, so no system error number is given, while a folder below
  // reports EISDIR, 21. The line reader words its error with "open" instead of "read".
  const std::string refused = "failed to read file at path " + (picked_ / "fifo").string() + ": not a regular file";
  const auto results = attempt.get();
  EXPECT_EQ(results[0].error(), refused);
  EXPECT_EQ(results[1].error(), refused);
  EXPECT_EQ(results[2].error(),
            "failed to open file at path " + (picked_ / "fifo").string() + ": not a regular file");
  EXPECT_EQ(fs_read_text_file(scope, at(picked_ / "sub")).error(),
            "failed to read file at path " + (picked_ / "sub").string() + ": Is a directory (os error 21)");
}

TEST_F(FsOperations, LineReaderGivesLinesThenNull) {
  // Covers a CRLF ending, a plain LF, an empty line and a last line without an ending. Endings are
  // stripped, and the empty line must come back as "" so that it is not taken for the end.
  write_file(picked_ / "lines.txt", "one\r\ntwo\n\nlast");
  FsScope scope({}, {});
  scope.allow_folder(picked_, false);
  FsLineReaders readers;
  const json rid = readers.open(scope, at(picked_ / "lines.txt")).value();
  std::vector<json> lines;
  // Six calls for four lines: the fifth gives null for the end, and the sixth fails because the
  // reader's id is no longer valid after that null.
  for (int i = 0; i < 6; ++i) lines.push_back(readers.next({{"rid", rid}}).value_or("error"));
  EXPECT_EQ(lines, (std::vector<json>{"one", "two", "", "last", nullptr, "error"}));
  EXPECT_EQ(readers.next({{"rid", 999}}).error(), "invalid line reader");
}

TEST_F(FsOperations, UnpickedAndMalformedArgumentsAreRefused) {
  FsScope scope({}, {});
  EXPECT_EQ(fs_read_text_file(scope, at(picked_ / "a.txt")).error(), "forbidden path: " + (picked_ / "a.txt").string());
  // Nothing is picked, yet the missing key is what gets reported, so arguments are checked before
  // the scope. A path of the wrong type counts as missing.
  EXPECT_EQ(fs_read_dir(scope, json::object()).error(), "missing required key path");
  EXPECT_EQ(fs_exists(scope, {{"path", 5}}).error(), "missing required key path");
}

}  // namespace
