/*
 * Reads version text into a list of numbers and orders such lists. Parts that are not numbers are
 * dropped instead of failing, so unusable text gives an empty list, which is never newer than
 * another.
 */
#include <charconv>

#include "duskmere/downloads/update.hpp"

namespace duskmere::downloads {

// "v1.4.2-beta" gives 1 and 4, because "2-beta" is not all digits; a part too large for 32 bits is
// dropped as well.
std::vector<std::uint32_t> version_tuple(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::uint32_t value = 0;
    const auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error == std::errc() && ptr == part.data() + part.size()) parts.push_back(value);
  }
  return parts;
}

bool version_newer(const std::vector<std::uint32_t>& candidate, const std::vector<std::uint32_t>& current) {
  // Lexicographic order: the first differing element decides, a longer list wins a tie.
  return current < candidate;
}

}  // namespace duskmere::downloads
