/*
 * Serves files from a table of brotli-compressed assets. find_asset matches the request path,
 * takes the MIME type from the extension and decompresses the data anew for each hit.
 */
#include "duskmere/frame/assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "duskmere/base/try.hpp"

namespace duskmere::frame {

std::string_view mime_type_for(std::string_view path) {
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry table[] = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},                  {".js", "text/javascript"},
      {".mjs", "text/javascript"},           {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".webp", "image/webp"},
      {".ico", "image/x-icon"},              {".woff", "font/woff"},
      {".woff2", "font/woff2"},              {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must follow the last slash, so "/v1.2/readme" has no extension and gets the fallback
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = path.substr(dot);
    // The table is in lower case and only the requested extension is folded, in its ASCII letters:
    // ".PNG" finds ".png".
    for (const auto& e : table) {
      if (e.ext.size() != ext.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < ext.size() && same; ++i)
        same = e.ext[i] == (ext[i] >= 'A' && ext[i] <= 'Z' ? ext[i] + ('a' - 'A') : ext[i]);
      if (same) return e.mime;
    }
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decode(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected("brotli decoder unavailable");
  std::string out;
  std::size_t avail_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::uint8_t buffer[64 * 1024];
  // Every pass offers an emptied 64 KiB buffer, while avail_in and next_in keep their place in the
  // input. An asset of 100 KiB thus comes out as 64 KiB and then 36 KiB.
  for (;;) {
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // The decoder reports success at the end of the stream even when input bytes are left over.
      if (avail_in != 0) return std::unexpected("trailing data after brotli stream");
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole input was offered from the start, so a request for more means it was cut short;
    // empty data ends here too.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated brotli stream");
    return std::unexpected(std::string("brotli: ") +
                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

// The outer optional is empty when no asset has that path; an error inside it means the asset
// exists but did not decompress.
std::optional<std::expected<ServedAsset, std::string>> find_asset(AssetTable assets, std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  for (const auto& asset : assets) {
    // The comparison is exact and case-sensitive, so a query string left on the path would prevent
    // a match.
    if (asset.path != request_path) continue;
    return ServedAsset{std::string(mime_type_for(asset.path)), DUSK_TRY(brotli_decode(asset.brotli))};
  }
  return std::nullopt;
}

}  // namespace duskmere::frame
