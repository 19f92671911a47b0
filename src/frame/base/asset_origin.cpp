/*
 * Builds the local pages' origin and recognises their URLs by comparing the parsed scheme and
 * host, not a prefix.
 */
#include "duskmere/frame/asset_origin.hpp"

#include "duskmere/frame/url.hpp"

namespace duskmere::frame {

std::string local_origin() { return std::string(asset_scheme) + "://" + std::string(asset_host); }

bool is_local_page(std::string_view page_url) {
  auto url = parse_url(page_url);
  return url && url->scheme == asset_scheme && url->host == asset_host;
}

}  // namespace duskmere::frame
