// The rule of the URL-opening facility.
#pragma once

#include <string_view>

namespace duskmere::frame {

// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+", and no control character
// anywhere: the opener takes a C string, so a NUL would let it open a shorter
// address than the one judged, and other control characters change how
// handlers split or display an address.
bool url_opening_allowed(std::string_view url);

}  // namespace duskmere::frame
