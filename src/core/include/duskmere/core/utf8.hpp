// UTF-8 checks and the lossy display form of byte strings (paths).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace duskmere::core {

bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence becomes U+FFFD (as Unicode recommends).
std::string utf8_lossy(std::string_view bytes);
// A path's bytes in display form.
inline std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace duskmere::core
