/*
 * Trims white space from UTF-8 text, decoding one character at a time. Both trims ask
 * white_space_length how many bytes of white space start at an index, and stop when it answers 0.
 * The result is a view into the caller's text, so that text must outlive it.
 */
#include "duskmere/core/white_space.hpp"

namespace duskmere::core {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the sequence at `i` (well-formed or not) without reading past the end.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  // The lead byte alone gives the length: 0xE3 means 3. A stray 0x85 gets length 1 and decodes to
  // 0xFFFD, so it is not mistaken for U+0085.
  length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (length == 1 || i + length > text.size()) {
    length = 1;
    return b0 < 0x80 ? b0 : 0xFFFD;
  }
  // For length 3 the mask is 0x7F >> 3 = 0x0F, so E3 80 80 starts as 3 and ends as 0x3000.
  char32_t c = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return c;
}

}  // namespace

// `i` must be below text.size(), because the first byte is read unchecked.
std::size_t white_space_length(std::string_view text, std::size_t i) {
  std::size_t length = 0;
  return is_white_space(decode_at(text, i, length)) ? length : 0;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = white_space_length(text, i);
    if (n == 0) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // Start of the last character: step back over at most three continuation bytes.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = white_space_length(text, start);
    // The character must reach the end: for a space followed by a stray 0x80, n is 1 of 2 bytes,
    // and removing one byte would cut the 0x80 instead.
    if (n == 0 || start + n != text.size()) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace duskmere::core
