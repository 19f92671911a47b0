/*
 * Checks the encoder against fixed vectors, where four bytes give five characters, and that two
 * invoke keys made in a row differ.
 */
#include <gtest/gtest.h>

#include "duskmere/frame/z85.hpp"

namespace {

using duskmere::frame::z85_encode;

TEST(Z85, KnownVectors) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::uint8_t zeros[4] = {};
  EXPECT_EQ(z85_encode(zeros), "00000");
  const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(ones), "%nSc0");
  const std::uint8_t odd[3] = {1, 2, 3};
  // Three bytes are not a multiple of four, so the result is empty rather than padded.
  EXPECT_EQ(z85_encode(odd), "");
}

TEST(InvokeKey, TwentyCharactersFreshEachTime) {
  const auto a = duskmere::frame::make_invoke_key();
  const auto b = duskmere::frame::make_invoke_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 20u);
  EXPECT_EQ(b->size(), 20u);
  EXPECT_NE(*a, *b);
}

}  // namespace
