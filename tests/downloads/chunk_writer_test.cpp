// The chunk writer on real files: pieces larger than its buffer, the size of
// each write, and a slow trickle that must reach the file before the end.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "chunk_writer.hpp"
#include "temp_dir.hpp"

namespace dl = duskmere::downloads;
using duskmere::test::read_file;

namespace {

duskmere::base::Fd create(const std::filesystem::path& path) {
  return duskmere::base::Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

TEST(ChunkWriter, LargePiecesArriveWholeInWritesOfAtMost256KiB) {
  duskmere::test::TempDir dir;
  std::string body(9 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  std::mutex mutex;
  std::vector<std::uint64_t> writes;
  {
    dl::ChunkWriter writer(create(dir / "f"), "f", [&](std::uint64_t length) {
      std::lock_guard lock(mutex);
      writes.push_back(length);
    });
    // One piece beyond the buffer's limit, then small ones.
    ASSERT_TRUE(writer.push({body.data(), 6 << 20}));
    for (std::size_t at = 6 << 20; at < body.size(); at += 1000)
      ASSERT_TRUE(writer.push({body.data() + at, std::min<std::size_t>(1000, body.size() - at)}));
    ASSERT_TRUE(writer.finish());
  }
  EXPECT_EQ(read_file(dir / "f"), body);
  std::uint64_t total = 0;
  for (auto length : writes) {
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, 256u << 10);
    total += length;
  }
  EXPECT_EQ(total, body.size());
}

TEST(ChunkWriter, ATrickleReachesTheFileWhileTheTransferGoesOn) {
  duskmere::test::TempDir dir;
  dl::ChunkWriter writer(create(dir / "f"), "f", {});
  ASSERT_TRUE(writer.push({"abc", 3}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::filesystem::file_size(dir / "f") < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read_file(dir / "f"), "abc");
  ASSERT_TRUE(writer.finish());
}

}  // namespace
