// Embedded files as the asset scheme serves them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "duskmere/frame/app_manifest.hpp"

namespace duskmere::frame {

struct ServedAsset {
  std::string mime_type;
  std::string body;  // decompressed
};

// MIME type from the file name's extension; "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view path);

// Decodes one brotli stream whole.
std::expected<std::string, std::string> brotli_decode(std::span<const std::uint8_t> data);

// The asset at an exact request path ("" and "/" mean "/index.html"); nullopt
// when none has that path, an error when its data does not decode.
std::optional<std::expected<ServedAsset, std::string>> find_asset(AssetTable assets, std::string_view request_path);

}  // namespace duskmere::frame
