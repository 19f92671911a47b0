// HTTPS to a loopback server whose self-signed certificate is trusted only
// through the loopback-certificate setting.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "certificate.hpp"
#include "duskmere/downloads/http.hpp"
#include "temp_dir.hpp"

namespace {

using namespace duskmere;

// Fetches a page from a TLS server with a self-signed certificate, with the loopback-certificate
// setting empty, correct or naming an absent file. SetUp writes the certificate to disk and starts
// the server but leaves the setting to the test, which must choose it before calling fetch(). A
// separate test checks which host names count as loopback.
class LoopbackTls : public testing::Test {
 protected:
  void SetUp() override {
    auto made = standin::make_loopback_certificate();
    ASSERT_TRUE(made) << made.error();
    test::write_file(dir_ / "loopback.pem", made->cert_pem());
    server_ = std::make_unique<httplib::SSLServer>(made->cert.get(), made->key.get());
    ASSERT_TRUE(server_->is_valid());
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    // The setting lives outside the fixture, so it is reset here for later tests. The joinable
    // check covers a SetUp that stopped before starting the thread.
    downloads::set_loopback_certificate("");
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  std::string url(const std::string& host) const { return "https://" + host + ":" + std::to_string(port_) + "/hello"; }
  std::expected<downloads::HttpClient::Response, downloads::HttpFailure> fetch(const std::string& host) {
    // Makes a new client for each call, after the test has chosen the setting.
    return downloads::HttpClient::make().value().get_all(url(host));
  }

  test::TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(LoopbackTls, UntrustedWithoutTheSetting) {
  downloads::set_loopback_certificate("");
  auto got = fetch("127.0.0.1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().stage, downloads::HttpFailure::Stage::request);
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

TEST_F(LoopbackTls, TrustedForLoopbackHostsWithTheSetting) {
  downloads::set_loopback_certificate((dir_ / "loopback.pem").string());
  // The certificate has to match both the address and the name.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto got = fetch(host);
    ASSERT_TRUE(got) << host << ": " << got.error().text;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hi");
  }
}

TEST_F(LoopbackTls, MissingFileTrustsNothingExtra) {
  // An absent file must not break creating the client, since value() would throw; only the request
  // fails.
  downloads::set_loopback_certificate((dir_ / "absent.pem").string());
  EXPECT_FALSE(fetch("127.0.0.1"));
}

TEST(LoopbackHost, Names) {
  // Case is ignored, and the IPv6 address is accepted with or without brackets.
  for (const char* host : {"127.0.0.1", "localhost", "LocalHost", "[::1]", "::1"})
    EXPECT_TRUE(downloads::is_loopback_host(host)) << host;
  // The whole name must match: neither a loopback-looking prefix nor another 127.x address is
  // enough.
  for (const char* host : {"", "127.0.0.2", "localhost.example", "duskmere.example", "127.0.0.1.example", "[::2]"})
    EXPECT_FALSE(downloads::is_loopback_host(host)) << host;
}

}  // namespace
