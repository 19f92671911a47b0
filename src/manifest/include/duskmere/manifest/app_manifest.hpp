// The launcher's compiled-in description of itself.
#pragma once

#include <expected>
#include <string>

#include "duskmere/frame/app_manifest.hpp"

namespace duskmere::manifest {

// Builds the whole manifest from constants; fails only when a constant does not
// parse (start address, version, a pattern of the capability table).
std::expected<frame::AppManifest, std::string> build_app_manifest(frame::AssetTable assets);

// The capability table of the window "main" for the given website host.
frame::CapabilityTable capability_table(std::string_view website_host);

// 32 x 32 RGBA window icon.
frame::Icon default_icon();

}  // namespace duskmere::manifest
