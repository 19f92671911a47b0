// File digest, destinations and streamed downloads against a loopback server.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "duskmere/base/posix.hpp"
#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "support.hpp"

namespace dl = duskmere::downloads;
using duskmere::test::read_file;
using duskmere::test::TempDir;
using duskmere::test::TestServer;
using duskmere::test::write_file;

namespace {

TEST(Sha256File, KnownDigestsAndErrors) {
  TempDir dir;
  // The empty file covers the case where the first read already reports the end.
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  EXPECT_EQ(*dl::sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*dl::sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Several blocks and a partial last one.
  std::string big(3 * 65536 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  write_file(dir / "big", big);
  // The digest of the file must equal the one taken over the whole string at once. At 196,625
  // bytes the content is three runs of 65,536 plus 17 left over.
  EXPECT_EQ(*dl::sha256_file(dir / "big"), dl::sha256_hex(big));
  // The text carries no path; a caller that wants one has to add it.
  EXPECT_EQ(dl::sha256_file(dir / "missing").error(), "No such file or directory (os error 2)");
  // Linux lets a folder be opened for reading and fails the read itself, so this error can arise
  // after a successful open.
  EXPECT_EQ(dl::sha256_file(dir.path()).error(), "Is a directory (os error 21)");
}

// Around the first read of one page, the 64 KiB reads of small files, the
// 1 MiB size from which a helper thread reads ahead, and its 256 KiB blocks in
// a ring of four (several turns).
TEST(Sha256File, SizesAroundBlocksAndTheReadAheadRing) {
  TempDir dir;
  constexpr std::size_t kib = 1024, mib = 1024 * kib;
  std::string bytes(9 * mib + 1, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  for (const std::size_t size : {std::size_t(0), std::size_t(1), 4 * kib - 1, 4 * kib, 4 * kib + 1, 64 * kib - 1, 64 * kib, 64 * kib + 1, mib - 1, mib,
                                  mib + 1, mib + 256 * kib, 2 * mib - 1, 2 * mib, 2 * mib + 1, 9 * mib + 1}) {
    const std::string content = bytes.substr(0, size);
    write_file(dir / "f", content);
    const auto digest = dl::sha256_file(dir / "f");
    ASSERT_TRUE(digest) << size << ": " << digest.error();
    EXPECT_EQ(*digest, dl::sha256_hex(content)) << size;
  }
}

TEST(Destination, RefusedPaths) {
  const std::filesystem::path root = "/srv/client";
  EXPECT_EQ(*dl::destination_of(root, "Data/patch.mpq"), "/srv/client/Data/patch.mpq");
  // Dots within a name are allowed, since only a whole ".." component counts as going up. The
  // result is a plain join: the leading "./" is kept, not normalised.
  EXPECT_EQ(*dl::destination_of(root, "./a..b/..c"), "/srv/client/./a..b/..c");
  // "a/.." is refused although it resolves to the root itself, so components are judged one by one
  // and not by where the path ends up. The NUL entry also contains "..", yet it gets the NUL
  // message, which fixes the order of the two checks. Its length of 10 keeps the text after the
  // NUL.
  const struct {
    std::string path;
    const char* message;
  } refused[] = {
      {"/etc/passwd", "entry path is absolute: /etc/passwd"},
      {"..", "entry path leaves the client folder: .."},
      {"Data/../../x", "entry path leaves the client folder: Data/../../x"},
      {"a/..", "entry path leaves the client folder: a/.."},
      {std::string("a\0/../../x", 10), "entry path contains a NUL character: a\\0/../../x"},
      {"", "entry path names no file: \"\""},
      {".", "entry path names no file: \".\""},
      {".//./", "entry path names no file: \".//./\""},
  };
  for (const auto& c : refused) {
    auto dest = dl::destination_of(root, c.path);
    // Stops here on an accepted path, because error() may only be called on a failed result.
    ASSERT_FALSE(dest) << c.path;
    EXPECT_EQ(dest.error(), c.message);
  }
}

TEST(Destination, ParentFoldersAndTheirErrors) {
  TempDir dir;
  auto dest = dl::prepare_destination(dir.path(), "a/b/c.txt");
  ASSERT_TRUE(dest) << dest.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
  EXPECT_TRUE(dl::prepare_destination(dir.path(), "a/b/d.txt"));  // existing folders are fine
  write_file(dir / "file", "x");
  EXPECT_EQ(dl::prepare_destination(dir.path(), "file/sub/x").error(),
            "mkdir " + (dir / "file/sub").string() + ": Not a directory (os error 20)");
  const auto made = duskmere::base::make_dirs(dir / "file");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, EEXIST);
  EXPECT_STREQ(made.error().call, "mkdir");
  EXPECT_EQ(made.error().text(), "File exists (os error 17)");
}

// Members are destroyed in reverse order: the client goes before the server it talks to, and the
// temporary folder goes last.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // value() throws if no client could be made, which fails the test before its body runs.
    client_ = std::move(dl::HttpClient::make().value());
  }
  std::expected<void, std::string> fetch(const std::string& url, const std::string& name = "out") {
    // Cleared on each call so that received() and chunks_ describe the latest download only.
    chunks_.clear();
    dl::ManifestEntry entry{name, 0, url, ""};
    return dl::download_entry(*client_, dir_ / name, entry, [this](std::uint64_t n) { chunks_.push_back(n); });
  }
  // Equal to the body's length only if the progress callback reported each byte exactly once.
  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (auto n : chunks_) sum += n;
    return sum;
  }
  TempDir dir_;
  TestServer server_;
  std::optional<dl::HttpClient> client_;
  std::vector<std::uint64_t> chunks_;
};

TEST_F(Download, BodiesOfAnyLengthAreWrittenAsReceived) {
  // Three bytes over 5 MiB, so the last piece is a partial one. Each 4096-byte block starts with
  // its own index, wrapping after 256 blocks, which makes lost or swapped blocks visible in the
  // comparison.
  std::string large(5 * 1024 * 1024 + 3, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i / 4096);
  server_.serve("/large", large);
  server_.serve("/empty", "");
  server_.start();
  ASSERT_TRUE(fetch(server_.url("/large")));
  EXPECT_EQ(read_file(dir_ / "out"), large);
  EXPECT_EQ(received(), large.size());
  // An existing longer file is truncated by an empty body.
  ASSERT_TRUE(fetch(server_.url("/empty")));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out"), 0u);
  // An empty body gives no progress call at all, not one with length zero.
  EXPECT_TRUE(chunks_.empty());
  ASSERT_TRUE(fetch(server_.url("/empty"), "new"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "new"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "new"), 0u);
}

TEST_F(Download, StatusOutsideSuccessKeepsTheExistingFile) {
  server_.http().Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
    res.status = 418;
    res.set_content("no", "text/plain");
  });
  server_.start();
  write_file(dir_ / "out", "previous");
  const auto url = server_.url("/missing");
  // The status is judged before the destination is opened, otherwise "previous" would have been
  // truncated.
  EXPECT_EQ(fetch(url).error(), "HTTP 404 Not Found for " + url);
  EXPECT_EQ(read_file(dir_ / "out"), "previous");
  // A status without a known reason phrase gets a placeholder, and the server's own body text "no"
  // is left out.
  EXPECT_EQ(fetch(server_.url("/teapot")).error(), "HTTP 418 <unknown status code> for " + server_.url("/teapot"));
}

TEST_F(Download, RedirectChainsAreFollowed) {
  // The chain mixes 301, 307 and 302, so each of these must be followed to reach the file.
  server_.http().Get("/one", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/two", 301); });
  server_.http().Get("/two", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/three", 307); });
  server_.http().Get("/three", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file", 302); });
  server_.serve("/file", "final body");
  server_.http().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/nowhere"); });
  server_.http().Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/file");
  });
  // Redirects to itself for ever; the fetch ends only because the client gives up after some
  // number of hops.
  server_.http().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  server_.start();
  ASSERT_TRUE(fetch(server_.url("/one")));
  EXPECT_EQ(read_file(dir_ / "out"), "final body");
  // Only the final status counts.
  EXPECT_EQ(fetch(server_.url("/gone"), "gone").error(), "HTTP 404 Not Found for " + server_.url("/gone"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));
  auto ftp = fetch(server_.url("/ftp"), "ftp");
  ASSERT_FALSE(ftp);
  // Only the prefix is compared, as the rest is the HTTP client's own wording.
  EXPECT_TRUE(ftp.error().starts_with("GET " + server_.url("/ftp") + ": ")) << ftp.error();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ftp"));
  auto loop = fetch(server_.url("/loop"), "loop");
  ASSERT_FALSE(loop);
  EXPECT_TRUE(loop.error().starts_with("GET " + server_.url("/loop") + ": ")) << loop.error();
}

TEST_F(Download, RequestFailuresNameTheUrl) {
  server_.serve("/f", "served");
  server_.start();
  // A NUL would cut the address short: the request would go to "/f".
  const std::string nul_url = server_.url("/f") + std::string("\0/other", 7);
  // The file: address must fail too, even though it names a local file. The last entry must appear
  // in the message with its NUL and the text behind it.
  for (const std::string& url : std::initializer_list<std::string>{"not a url", "127.0.0.1/no-scheme", "file:///etc/passwd", "http://127.0.0.1:1/x", nul_url}) {
    auto failed = fetch(url);
    ASSERT_FALSE(failed) << url;
    EXPECT_TRUE(failed.error().starts_with("GET " + url + ": ")) << failed.error();
    // Some reason has to follow the prefix.
    EXPECT_GT(failed.error().size(), ("GET " + url + ": ").size());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

TEST_F(Download, DroppedConnectionKeepsWhatArrived) {
  const std::string half(100000, 'h');
  // By value: the server thread may still be sending when the test ends.
  server_.http().Get("/drop", [half](const httplib::Request&, httplib::Response& res) {
    // Announces 200,000 bytes but delivers 100,000: the first call sends the half, the next
    // arrives with offset 100000 and returns false, which ends the connection.
    res.set_content_provider(200000, "application/octet-stream",
                             [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= half.size()) return false;  // close mid-body
                               sink.write(half.data(), half.size());
                               return true;
                             });
  });
  server_.http().Get("/head-only", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  });
  server_.start();
  // The head arrived, so the file was created (truncated) before the body failed.
  write_file(dir_ / "head", "previous");
  auto head_only = fetch(server_.url("/head-only"), "head");
  ASSERT_FALSE(head_only);
  EXPECT_FALSE(head_only.error().starts_with("GET ")) << head_only.error();
  // The earlier content is gone, unlike after a bad status, where the file is never opened.
  EXPECT_EQ(read_file(dir_ / "head"), "");

  auto failed = fetch(server_.url("/drop"));
  ASSERT_FALSE(failed);
  // The client's own text, without a prefix.
  EXPECT_FALSE(failed.error().starts_with("GET ")) << failed.error();
  EXPECT_FALSE(failed.error().empty());
  // The partial file is kept, holding exactly the 100,000 bytes that arrived.
  EXPECT_EQ(read_file(dir_ / "out"), half);
}

TEST_F(Download, CreateFailureLeavesNothing) {
  server_.serve("/f", "body");
  server_.start();
  // A folder in the destination's place makes the open fail, which is reported with "create" and
  // the path in place of "GET" and the address.
  std::filesystem::create_directory(dir_ / "out");
  EXPECT_EQ(fetch(server_.url("/f")).error(), "create " + (dir_ / "out").string() + ": Is a directory (os error 21)");
}

TEST_F(Download, FullDiskReportsTheWriteAndKeepsEarlierFiles) {
  // Has to come before the mount, which depends on it succeeding.
  if (!duskmere::test::private_mounts()) GTEST_SKIP() << "no mount namespace here";
  std::filesystem::create_directory(dir_ / "small");
  // 256 KiB in total: the first file takes 64 KiB, and the remaining 192 KiB cannot hold the 4 MiB
  // body.
  ASSERT_TRUE(duskmere::test::mount_small_tmpfs(dir_ / "small", 256 * 1024));
  server_.serve("/fits", std::string(64 * 1024, 'a'));
  server_.serve("/big", std::string(4 * 1024 * 1024, 'b'));
  server_.start();
  ASSERT_TRUE(fetch(server_.url("/fits"), "small/first"));
  auto failed = fetch(server_.url("/big"), "small/second");
  ASSERT_FALSE(failed);
  // The disk error must be the one reported, even though the transfer is also cut short by it.
  EXPECT_EQ(failed.error(), "write " + (dir_ / "small/second").string() + ": No space left on device (os error 28)");
  EXPECT_EQ(read_file(dir_ / "small/first"), std::string(64 * 1024, 'a'));
  ::umount2((dir_ / "small").c_str(), MNT_DETACH);
}

}  // namespace
