// check_launcher_update against version.json files on a loopback server.
#include <gtest/gtest.h>

#include "duskmere/downloads/update.hpp"
#include "support.hpp"

namespace dl = duskmere::downloads;

namespace {

// Feeds manifests to check_launcher_update, with 0.1.10 as the running version, and checks its
// three outcomes: a record for a newer version, an empty success when there is nothing newer, and
// an error text. check() serves a body under a fresh numbered path and queries it at once, while
// SetUp provides the fixed error and redirect routes.
class UpdateCheck : public ::testing::Test {
 protected:
  auto check(const std::string& body) {
    const std::string path = "/v" + std::to_string(++served_) + "/version.json";
    server_.serve(path, body);
    return dl::check_launcher_update(server_.url(path), "0.1.10");
  }
  void SetUp() override {
    server_.http().Get("/missing/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<h1>gone</h1>", "text/html");
    });
    // Points at the path used by the first check() call, so a test must call check() before
    // following this redirect.
    server_.http().Get("/moved/version.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/v1/version.json");
    });
  }
  duskmere::test::TestServer server_;
  int served_ = 0;
};

TEST_F(UpdateCheck, NewerVersionRepliesTheRecord) {
  server_.start();
  // The unknown field is dropped, and the digest keeps its upper case in the record.
  auto update = check(R"({"version":"0.1.11","url":"https://h/l","sha256":"AB","notes":"Fixes","extra":1})");
  ASSERT_TRUE(update) << update.error();
  ASSERT_TRUE(*update);
  EXPECT_EQ(dl::to_json(**update), R"({"version":"0.1.11","url":"https://h/l","sha256":"AB","notes":"Fixes"})");
  // Redirects are followed.
  auto moved = dl::check_launcher_update(server_.url("/moved/version.json"), "0.1.10");
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->version, "0.1.11");
  // A manifest may also be an array, read in the order version, url, sha256; the absent notes
  // become an empty string.
  auto no_notes = check(R"(["1.0","u","s"])");
  ASSERT_TRUE(no_notes && *no_notes);
  EXPECT_EQ((*no_notes)->notes, "");
}

TEST_F(UpdateCheck, SameOrOlderRepliesNothing) {
  server_.start();
  // Parts compare as numbers, so 0.1.9 is older than 0.1.10 although it sorts later as text. A
  // pre-release of the running version, a capital V prefix and an empty version also give no
  // update, not an error.
  for (const char* version : {"0.1.10", "0.1.9", "V9.0.0", "0.1.10-beta", ""}) {
    auto update = check(std::string(R"({"version":")") + version + R"(","url":"u","sha256":"s"})");
    ASSERT_TRUE(update) << version << ": " << update.error();
    EXPECT_FALSE(*update) << version;
  }
}

TEST_F(UpdateCheck, FailureTexts) {
  server_.start();
  // The status is reported before any parsing, or the HTML body would give a "parse manifest"
  // error.
  EXPECT_EQ(dl::check_launcher_update(server_.url("/missing/version.json"), "0.1.10").error(),
            "manifest HTTP 404 Not Found");
  // A null message means that only the "parse manifest: " prefix is checked, not the parser's
  // exact wording.
  const struct {
    const char* body;
    const char* message;
  } bad[] = {
      {R"({"version":"1","url":"u","sha256":"s","notes":null})", "parse manifest: invalid type: null, expected a string"},
      {R"({"version":"1","url":"u"})", "parse manifest: missing field `sha256`"},
      {R"({"version":"1","url":"u","sha256":"s","url":"v"})", "parse manifest: duplicate field `url`"},
      {R"({"version":"1","url":"u","sha256":"s"} x)", nullptr},
      {"", nullptr},
      {"[1,2,3]", nullptr},
  };
  for (const auto& c : bad) {
    auto failed = check(c.body);
    ASSERT_FALSE(failed) << c.body;
    if (c.message)
      EXPECT_EQ(failed.error(), c.message);
    else
      EXPECT_TRUE(failed.error().starts_with("parse manifest: ")) << failed.error();
  }
  // A failed connection has its own prefix, which sets it apart from a bad status or a bad body.
  auto unreachable = dl::check_launcher_update("http://127.0.0.1:1/launcher/version.json", "0.1.10");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("fetch manifest: ")) << unreachable.error();
}

}  // namespace
