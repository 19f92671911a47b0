// The page files compiled into the executable, brotli-compressed.
#pragma once

#include "duskmere/frame/app_manifest.hpp"

namespace duskmere::manifest {

frame::AssetTable embedded_assets();

}  // namespace duskmere::manifest
