// Trimming by the Unicode White_Space set (25 characters), on UTF-8 text.
#pragma once

#include <string_view>

namespace duskmere::base {

// Byte length of the White_Space character that starts at `text[i]`, or 0.
std::size_t white_space_length(std::string_view text, std::size_t i);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace duskmere::base
