/*
 * Builds small fonts in memory and takes decoded ones apart again. CompactTrueType fills a table
 * set and packs it with Sfnt into the first of three blocks, and CompressedEot compresses those
 * blocks and adds the EOT header. TablesOf goes the other way, splitting a font by its directory
 * and checking the table checksums as it does so.
 */
#pragma once
// Small synthetic fonts for the Embedded OpenType tests: SFNT directories,
// a compact TrueType font with a glyph, cvt and hdmx, and their EOTs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Filters/EmbeddedOpenTypeDecode.h"
#include "MTXTestEncoder.h"

namespace kyv {
namespace Filters {
namespace mtxfonts {

using mtxtest::Bytes;

inline void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void PutBE32(Bytes& b, uint32_t v) {
  PutBE16(b, v >> 16);
  PutBE16(b, v & 0xFFFF);
}
inline uint32_t BE32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}

// An SFNT with the tables in the given (directory) order; checksums 0.
inline Bytes Sfnt(uint32_t version, const std::vector<std::pair<std::string, Bytes>>& tables) {
  Bytes out;
  PutBE32(out, version);
  PutBE16(out, static_cast<uint32_t>(tables.size()));
  PutBE16(out, 0), PutBE16(out, 0), PutBE16(out, 0);
  // Table data starts after the 12-byte header and 16 bytes per entry. With two tables the first
  // is at 44; if it has 5 bytes, padding puts the second at 52, while the directory still says 5.
  size_t offset = 12 + 16 * tables.size();
  Bytes body;
  for (const auto& [tag, data] : tables) {
    // The tag is copied as it is, so it must have four characters: "cvt " needs its space.
    out.insert(out.end(), tag.begin(), tag.end());
    PutBE32(out, 0);
    PutBE32(out, static_cast<uint32_t>(offset + body.size()));
    PutBE32(out, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    while (body.size() % 4) body.push_back(0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Offsets and lengths are used without a range check, so the font must be complete. A tag that
// occurs twice keeps its last table.
inline std::map<std::string, Bytes> TablesOf(const Bytes& font) {
  std::map<std::string, Bytes> out;
  size_t n = (font[4] << 8) | font[5];
  for (size_t i = 0; i < n; ++i) {
    size_t d = 12 + 16 * i;
    std::string tag(font.begin() + d, font.begin() + d + 4);
    uint32_t off = BE32(font, d + 8), len = BE32(font, d + 12);
    out[tag] = Bytes(font.begin() + off, font.begin() + off + len);
    // head is summed with its checkSumAdjustment still 0.
    if (tag != "head") {
      EXPECT_EQ(BE32(font, d + 4),
                EmbeddedOpenTypeDecode::CalcTableChecksum(font.data() + off, len))
          << tag;
    }
  }
  return out;
}

inline Bytes Head(uint16_t units_per_em, uint16_t loc_format) {
  Bytes h(54, 0);
  h[0] = 0, h[1] = 1;
  // A decoder that passed this field through unchanged would leave 0x12345678 in its output.
  h[8] = 0x12, h[9] = 0x34, h[10] = 0x56, h[11] = 0x78;  // stale checkSumAdjustment
  h[12] = 0x5F, h[13] = 0x0F, h[14] = 0x3C, h[15] = 0xF5;
  h[18] = static_cast<uint8_t>(units_per_em >> 8), h[19] = static_cast<uint8_t>(units_per_em);
  h[51] = static_cast<uint8_t>(loc_format);
  return h;
}

inline Bytes Maxp(uint16_t glyphs) {
  Bytes m(32, 0);
  m[1] = 1;
  m[4] = static_cast<uint8_t>(glyphs >> 8), m[5] = static_cast<uint8_t>(glyphs);
  return m;
}

// Stands in for a table with bytes that can be recognised later; the terminating zero is left out.
// Lengths such as the 5 of "post!" also exercise the padding.
inline Bytes Filler(const char* text) { return Bytes(text, text + std::string(text).size()); }

// The three container blocks in order: the font tables, then the push data and the code of the
// glyph instructions.
struct TrueTypeCase {
  Bytes block1, push, code;
};

// Two glyphs (empty; one contour of three equal points with instructions),
// a compact cvt and hdmx.
inline TrueTypeCase CompactTrueType(const std::vector<std::string>& order) {
  Bytes hmtx;
  PutBE16(hmtx, 500), PutBE16(hmtx, 0), PutBE16(hmtx, 600), PutBE16(hmtx, 0);
  Bytes glyf{0x00, 0x00,                                           // glyph 0: empty
             0x00, 0x01, 0x02, 0x57, 0x57, 0x57,                   // 1 contour, end 2, flags
             0x0A, 0x14, 0x0A, 0x14, 0x0A, 0x14, 0x03, 0x02};      // triplets, 3 pushes, 2 code
  std::map<std::string, Bytes> t = {
      {"OS/2", Filler("os2 table data")}, {"cmap", Filler("cmap")},
      {"cvt ", {0x00, 0x03, 0x05, 0xEE, 0xFF, 0xFE, 0xF0, 0x03}},
      {"glyf", glyf},
      {"hdmx", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x0A, 0x06, 0x16}},
      {"head", Head(1000, 0)}, {"hhea", Filler("hhea-36-bytes")}, {"hmtx", hmtx},
      {"loca", {}}, {"maxp", Maxp(2)}, {"name", Filler("name")}, {"post", Filler("post!")}};
  std::vector<std::pair<std::string, Bytes>> tables;
  for (const std::string& tag : order) tables.emplace_back(tag, t.at(tag));
  // The 3 push bytes and 2 code bytes must agree with the counts 0x03 and 0x02 that end glyf.
  return {Sfnt(0x00010000, tables), {0x01, 0x02, 0x03}, {0x4B, 0x4C}};
}

// Sorted by byte value, so the capitals of OS/2 come first.
inline const std::vector<std::string> kTrueTypeOrder = {"OS/2", "cmap", "cvt ", "glyf", "hdmx", "head",
                                                 "hhea", "hmtx", "loca", "maxp", "name", "post"};

inline Bytes CompressedEot(const TrueTypeCase& c, uint32_t flags = 4) {
  Bytes data = mtxtest::MtxContainer(c.block1, c.push, c.code);
  // This flag marks data XORed with 0x50. The container alone is changed; the header stays plain
  // and carries the flags, which tell the decoder to undo it.
  if (flags & 0x10000000)
    for (uint8_t& b : data) b ^= 0x50;
  return mtxtest::MakeEot(data, 0x00020002, flags);
}

}  // namespace mtxfonts
}  // namespace Filters
}  // namespace kyv
