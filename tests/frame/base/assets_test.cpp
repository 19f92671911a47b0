/*
 * Checks the lookup of embedded web assets, which are stored Brotli-compressed and unpacked when
 * requested. Each test builds a small table with the local compress helper and asks find_asset for
 * paths. The result has two layers: the outer one says whether the path exists, the inner one
 * whether its data could be unpacked. MIME types are derived from the path and are also tested by
 * themselves.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

#include "duskmere/frame/assets.hpp"

namespace {

using namespace duskmere::frame;

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  // size goes in as the room available and comes back as the bytes written, so the buffer is cut
  // to it afterwards.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(Assets, FoundByExactPathWithRootMeaningIndex) {
  const auto html = compress("<p>home</p>");
  const auto css = compress("body{}");
  const std::string big_text(300000, 'x');  // more than one decoder output buffer
  const auto big = compress(big_text);
  const Asset table[] = {{"/index.html", html}, {"/style.css", css}, {"/data/big.js", big}};

  // A case without a body is a path that must not be found. Matching is exact: case, a trailing
  // slash, a missing leading slash and ".." all lead to no asset, and only "/" and the empty path
  // are mapped to the index.
  struct Case {
    std::string_view request;
    std::optional<std::string_view> body;
    std::string_view mime;
  } cases[] = {
      {"/", "<p>home</p>", "text/html; charset=utf-8"},
      {"", "<p>home</p>", "text/html; charset=utf-8"},
      {"/index.html", "<p>home</p>", "text/html; charset=utf-8"},
      {"/style.css", "body{}", "text/css"},
      {"/data/big.js", big_text, "text/javascript"},
      {"/Style.css", std::nullopt, ""},
      {"/style.css/", std::nullopt, ""},
      {"style.css", std::nullopt, ""},
      {"/missing.js", std::nullopt, ""},
      {"/../style.css", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    auto found = find_asset(table, c.request);
    if (!c.body) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    // Tests both layers, found and unpacked, before the body is read through them.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->body, *c.body);
    EXPECT_EQ((*found)->mime_type, c.mime);
  }
}

TEST(Assets, DamagedDataIsAnErrorNotAPage) {
  auto data = compress("<p>some page text that is long enough</p>");
  const std::vector<std::uint8_t> truncated(data.begin(), data.begin() + data.size() / 2);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  // A complete stream followed by one extra byte must be refused too, so decoding successfully is
  // not enough: all the input has to be used up.
  auto trailing = data;
  trailing.push_back(0);
  const Asset table[] = {{"/a.html", truncated}, {"/b.html", garbage}, {"/c.html", trailing}};
  for (auto path : {"/a.html", "/b.html", "/c.html"}) {
    auto found = find_asset(table, path);
    // The path exists, so the outer layer must be set; only the inner one reports the damage. A
    // caller can thus tell a broken asset from a missing one.
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_FALSE(found->has_value()) << path;
  }
}

TEST(Assets, MimeTypesByExtension) {
  // The extension is compared without regard to case, and only the last path segment counts:
  // "/dir.js/file" has none and gets the general binary type. A name that is nothing but an
  // extension, "/.html", still counts as HTML.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/app.js", "text/javascript"},   {"/a/b.CSS", "text/css"},       {"/x.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},   {"/f.woff2", "font/woff2"},     {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"}, {"/.html", "text/html; charset=utf-8"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

}  // namespace
