/*
 * Answers web-font queries from a folder of installed font packages. A family request is parsed
 * into a folder name and a list of faces, and the style sheet gets one rule for each face whose
 * file exists. The URLs in those rules lead back to the file lookup, which checks both names again
 * because a client can ask for any path. Folder and file naming must therefore agree between the
 * two methods.
 */
#include "web_fonts.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace duskmere::standin {

namespace {

// The defaults describe the regular face, used when a request names no styles.
struct Face {
  bool italic = false;
  int weight = 400;
};

// "Cormorant Garamond" -> "cormorant-garamond".
std::string folder_of(std::string_view family) {
  // An empty result means the name has a character outside letters, digits, space and plus, and
  // the caller skips that family.
  std::string folder;
  for (const char c : family) {
    if (c == ' ' || c == '+')
      folder += '-';
    else if (c >= 'A' && c <= 'Z')
      folder += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      folder += c;
    else
      return {};
  }
  return folder;
}

// Empty text gives no parts, and a separator at the end adds none: "a," gives one part, ",a" gives
// two.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(text)};
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

int number(const std::string& text, int otherwise) {
  try {
    std::size_t used = 0;
    const int n = std::stoi(text, &used);
    // stoi stops at the first character that is not a digit, so a range such as "400..700" would
    // pass as 400 without this comparison. Text without a number and values too large for int
    // throw and end in the fallback too.
    return used == text.size() ? n : otherwise;
  } catch (...) {
    return otherwise;
  }
}

// The styles after the family name: none is the regular face; "wght@400;600"
// or "ital,wght@0,400;1,400" list them.
std::vector<Face> faces_of(std::string_view axes) {
  if (axes.empty()) return {Face{}};
  const auto at = axes.find('@');
  if (at == std::string_view::npos) return {};
  const auto names = split(axes.substr(0, at), ',');
  std::vector<Face> faces;
  // For "ital,wght@0,400;1,400" the names are ital and wght, and the tuples "0,400" and "1,400"
  // give an upright and an italic face of weight 400. A tuple with a different number of values is
  // skipped.
  for (const auto& tuple : split(axes.substr(at + 1), ';')) {
    const auto values = split(tuple, ',');
    if (values.size() != names.size()) continue;
    Face face;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "ital") face.italic = values[i] == "1";
      // The fallback 0 marks an unreadable weight, and the check after the loop drops that face.
      // Without a wght axis the weight stays 400.
      if (names[i] == "wght") face.weight = number(values[i], 0);
    }
    if (face.weight > 0) faces.push_back(face);
  }
  return faces;
}

// Admits the names the style sheet produces. With no slash, leading dot or double dot, a name
// cannot lead out of the font folder.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return name.find("..") == std::string_view::npos;
}

}  // namespace

WebFonts::WebFonts(std::filesystem::path root) : root_(std::move(root)) {}

std::string WebFonts::style_sheet(const std::vector<std::string>& families) const {
  std::string css;
  for (const auto& request : families) {
    const auto colon = request.find(':');
    const std::string family = request.substr(0, colon);
    const std::string folder = folder_of(family);
    // This also keeps quotes out of the rule below, where the family is written between single
    // quotes as requested.
    if (folder.empty()) continue;
    for (const Face& face : faces_of(colon == std::string::npos ? "" : std::string_view(request).substr(colon + 1))) {
      const std::string style = face.italic ? "italic" : "normal";
      // Cormorant Garamond in italic 400 becomes "cormorant-garamond-latin-400-italic.woff2".
      const std::string file = folder + "-latin-" + std::to_string(face.weight) + "-" + style + ".woff2";
      std::error_code ec;
      // The error_code overload returns false for a missing folder instead of throwing, so the
      // face is simply left out.
      if (!std::filesystem::is_regular_file(root_ / folder / "files" / file, ec)) continue;
      css += "@font-face {\n  font-family: '" + family + "';\n  font-style: " + style +
             ";\n  font-weight: " + std::to_string(face.weight) + ";\n  font-display: swap;\n  src: url(/s/" + folder +
             "/" + file + ") format('woff2');\n}\n";
    }
  }
  return css;
}

std::optional<std::string> WebFonts::font_file(std::string_view folder, std::string_view name) const {
  if (!plain_name(folder) || !plain_name(name) || !name.ends_with(".woff2")) return std::nullopt;
  std::ifstream in(root_ / std::string(folder) / "files" / std::string(name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace duskmere::standin
