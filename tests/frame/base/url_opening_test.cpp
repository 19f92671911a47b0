#include <gtest/gtest.h>

#include <string>

#include "duskmere/frame/url_opening.hpp"

namespace {

using duskmere::frame::url_opening_allowed;

TEST(UrlOpening, OnlyMailTelAndWebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/duskmere/issues", true},
      {"http://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:12345", true},
      {"https://x", false},  // nothing after the first word character run
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"ftp://example.com", false},
      {"https://\xc3\xa9xample.com", false},
      // No control character anywhere: the opener would cut at a NUL, and
      // the others change how handlers split an address.
      {"https://ex\nample", false},
      {"https://a\tb", false},
      {"https://a.b/\x7f", false},
      {"https://a.b/\xc2\x85", false},
      {"https://a.b/\xc2\xa0", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_opening_allowed(url), allowed) << url;
}

// Long addresses are judged like short ones instead of exhausting the stack.
TEST(UrlOpening, LongAddressesAreJudgedWithoutCrashing) {
  const std::string tail(2'000'000, 'x');
  EXPECT_TRUE(url_opening_allowed("https://a" + tail));
  EXPECT_TRUE(url_opening_allowed("mailto:" + tail));
  EXPECT_FALSE(url_opening_allowed("file://" + tail));
  EXPECT_FALSE(url_opening_allowed("https://\n" + tail));
}

// The text judged is the text handed on: a NUL ends the address for the
// opener, so an address holding one is refused however it begins.
TEST(UrlOpening, NulAnywhereIsRefused) {
  using namespace std::string_literals;
  EXPECT_FALSE(url_opening_allowed("https://a\0file:///etc/passwd"s));
  EXPECT_FALSE(url_opening_allowed("https://example.com/\0"s));
  EXPECT_FALSE(url_opening_allowed("https://a" + std::string(100000, 'x') + "\0"s));
}

}  // namespace
