#include <gtest/gtest.h>

#include <fstream>

#include "duskmere/frame/fs_scope.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using duskmere::frame::FsScope;

// picked/{a.txt, sub/b.txt, link -> ../outside}, outside/secret.txt
class FsScopeTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "picked" / "sub");
    fs::create_directories(root_ / "outside");
    for (auto p : {"picked/a.txt", "picked/sub/b.txt", "outside/secret.txt"}) std::ofstream(root_ / p) << "x";
    fs::create_directory_symlink(root_ / "outside", root_ / "picked" / "link");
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
  EXPECT_TRUE(scope.admits(root_ / "picked"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "a.txt"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "sub"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "new-folder"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / "b.txt"));
  EXPECT_FALSE(scope.admits(root_ / "pickedx"));
  EXPECT_FALSE(scope.admits(root_));
}

TEST_F(FsScopeTest, RecursiveFolderAdmitsEverythingBelow) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", true);
  EXPECT_TRUE(scope.admits(root_ / "picked" / "sub" / "b.txt"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "sub" / "deep" / "new.txt"));
  EXPECT_FALSE(scope.admits(root_ / "outside" / "secret.txt"));
}

// Operations get the path that was judged, not the page's spelling of it.
TEST_F(FsScopeTest, AdmittedPathIsTheResolvedOne) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", false);
  EXPECT_EQ(scope.admitted(root_ / "picked" / "a" / "b" / ".." / ".." / "x"), root_ / "picked" / "x");
  EXPECT_EQ(scope.admitted(root_ / "picked" / "." / "a.txt"), root_ / "picked" / "a.txt");
  EXPECT_FALSE(scope.admitted(root_ / "picked" / "link" / "secret.txt"));
}

// No spelling of a path leads out of what was picked.
TEST_F(FsScopeTest, DotDotSymlinksAndRelativePathsStayOut) {
  FsScope scope({}, {});
  scope.allow_folder(root_ / "picked", true);
  EXPECT_FALSE(scope.admits(root_ / "picked" / ".." / "outside" / "secret.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / ".." / ".." / "outside"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "link" / "secret.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "link"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "sub" / ".." / "a.txt"));
  EXPECT_FALSE(scope.admits("picked/a.txt"));
  // The system sees a path only up to a NUL byte: ".../outside/new-folder".
  const std::string cut = (root_ / "picked" / ".." / "outside" / "new-folder").string() + std::string(1, '\0') +
                          "/../../picked/x";
  EXPECT_FALSE(scope.admits(fs::path(cut)));
}

TEST_F(FsScopeTest, PickedFileAdmitsOnlyItselfAndDenyListWins) {
  FsScope scope({}, {(root_ / "picked" / "sub" / "**").string()});
  scope.allow_file(root_ / "picked" / "a.txt");
  EXPECT_TRUE(scope.admits(root_ / "picked" / "a.txt"));
  EXPECT_FALSE(scope.admits(root_ / "picked" / "a.txt" / "x"));
  EXPECT_FALSE(scope.admits(root_ / "picked"));
  scope.allow_folder(root_ / "picked", true);
  EXPECT_FALSE(scope.admits(root_ / "picked" / "sub" / "b.txt"));
  EXPECT_TRUE(scope.admits(root_ / "picked" / "a.txt"));
}

}  // namespace
