// The origin of the embedded pages: the asset scheme serves them under
// "<asset_scheme>://<asset_host>", the local origin class.
#pragma once

#include <string>
#include <string_view>

namespace duskmere::frame {

inline constexpr std::string_view asset_scheme = "duskmere";
inline constexpr std::string_view asset_host = "localhost";

// "duskmere://localhost", as the channel script compares origins.
std::string local_origin();

// A page address of the local origin.
bool is_local_page(std::string_view page_url);

}  // namespace duskmere::frame
