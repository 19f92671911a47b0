// Requests that start on https: a redirect to plain http is refused (update
// check, launcher download, client files); redirects within https still work.
#include <gtest/gtest.h>

#include "duskmere/downloads/digest.hpp"
#include "duskmere/downloads/download.hpp"
#include "duskmere/downloads/self_replace.hpp"
#include "duskmere/downloads/update.hpp"
#include "support.hpp"
#include "tls_server.hpp"

namespace dl = duskmere::downloads;
namespace fs = std::filesystem;
using duskmere::test::read_file;
using duskmere::test::write_file;

namespace {

const std::string manifest = R"({"version":"9.0","url":"u","sha256":"s"})";
const std::string launcher = "#!/bin/sh\necho new\n";

// Each body can be reached three ways: directly on the plain server, through /down on the TLS
// server, which redirects to plain http, and through /same, which redirects to /real on the TLS
// server itself.
class HttpsRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_.count_requests();
    for (const auto& [path, body] : {std::pair{"/version.json", manifest}, {"/launcher", launcher}, {"/file", "data"}}) {
      plain_.serve(path, body);
      // The path is captured by value because the handler runs after this loop's variable is gone,
      // and the target address is built per request, once both servers are up.
      tls_.http().Get(std::string("/down") + path, [this, path](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain_.url(path));
      });
      tls_.http().Get(std::string("/same") + path, [path](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(std::string("/real") + path);
      });
      tls_.http().Get(std::string("/real") + path, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
      });
    }
    plain_.start();
    tls_.start();
  }
  std::string refused(const std::string& path) { return "refused redirect from https to http: " + plain_.url(path); }
  // A sum of zero shows that the refusal comes before the second request is sent, not after its
  // answer.
  int plain_hits() { return plain_.hits("/version.json") + plain_.hits("/launcher") + plain_.hits("/file"); }

  duskmere::test::TempDir dir_;
  duskmere::test::TestServer plain_;
  duskmere::test::TlsServer tls_;
};

TEST_F(HttpsRedirect, UpdateCheck) {
  EXPECT_EQ(dl::check_launcher_update(tls_.url("/down/version.json"), "0.1.10").error(),
            "fetch manifest: " + refused("/version.json"));
  // The manifest's 9.0 is newer than 0.1.10, so the accepted route must report an update.
  auto same = dl::check_launcher_update(tls_.url("/same/version.json"), "0.1.10");
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(*same);
  EXPECT_EQ(plain_hits(), 0);
}

TEST_F(HttpsRedirect, LauncherDownload) {
  const fs::path exe = dir_ / "launcher";
  write_file(exe, "old");
  bool exited = false;
  // The first hook names the file to replace and the second takes the place of ending the process,
  // so a wrongly accepted update would show as changed content or a set flag.
  const dl::ProcessHooks hooks{[&] { return std::expected<fs::path, std::string>(exe); }, [&] { exited = true; }};
  const std::string url = tls_.url("/down/launcher");
  // The digest matches the body on the plain server, so a mismatch can't be what stops the
  // installation.
  EXPECT_EQ(dl::install_launcher_update({"9.0", url, dl::sha256_hex(launcher), ""}, hooks).error(),
            "GET " + url + ": " + refused("/launcher"));
  EXPECT_EQ(read_file(exe), "old");
  EXPECT_FALSE(exited);
  EXPECT_EQ(plain_hits(), 0);
}

TEST_F(HttpsRedirect, ClientFile) {
  auto client = dl::HttpClient::make().value();
  const fs::path destination = dir_ / "file";
  const std::string url = tls_.url("/down/file");
  EXPECT_EQ(download_entry(client, destination, {"file", 4, url, ""}, [](std::uint64_t) {}).error(),
            "GET " + url + ": " + refused("/file"));
  EXPECT_FALSE(fs::exists(destination));
  // The same client goes on following redirects that stay on https, and from http to anything.
  ASSERT_TRUE(download_entry(client, destination, {"file", 4, tls_.url("/same/file"), ""}, [](std::uint64_t) {}));
  EXPECT_EQ(read_file(destination), "data");
  // Checked before the last download, which goes to the plain server itself and would count as a
  // hit.
  EXPECT_EQ(plain_hits(), 0);
  ASSERT_TRUE(download_entry(client, destination, {"file", 4, plain_.url("/file"), ""}, [](std::uint64_t) {}));
}

}  // namespace
