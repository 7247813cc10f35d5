#pragma once
// Huge bi-level pages for the image benchmarks and the page-making tool: a
// text-like A4 scan at 300 dpi (lines of glyph-sized marks, rules and a
// filled block) tiled to any size and coded as CCITT Group 4.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/CCITTFaxEncode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

namespace bench {

// The tile's width is whole bytes, so that tiles join byte to byte.
constexpr unsigned kTileW = 2480, kTileH = 3508, kTileRow = kTileW / 8;

// The tile's rows, 1 bits black.
inline const std::vector<unsigned char>& BilevelTile() {
  static const std::vector<unsigned char> tile = [] {
    std::vector<unsigned char> img(size_t(kTileRow) * kTileH, 0);
    auto fill = [&](unsigned x0, unsigned y0, unsigned w, unsigned h) {
      for (unsigned y = y0; y < std::min(kTileH, y0 + h); ++y)
        for (unsigned x = x0; x < std::min(kTileW, x0 + w); ++x)
          img[size_t(y) * kTileRow + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    };
    std::mt19937 rng(2024);
    for (unsigned line = 300; line + 40 < kTileH - 300; line += 50) {
      unsigned x = 250 + rng() % 30;
      while (x < kTileW - 300) {
        const unsigned letters = 2 + rng() % 8;
        for (unsigned l = 0; l < letters; ++l) {
          const unsigned w = 12 + rng() % 10, h = 20 + rng() % 10;
          fill(x, line + 30 - h, 3, h);
          fill(x, line + 30 - h, w, 3);
          if (rng() % 2) fill(x + w - 3, line + 30 - h / 2, 3, h / 2);
          fill(x, line + 27, w, 3);
          x += w + 4;
        }
        x += 18 + rng() % 10;
      }
    }
    fill(200, 250, kTileW - 400, 4);
    fill(200, kTileH - 260, kTileW - 400, 4);
    fill(1500, 1200, 600, 400);
    return img;
  }();
  return tile;
}

// The tiled page, width × height, as Group 4 data (K -1, black 1 bits).
inline std::string BilevelPageG4(unsigned width, unsigned height) {
  const std::vector<unsigned char>& tile = BilevelTile();
  const size_t row_bytes = (size_t(width) + 7) / 8;
  auto sink = std::make_unique<kyv::Filters::MemoryFilter>(1 << 20, false);
  kyv::Filters::MemoryFilter* out = sink.get();
  kyv::Filters::CCITTFaxEncode enc(std::move(sink), kyv::Int32(width), 1 << 20);
  kyv::Filters::FilterWriter w(enc);
  std::vector<unsigned char> row(row_bytes);
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* t = &tile[size_t(y % kTileH) * kTileRow];
    for (size_t i = 0; i < row_bytes; ++i) row[i] = t[i % kTileRow];
    // Padding bits past the width stay white.
    if (width % 8) row[row_bytes - 1] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
    w.WriteBuffer(row.data(), kyv::UInt32(row_bytes));
  }
  w.Flush();
  // The encoder owns the sink: its bytes are copied while it lives.
  return std::string(reinterpret_cast<const char*>(out->GetBuffer()), out->GetWrittenSize());
}

}  // namespace bench
