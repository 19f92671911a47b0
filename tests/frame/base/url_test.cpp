// The spellings of an address the capability table meets, and the origin
// each one is judged to have.
#include <gtest/gtest.h>

#include "duskmere/frame/asset_origin.hpp"
#include "duskmere/frame/capability_check.hpp"
#include "duskmere/frame/url.hpp"

namespace {

using namespace duskmere::frame;

struct Spelling {
  const char* pattern;
  const char* url;
  bool matches;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.url << " against " << s.pattern; }

class OriginSpelling : public testing::TestWithParam<Spelling> {};

TEST_P(OriginSpelling, IsJudgedByItsOrigin) {
  const Spelling& s = GetParam();
  EXPECT_EQ(url_pattern_matches(s.pattern, s.url), s.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginSpelling,
    testing::Values(
        // Ports: the scheme's default, written or not, is one origin; any other is another.
        Spelling{"https://example.org/**", "https://example.org:443/x", true},
        Spelling{"https://example.org:443/**", "https://example.org/x", true},
        Spelling{"https://example.org/**", "https://example.org:0443/x", true},
        Spelling{"https://example.org/**", "https://example.org:8443/x", false},
        Spelling{"https://127.0.0.1:8443/**", "https://127.0.0.1:8443/launcher/", true},
        Spelling{"https://127.0.0.1:8443/**", "https://127.0.0.1/launcher/", false},
        Spelling{"http://example.org/**", "http://example.org:80/", true},
        Spelling{"https://example.org/**", "https://example.org:99999/", false},
        // IPv6 hosts, brackets and letter case.
        Spelling{"https://[::1]:8443/**", "https://[::1]:8443/x", true},
        Spelling{"https://[::1]:8443/**", "https://[::1]/x", false},
        Spelling{"https://[fe80::a]/**", "https://[FE80::A]:443/", true},
        Spelling{"https://[::1]/**", "https://[::1/", false},
        // User info is no part of the origin; a second '@' makes no host.
        Spelling{"https://example.org/**", "https://user:pw@example.org/x", true},
        Spelling{"https://example.org/**", "https://evil.test@example.org/", true},
        Spelling{"https://example.org/**", "https://example.org@evil.test/", false},
        Spelling{"https://example.org/**", "https://a@example.org@evil.test/", false},
        // Upper-case schemes and hosts.
        Spelling{"https://example.org/**", "HTTPS://EXAMPLE.ORG/x", true},
        Spelling{"https://example.org/**", "HtTpS://Example.Org:443/", true},
        Spelling{"https://example.org/**", "http://example.org/", false},
        // A trailing dot names another host, as it does in the browser's origins.
        Spelling{"https://example.org/**", "https://example.org./", false},
        Spelling{"https://example.org/**", "https://example.org.evil.test/", false},
        // Hosts that decode to something no host holds.
        Spelling{"https://example.org/**", "https://example.org%2F.evil/", false},
        Spelling{"https://example.org/**", "https://exa mple.org/", false},
        // Paths: dot segments are resolved before the pattern is applied.
        Spelling{"https://example.org/launcher/*", "https://example.org/launcher/../admin", false},
        Spelling{"https://example.org/launcher/*", "https://example.org/launcher/a/b?q=1#f", true},
        Spelling{"https://example.org/launcher/*", "https://example.org", false},
        // Not an address of that origin at all.
        Spelling{"https://example.org/**", "not a url", false},
        Spelling{"https://example.org/**", "https:example.org/", false},
        Spelling{"https://example.org/**", "blob:https://example.org/uuid", false}));

TEST(Url, PartsForOriginTexts) {
  const auto ipv6 = parse_url("HTTPS://[::A]:8443/p?q#f");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->scheme, "https");
  EXPECT_EQ(ipv6->host, "[::a]");
  EXPECT_EQ(ipv6->port, "8443");
  EXPECT_EQ(ipv6->path, "/p");
  const auto bare = parse_url("https://Example.org");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->host, "example.org");
  EXPECT_EQ(bare->port, "");
  EXPECT_EQ(bare->path, "/");
  EXPECT_EQ(parse_url("https://example.org/a%2Fb")->path, "/a%2Fb");
  EXPECT_FALSE(parse_url("https:///x"));
  EXPECT_FALSE(parse_url(std::string_view("https://example.org\0.evil/", 26)));
}

TEST(Url, LocalPagesAreTheAssetSchemesOrigin) {
  EXPECT_TRUE(is_local_page("duskmere://localhost/index.html"));
  EXPECT_TRUE(is_local_page("DUSKMERE://LOCALHOST/"));
  EXPECT_FALSE(is_local_page("duskmere://localhost.evil/"));
  EXPECT_FALSE(is_local_page("https://localhost/"));
  EXPECT_FALSE(is_local_page("about:blank"));
}

}  // namespace
