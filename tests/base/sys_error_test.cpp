// System-call errors keep their call and errno until the text is built, and
// DUSK_TRY turns them into that text where a function reports text.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>

#include "duskmere/base/fd.hpp"
#include "duskmere/base/file_io.hpp"
#include "duskmere/base/posix.hpp"
#include "duskmere/base/try.hpp"
#include "temp_dir.hpp"

namespace base = duskmere::base;
using duskmere::test::TempDir;

namespace {

// The error of a call that should have failed.
template <class T>
std::optional<base::SysError> error_of(const std::expected<T, base::SysError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

std::expected<std::string, std::string> read_as_text(const std::filesystem::path& path) {
  return DUSK_TRY(base::read_whole_file(path));
}

TEST(SysError, KeepsTheCallAndErrnoOfTheFailure) {
  TempDir dir;
  struct Case {
    std::optional<base::SysError> error;
    const char* call;
    int code;
    std::string text;
  };
  const std::string missing = (dir.path() / "missing").string();
  const Case cases[] = {
      {error_of(base::open_file(missing, O_RDONLY)), "open", ENOENT,
       "No such file or directory (os error 2)"},
      {error_of(base::read_whole_file(dir.path())), "open", EISDIR,
       "Is a directory (os error 21)"},
      {error_of(base::path_status(std::string("a\0b", 3))), "stat", EINVAL,
       "Invalid argument (os error 22)"},
      {error_of(base::make_dirs(std::string("a\0b", 3))), "mkdir", EINVAL, "path contains a NUL character"},
      {error_of(base::rename_file(missing, dir.path() / "other")), "rename", ENOENT, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error) << c.call;
    EXPECT_STREQ(c.error->call, c.call);
    EXPECT_EQ(c.error->code, c.code) << c.call;
    EXPECT_EQ(c.error->text(), c.text);
  }
}

TEST(SysError, TryGivesItsTextToAFunctionThatReportsText) {
  TempDir dir;
  EXPECT_EQ(read_as_text(dir.path() / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(base::with_context("read: ", base::read_whole_file(dir.path())).error(), "read: Is a directory (os error 21)");
  ASSERT_TRUE(base::replace_file(dir.path() / "f", "bytes", 0600));
  EXPECT_EQ(read_as_text(dir.path() / "f").value(), "bytes");
}

TEST(DirReader, ListsEveryEntryAndRefusesAFile) {
  TempDir dir;
  ASSERT_TRUE(base::replace_file(dir.path() / "a", "", 0600));
  ASSERT_TRUE(base::make_dirs(dir.path() / "b"));
  auto reader = base::DirReader::open(base::open_file(dir.path(), O_RDONLY | O_DIRECTORY).value());
  ASSERT_TRUE(reader);
  std::set<std::string> names;
  for (;;) {
    auto next = reader->next();
    ASSERT_TRUE(next);
    if (!*next) break;
    names.insert(**next);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "b"}));

  const auto file = base::DirReader::open(base::open_file(dir.path() / "a", O_RDONLY).value());
  ASSERT_FALSE(file);
  EXPECT_STREQ(file.error().call, "fdopendir");
  EXPECT_EQ(file.error().code, ENOTDIR);
}

}  // namespace
