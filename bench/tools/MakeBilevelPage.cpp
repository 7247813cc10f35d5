// Writes a one-page PDF holding one CCITT Group 4 image drawn over the whole
// page: a text-like scan (lines of glyph-sized marks, rules and filled
// blocks) tiled to any size, for measuring the time and memory of drawing
// huge bi-level pages beside other renderers without keeping such files.
//
//   make_bilevel_page OUT.pdf WIDTH HEIGHT DPI [image|mask]
//
// "image" (the default) is a 1-bit DeviceGray image, "mask" an image mask
// painted black. Black samples are 0 in the decoded data (BlackIs1 false).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/CCITTFaxEncode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One A4 page at 300 dpi, 1 bits black; its width is whole bytes so that
// tiles join byte to byte.
constexpr unsigned kTileW = 2480, kTileH = 3508, kTileRow = kTileW / 8;

void Fill(Bytes& img, unsigned x0, unsigned y0, unsigned w, unsigned h) {
  for (unsigned y = y0; y < std::min(kTileH, y0 + h); ++y)
    for (unsigned x = x0; x < std::min(kTileW, x0 + w); ++x)
      img[size_t(y) * kTileRow + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
}

Bytes Tile() {
  Bytes img(size_t(kTileRow) * kTileH, 0);
  std::mt19937 rng(2024);
  for (unsigned line = 300; line + 40 < kTileH - 300; line += 50) {
    unsigned x = 250 + rng() % 30;
    while (x < kTileW - 300) {
      const unsigned letters = 2 + rng() % 8;
      for (unsigned l = 0; l < letters; ++l) {
        const unsigned w = 12 + rng() % 10, h = 20 + rng() % 10;
        Fill(img, x, line + 30 - h, 3, h);
        Fill(img, x, line + 30 - h, w, 3);
        if (rng() % 2) Fill(img, x + w - 3, line + 30 - h / 2, 3, h / 2);
        Fill(img, x, line + 27, w, 3);
        x += w + 4;
      }
      x += 18 + rng() % 10;
    }
  }
  Fill(img, 200, 250, kTileW - 400, 4);
  Fill(img, 200, kTileH - 260, kTileW - 400, 4);
  Fill(img, 1500, 1200, 600, 400);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s OUT.pdf WIDTH HEIGHT DPI [image|mask]\n", argv[0]);
    return 2;
  }
  const long width = std::atol(argv[2]), height = std::atol(argv[3]);
  const double dpi = std::atof(argv[4]);
  const bool mask = argc > 5 && std::strcmp(argv[5], "mask") == 0;
  if (width <= 0 || height <= 0 || width > 1000000 || height > 1000000 || !(dpi > 0)) {
    std::fprintf(stderr, "bad size\n");
    return 2;
  }
  const Bytes tile = Tile();
  const size_t row_bytes = size_t(width + 7) / 8;
  auto sink = std::make_unique<kyv::Filters::MemoryFilter>(1 << 20, false);
  kyv::Filters::MemoryFilter* out = sink.get();
  std::string coded;
  {
    kyv::Filters::CCITTFaxEncode enc(std::move(sink), kyv::Int32(width), 1 << 20);
    kyv::Filters::FilterWriter w(enc);
    Bytes row(row_bytes);
    for (long y = 0; y < height; ++y) {
      const unsigned char* t = &tile[size_t(y % kTileH) * kTileRow];
      for (size_t i = 0; i < row_bytes; ++i) row[i] = t[i % kTileRow];
      // Padding bits past the width stay white.
      if (width % 8) row[row_bytes - 1] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
      w.WriteBuffer(row.data(), kyv::UInt32(row_bytes));
    }
    w.Flush();
    // The encoder owns the sink.
    coded.assign(reinterpret_cast<const char*>(out->GetBuffer()), out->GetWrittenSize());
  }

  const double pw = width * 72.0 / dpi, ph = height * 72.0 / dpi;
  char buf[512];
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& text) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::snprintf(buf, sizeof buf,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.4f %.4f] /Resources << /XObject << /Im0 5 0 R >> >> "
                "/Contents 4 0 R >>",
                pw, ph);
  object(buf);
  std::snprintf(buf, sizeof buf, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", pw, ph);
  const std::string content = mask ? std::string("0 g ") + buf : std::string(buf);
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::snprintf(buf, sizeof buf,
                "<< /Type /XObject /Subtype /Image /Width %ld /Height %ld %s /BitsPerComponent 1 "
                "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %ld /Rows %ld >> /Length %zu >>\nstream\n",
                width, height, mask ? "/ImageMask true" : "/ColorSpace /DeviceGray", width, height, coded.size());
  object(std::string(buf) + coded + "\nendstream");
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
