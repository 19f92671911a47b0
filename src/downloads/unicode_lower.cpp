#include "unicode_lower.hpp"

#include <glib.h>

namespace duskmere::downloads {
namespace {

constexpr gunichar capital_dotted_i = 0x130;
constexpr gunichar capital_sigma = 0x3a3;

bool cased(gunichar c) { return g_unichar_islower(c) || g_unichar_isupper(c) || g_unichar_istitle(c); }

// Marks, format characters, modifiers and the in-word punctuation that the
// final-sigma rule looks through.
bool case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default: break;
  }
  switch (c) {
    case 0x27: case 0x2e: case 0x3a: case 0xb7: case 0x387: case 0x55f: case 0x5f4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xfe13: case 0xfe52: case 0xfe55: case 0xff07: case 0xff0e: case 0xff1a:
      return true;
    default: return false;
  }
}

// The first character that is not case-ignorable, from `i` in steps of `step`, is cased.
bool cased_beyond(const std::u32string& chars, std::ptrdiff_t i, std::ptrdiff_t step) {
  // The index is signed so that a backward walk can end at -1. Reaching either end of the text
  // without a deciding character counts as not cased.
  for (; i >= 0 && i < static_cast<std::ptrdiff_t>(chars.size()); i += step)
    if (!case_ignorable(chars[i])) return cased(chars[i]);
  return false;
}

// g_unichar_to_utf8 writes up to six bytes and no terminating NUL, so the length it returns is
// what bounds the append.
void append_utf8(std::string& out, gunichar c) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Text containing a NUL takes the ASCII route as well. Bytes outside A to Z pass through
  // unchanged there.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ||
      text.find('\0') != std::string_view::npos) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::u32string chars;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    chars.push_back(g_utf8_get_char(p));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c == capital_dotted_i) {
      out += "i\xcc\x87";
    } else if (c == capital_sigma) {
      const auto at = static_cast<std::ptrdiff_t>(i);
      // In "ΟΔΟΣ" the sigma has a letter before it and none after, so it becomes the final form. A
      // sigma standing alone, or one that starts a word, fails the first test and gets the
      // ordinary form.
      const bool word_final = cased_beyond(chars, at - 1, -1) && !cased_beyond(chars, at + 1, 1);
      append_utf8(out, word_final ? 0x3c2 : 0x3c3);
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
  return out;
}

}  // namespace duskmere::downloads
