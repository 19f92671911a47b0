// The reading thread ahead of a consumer: a file that shrinks while it is read,
// a read that fails, and a consumer that gives up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "duskmere/base/fd.hpp"
#include "read_ahead.hpp"
#include "temp_dir.hpp"

namespace dl = duskmere::downloads;
using duskmere::test::TempDir;
using duskmere::test::write_file;

namespace {

duskmere::base::Fd open_for_reading(const std::filesystem::path& path, int flags = 0) {
  return duskmere::base::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  return bytes;
}

// Cut to 300 KiB while the consumer holds the first block: the reading ends,
// and what it handed on is the old content up to where the reader had got.
// Bytes it was copying past the cut as the file shrank may come as zeros (the
// system clears the dropped part of a cached page under the copy).
TEST(ReadAhead, FileThatShrinksEndsWithAPrefix) {
  TempDir dir;
  const std::string content = pattern(8 << 20);
  write_file(dir / "f", content);
  const auto fd = open_for_reading(dir / "f");
  ASSERT_TRUE(fd);
  std::string seen;
  const auto read = dl::read_ahead(fd.get(), 0, [&](std::span<const unsigned char> block) {
    if (seen.empty()) {
      ASSERT_EQ(::truncate((dir / "f").c_str(), 300 << 10), 0);
    }
    seen.append(reinterpret_cast<const char*>(block.data()), block.size());
  });
  ASSERT_TRUE(read) << read.error();
  constexpr std::size_t kept = 300 << 10;
  ASSERT_GE(seen.size(), kept);
  EXPECT_LT(seen.size(), content.size());
  EXPECT_EQ(seen.substr(0, kept), content.substr(0, kept));
  for (std::size_t i = kept; i < seen.size(); ++i)
    if (seen[i] != content[i] && seen[i] != '\0') FAIL() << "byte " << i << " is neither the old one nor cleared";
}

TEST(ReadAhead, ReadErrorIsTheResult) {
  TempDir dir;
  const auto folder = open_for_reading(dir.path(), O_DIRECTORY);
  ASSERT_TRUE(folder);
  int blocks = 0;
  for (const auto& read : {dl::read_ahead(folder.get(), 0, [&](auto) { ++blocks; }),
                           dl::read_in_blocks(folder.get(), 65536, [&](auto) { ++blocks; })}) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Is a directory (os error 21)");
  }
  EXPECT_EQ(blocks, 0);
}

// The reading thread is stopped and joined before the exception goes on.
TEST(ReadAhead, ConsumerThatThrowsStopsTheReader) {
  TempDir dir;
  write_file(dir / "f", pattern(4 << 20));
  const auto fd = open_for_reading(dir / "f");
  int blocks = 0;
  EXPECT_THROW((void)dl::read_ahead(fd.get(), 0,
                                    [&](auto) {
                                      ++blocks;
                                      throw std::runtime_error("enough");
                                    }),
               std::runtime_error);
  EXPECT_EQ(blocks, 1);
}

}  // namespace
