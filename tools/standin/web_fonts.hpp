// The web-font service's part: a style sheet for a "/css2" family query and
// the font files it names, from the OFL font packages npm installs under
// node_modules/@fontsource (one folder per family, "cinzel",
// "cormorant-garamond"). A family, or a style of one, without files there is
// left out of the style sheet, so the page falls back to its next font.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duskmere::standin {

class WebFonts {
 public:
  explicit WebFonts(std::filesystem::path root);

  // `families` are the query's "family" values, e.g. "Cinzel:wght@400;600"
  // or "Cormorant Garamond:ital,wght@0,400;1,400".
  std::string style_sheet(const std::vector<std::string>& families) const;

  // A file named by the style sheet: "/s/" + folder + "/" + file name.
  std::optional<std::string> font_file(std::string_view folder, std::string_view name) const;

 private:
  std::filesystem::path root_;
};

}  // namespace duskmere::standin
