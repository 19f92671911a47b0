// Unicode lower-casing of UTF-8 text, independent of the locale.
#pragma once

#include <string>
#include <string_view>

namespace duskmere::downloads {

// Full lower-case mapping: U+0130 becomes "i" with a combining dot above, and a
// capital sigma at the end of a word becomes the final form. Text that is not
// UTF-8 is lower-cased in its ASCII letters only.
std::string unicode_lower(std::string_view text);

}  // namespace duskmere::downloads
