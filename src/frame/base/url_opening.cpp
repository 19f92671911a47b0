#include "duskmere/frame/url_opening.hpp"

#include <algorithm>
#include <regex>

namespace duskmere::frame {

namespace {

// C0, DEL and C1 (U+0080-U+009F, UTF-8 C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

}  // namespace

bool url_opening_allowed(std::string_view url) {
  if (has_control_character(url)) return false;
  static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
  // The rule has no end anchor and its longest fixed prefix is "https://" plus
  // two characters, so a short head decides it; the regex engine recurses per
  // character and would exhaust the stack on a long address.
  const std::string_view head = url.substr(0, 64);
  return std::regex_search(head.begin(), head.end(), rule);
}

}  // namespace duskmere::frame
