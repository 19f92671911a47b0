// UTF-8 decoding, checks and the lossy display form of byte strings (paths):
// the one decoder of the code that links no GLib.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace duskmere::base {

// The character at `i` (< bytes.size()), its byte count in `length`; a
// maximal ill-formed subsequence is one U+FFFD of that length.
char32_t decode_utf8_at(std::string_view bytes, std::size_t i, std::size_t& length);

bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence becomes U+FFFD (as Unicode recommends).
std::string utf8_lossy(std::string_view bytes);
// A path's bytes in display form.
inline std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace duskmere::base
