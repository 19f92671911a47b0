// Build-time tool: renders the icon's SVG at one size, either as a PNG for the
// icon theme or as the comma-separated RGBA bytes (rows top to bottom, not
// premultiplied) that the window icon is compiled from.
//
//   icon SVG SIZE OUT.png
//   icon SVG SIZE OUT.inc
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string error_text(GError* error) { return error ? error->message : "unknown error"; }

// A new reference; the caller owns it.
GdkPixbuf* render(const char* svg, int size) {
  g_autoptr(GError) error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(svg, size, size, FALSE, &error);
  if (!pixbuf) throw std::runtime_error(std::string("cannot render ") + svg + ": " + error_text(error));
  if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(pixbuf);
    throw std::runtime_error(std::string(svg) + " did not render as " + std::to_string(size) + " square RGBA");
  }
  return pixbuf;
}

void write_png(GdkPixbuf* pixbuf, const std::string& out) {
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, out.c_str(), "png", &error, nullptr))
    throw std::runtime_error("cannot write " + out + ": " + error_text(error));
}

void write_bytes(GdkPixbuf* pixbuf, const std::string& out) {
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) file << unsigned{pixels[y * stride + x]} << ',';
    file << '\n';
  }
  if (!file.flush()) throw std::runtime_error("cannot write " + out);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4) throw std::runtime_error("usage: icon SVG SIZE OUT.png|OUT.inc");
  const int size = std::stoi(argv[2]);
  if (size <= 0) throw std::runtime_error("bad size " + std::string(argv[2]));
  g_autoptr(GdkPixbuf) pixbuf = render(argv[1], size);
  const std::string out = argv[3];
  if (out.ends_with(".png"))
    write_png(pixbuf, out);
  else if (out.ends_with(".inc"))
    write_bytes(pixbuf, out);
  else
    throw std::runtime_error("output must end in .png or .inc: " + out);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "icon: " << e.what() << '\n';
  return 1;
}
