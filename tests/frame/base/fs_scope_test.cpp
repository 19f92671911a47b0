#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "duskmere/frame/fs_scope.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using duskmere::frame::FsScope;

// picked/{a.txt, sub/b.txt, link -> <root>/outside}, outside/secret.txt
class FsScopeTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "picked" / "sub");
    fs::create_directories(root_ / "outside");
    for (auto p : {"picked/a.txt", "picked/sub/b.txt", "outside/secret.txt"}) std::ofstream(root_ / p) << "x";
    fs::create_directory_symlink(root_ / "outside", root_ / "picked" / "link");
  }
  // Admitted by its spelling and opened beneath the pick by the kernel.
  static bool opens(const FsScope& scope, const fs::path& path) {
    auto location = scope.locate(path);
    return location && location->open(O_PATH).has_value();
  }
  duskmere::test::TempDir tmp_;
  const fs::path& root_ = tmp_.path();
};

TEST_F(FsScopeTest, NothingIsAdmittedBeforeAPick) {
  FsScope scope({}, {});
  for (auto p : {"/", "/etc/passwd", "/tmp"}) EXPECT_FALSE(scope.admits(p)) << p;
  EXPECT_FALSE(scope.admits(root_ / "picked" / "a.txt"));
}

TEST_F(FsScopeTest, PickedFolderAdmitsItsDirectEntriesOnly) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", false);
  EXPECT_TRUE(opens(scope, root_ / "picked"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "a.txt"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "sub"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "new-folder"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / "b.txt"));
  EXPECT_FALSE(scope.admits(root_ / "pickedx"));
  EXPECT_FALSE(scope.admits(root_));
  // A link among the entries could lead anywhere below, or out.
  EXPECT_TRUE(scope.admits(root_ / "picked" / "link"));
  EXPECT_FALSE(opens(scope, root_ / "picked" / "link"));
}

TEST_F(FsScopeTest, RecursiveFolderAdmitsEverythingBelow) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", true);
  EXPECT_TRUE(opens(scope, root_ / "picked" / "sub" / "b.txt"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "sub" / "deep" / "new.txt"));
  EXPECT_FALSE(scope.admits(root_ / "outside" / "secret.txt"));
}

// The spelling is matched; what the kernel then finds is the file judged.
TEST_F(FsScopeTest, DotsAreResolvedWithinThePick) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", false);
  EXPECT_TRUE(opens(scope, root_ / "picked" / "." / "a.txt"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "sub" / ".." / "a.txt"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "a" / "b" / ".." / ".." / "x"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "link" / "secret.txt"));
}

// No spelling of a path leads out of what was picked.
TEST_F(FsScopeTest, DotDotSymlinksAndRelativePathsStayOut) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", true);
  EXPECT_FALSE(scope.admits(root_ / "picked" / ".." / "outside" / "secret.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / ".." / ".." / "outside"));
  EXPECT_FALSE(opens(scope, root_ / "picked" / "link" / "secret.txt"));
  EXPECT_FALSE(opens(scope, root_ / "picked" / "link"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "sub" / ".." / "a.txt"));
  EXPECT_FALSE(scope.admits("picked/a.txt"));
  // The system sees a path only up to a NUL byte: ".../outside/new-folder".
  const std::string cut = (root_ / "picked" / ".." / "outside" / "new-folder").string() + std::string(1, '\0') +
                          "/../../picked/x";
  EXPECT_FALSE(scope.admits(fs::path(cut)));
}

// A link inside a recursive pick that stays inside is followed.
TEST_F(FsScopeTest, InnerLinksOfARecursivePickAreFollowed) {
  fs::create_directory_symlink("sub", root_ / "picked" / "inner");
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", true);
  EXPECT_TRUE(opens(scope, root_ / "picked" / "inner" / "b.txt"));
}

// The pick is held by its descriptor: the same folder under the link through
// which it was picked, and under its own name.
TEST_F(FsScopeTest, PickedThroughALinkAdmitsBothSpellings) {
  fs::create_directory_symlink(root_ / "picked", root_ / "alias");
  FsScope scope({}, {});
  scope.allow_folder(root_ / "alias", false);
  EXPECT_TRUE(opens(scope, root_ / "alias" / "a.txt"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "a.txt"));
}

TEST_F(FsScopeTest, PickedFileAdmitsOnlyItselfAndDenyListWins) {
  FsScope scope({}, {(root_ / "picked" / "sub" / "**").string()});
  scope.allow_file(root_ / "picked" / "a.txt");
  EXPECT_TRUE(opens(scope, root_ / "picked" / "a.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "a.txt" / "x"));
  EXPECT_FALSE(scope.admits(root_ / "picked"));
  scope.allow_folder(root_ / "picked", true);
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / "b.txt"));
  EXPECT_TRUE(opens(scope, root_ / "picked" / "a.txt"));
  // Reached through a link, the denied file is judged by what was opened.
  fs::create_directory_symlink("sub", root_ / "picked" / "inner");
  EXPECT_TRUE(scope.admits(root_ / "picked" / "inner" / "b.txt"));
  EXPECT_FALSE(opens(scope, root_ / "picked" / "inner" / "b.txt"));
}

// A picked file that is later swapped for a link is not followed.
TEST_F(FsScopeTest, PickedFileSwappedForALinkIsRefused) {
  FsScope scope({}, {});
  scope.allow_file(root_ / "picked" / "a.txt");
  fs::remove(root_ / "picked" / "a.txt");
  fs::create_symlink(root_ / "outside" / "secret.txt", root_ / "picked" / "a.txt");
  EXPECT_FALSE(opens(scope, root_ / "picked" / "a.txt"));
}

TEST_F(FsScopeTest, TableGlobsAdmitByTheLiteralPath) {
  FsScope scope({(root_ / "outside" / "*").string()}, {});
  EXPECT_TRUE(opens(scope, root_ / "outside" / "secret.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "a.txt"));
  fs::create_symlink(root_ / "picked" / "a.txt", root_ / "outside" / "to-a");
  EXPECT_TRUE(scope.admits(root_ / "outside" / "to-a"));
  EXPECT_FALSE(opens(scope, root_ / "outside" / "to-a"));
}

}  // namespace
