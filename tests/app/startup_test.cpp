#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "duskmere/app/startup.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class Leftover : public testing::Test {
 protected:
  void touch(const fs::path& p) { duskmere::test::write_file(p, "x"); }
  duskmere::test::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(Leftover, OldFileBesideExecutableIsRemoved) {
  touch(dir_ / "launcher");
  touch(dir_ / "launcher.old");
  touch(dir_ / "other.old");
  duskmere::app::remove_update_leftover(dir_ / "launcher");
  EXPECT_FALSE(fs::exists(dir_ / "launcher.old"));
  EXPECT_TRUE(fs::exists(dir_ / "launcher"));
  EXPECT_TRUE(fs::exists(dir_ / "other.old"));
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(Leftover, DirectoryOfThatNameStaysAndMissingFileIsFine) {
  fs::create_directory(dir_ / "launcher.old");
  touch(dir_ / "launcher.old" / "inside");
  duskmere::app::remove_update_leftover(dir_ / "launcher");
  EXPECT_TRUE(fs::exists(dir_ / "launcher.old" / "inside"));
  // No leftover: nothing beside it is touched, and nothing is made.
  touch(dir_ / "nothing-here");
  touch(dir_ / "nothing-here.old.keep");
  const auto before = names_in(dir_);
  duskmere::app::remove_update_leftover(dir_ / "nothing-here");
  EXPECT_EQ(names_in(dir_), before);
}

// The byte FF is not valid UTF-8, so the name looked for is "launch", U+FFFD (EF BF BD) and
// ".old". The file with the raw byte is a different name and stays.
TEST_F(Leftover, NonUtf8NameUsesReplacementCharacter) {
  const std::string bad = "launch\xff";
  touch(dir_ / "launch\xEF\xBF\xBD.old");
  touch(dir_ / (bad + ".old"));
  duskmere::app::remove_update_leftover(dir_ / bad);
  EXPECT_FALSE(fs::exists(dir_ / "launch\xEF\xBF\xBD.old"));
  EXPECT_TRUE(fs::exists(dir_ / (bad + ".old")));
}

TEST(Environment, DmabufSwitchSetOnlyWhenAbsent) {
  const char* name = "WEBKIT_DISABLE_DMABUF_RENDERER";
  // An empty value counts as present too, so it must survive unchanged.
  for (const char* present : {"0", ""}) {
    setenv(name, present, 1);
    duskmere::app::prepare_environment();
    EXPECT_STREQ(std::getenv(name), present);
  }
  unsetenv(name);
  duskmere::app::prepare_environment();
  EXPECT_STREQ(std::getenv(name), "1");
}

}  // namespace
