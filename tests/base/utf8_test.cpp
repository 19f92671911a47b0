// One UTF-8 decoder serves the checks, the lossy form and white-space trimming.
#include <gtest/gtest.h>

#include "duskmere/base/utf8.hpp"
#include "duskmere/base/white_space.hpp"

namespace base = duskmere::base;

namespace {

TEST(Utf8, DecodesWellFormedAndReplacesMaximalIllFormedParts) {
  struct Case {
    std::string_view bytes;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xE2\x82", 0xFFFD, 2},          // truncated: one replacement for both bytes
      {"\xC0\xA0", 0xFFFD, 1},          // overlong space
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\x80", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(base::decode_utf8_at(c.bytes, 0, length), c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(base::utf8_lossy("a\xE2\x82z\xC0\xA0"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceButNoIllFormedSpelling) {
  EXPECT_EQ(base::trim("\xE2\x80\xA8 \xC2\xA0host\xE3\x80\x80\t"), "host");
  EXPECT_EQ(base::trim("\xC0\xA0host\xC0\xA0"), "\xC0\xA0host\xC0\xA0");
  EXPECT_EQ(base::trim("host\xE2\x80"), "host\xE2\x80");
}

}  // namespace
