#pragma once
// Helpers of the flow writer's output tests: glyph runs of a real face,
// external readers (qpdf, pdfinfo, pdftotext, pdftoppm) run on saved files,
// and the pixels pdftoppm draws.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace flowkit {

inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Glyph records of `text` (ASCII) in the face at `size` points.
inline std::vector<FT::cGlyphPos> Glyphs(FT::FreeTypeFace& face, const std::string& text, double size) {
  std::vector<FT::cGlyphPos> out;
  const double upem = face.GetUnitsPerEm();
  Int32 x = 0;
  for (unsigned char c : text) {
    FT::cGlyphPos g{};
    g.glyph = static_cast<Int32>(face.GetGlyphIndex(c));
    g.code = c;
    g.x = x;
    g.advance = static_cast<Int32>(std::lround(face.GetGlyphAdvance(static_cast<UInt32>(g.glyph)) / upem * size * 40));
    x += g.advance;
    out.push_back(g);
  }
  return out;
}

// An RGB raster read from pdftoppm's PPM output.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    const unsigned char* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  // Every channel within `tolerance` of 0xRRGGBB.
  bool Near(int x, int y, unsigned want, int tolerance = 24) const {
    const unsigned got = At(x, y);
    if (got == 0xFFFFFFFFu) return false;
    for (int shift : {16, 8, 0})
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
  }
};

// Page 1 of the file drawn by pdftoppm at `dpi`; empty when it fails.
inline Pixels RenderWithPdftoppm(const std::string& pdf_path, int dpi) {
  Pixels px;
  const std::string prefix = pdf_path + ".ppm";
  const std::string cmd =
      "pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf_path + "' '" + prefix + "'";
  if (std::system(cmd.c_str()) != 0) return px;
  const std::string file = prefix + ".ppm";
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> px.width >> px.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || px.width <= 0 || px.height <= 0) return Pixels();
  px.rgb.resize(static_cast<size_t>(px.width) * px.height * 3);
  in.read(reinterpret_cast<char*>(px.rgb.data()), static_cast<std::streamsize>(px.rgb.size()));
  std::remove(file.c_str());
  return px;
}

// Every page of the file drawn by pdftoppm at `dpi` in one run.
inline std::vector<Pixels> RenderAllWithPdftoppm(const std::string& pdf_path, int dpi, int pages) {
  std::vector<Pixels> out;
  const std::string prefix = pdf_path + ".pages";
  if (std::system(("pdftoppm -r " + std::to_string(dpi) + " '" + pdf_path + "' '" + prefix + "'").c_str()) != 0)
    return out;
  for (int n = 1; n <= pages; ++n) {
    // pdftoppm pads page numbers to the width of the last one.
    std::string number = std::to_string(n);
    while (number.size() < std::to_string(pages).size()) number = "0" + number;
    const std::string file = prefix + "-" + number + ".ppm";
    Pixels px;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> px.width >> px.height >> maxval;
    in.get();
    if (magic == "P6" && maxval == 255 && px.width > 0 && px.height > 0) {
      px.rgb.resize(static_cast<size_t>(px.width) * px.height * 3);
      in.read(reinterpret_cast<char*>(px.rgb.data()), static_cast<std::streamsize>(px.rgb.size()));
    } else {
      px = Pixels();
    }
    std::remove(file.c_str());
    out.push_back(std::move(px));
  }
  return out;
}

// A 24-bit BMP of `w` × `h` pixels, `rgb` given row by row from the top.
inline std::string Bmp(int w, int h, const std::vector<unsigned>& rgb) {
  const int row = (w * 3 + 3) / 4 * 4;
  const int size = 54 + row * h;
  std::string b(static_cast<size_t>(size), '\0');
  auto put32 = [&](int at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<unsigned>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<unsigned>(w));
  put32(22, static_cast<unsigned>(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<unsigned>(row * h));
  for (int y = 0; y < h; ++y) {
    // Rows are stored from the bottom.
    const int at = 54 + (h - 1 - y) * row;
    for (int x = 0; x < w; ++x) {
      const unsigned c = rgb[static_cast<size_t>(y) * w + x];
      b[at + 3 * x] = static_cast<char>(c & 0xFF);
      b[at + 3 * x + 1] = static_cast<char>((c >> 8) & 0xFF);
      b[at + 3 * x + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  return b;
}

}  // namespace flowkit
}  // namespace kyv
