/*
 * Pins the exact bytes produced for CFF numbers, INDEX headers, whole glyph charstrings and CID
 * sets. The number writers append to the caller's buffer, so two small helpers give each value a
 * fresh one and return it for comparison. The contour test instead builds its expected bytes with
 * the charstring number writer, so it relies on the number tests for that part.
 */
#include "PDF/Font/CFFEncoding.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kyv {
namespace SDF {
namespace {

using Bytes = std::vector<UInt8>;

Bytes Dict(double v) {
  Bytes out;
  CFFWriteDictNumber(out, v);
  return out;
}

Bytes Charstring(double v, UInt32 grid = 0) {
  Bytes out;
  CFFWriteCharstringNumber(out, v, grid);
  return out;
}

TEST(CFFEncoding, DictIntegersTakeTheirShortestForm) {
  struct Case {
    double value;
    size_t bytes;
  } cases[] = {{107, 1}, {108, 2}, {1131, 2}, {1132, 3}, {-1131, 2}, {-1132, 3}, {32767, 3}, {32768, 5}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(Dict(c.value).size(), c.bytes) << c.value;
  EXPECT_EQ(Dict(0), Bytes{139});
  // Two-byte form: (247 - 247) * 256 + 0 + 108 = 108; a lead byte from 251 mirrors it for
  // negatives.
  EXPECT_EQ(Dict(108), (Bytes{247, 0}));
  EXPECT_EQ(Dict(-108), (Bytes{251, 0}));
  EXPECT_EQ(Dict(32768), (Bytes{29, 0, 0, 0x80, 0}));
  // -32768 still fits 16 bits, so it keeps the 28 form, while +32768 needs the five-byte 29 form.
  EXPECT_EQ(Dict(-32768), (Bytes{28, 0x80, 0}));
}

TEST(CFFEncoding, DictReals) {
  EXPECT_EQ(Dict(0.5), (Bytes{30, 0x0A, 0x5F}));
  // Nibbles after the 30: E is the minus sign, A the decimal point, F the end, giving - 2 . 2 5.
  EXPECT_EQ(Dict(-2.25), (Bytes{30, 0xE2, 0xA2, 0x5F}));
  // 1e-05 prints as "1e-05": 1 C 0 5, then the end nibble pair.
  EXPECT_EQ(Dict(1e-05), (Bytes{30, 0x1C, 0x05, 0xFF}));
  EXPECT_EQ(Dict(0.001), (Bytes{30, 0x0A, 0x00, 0x1F}));
}

TEST(CFFEncoding, CharstringNumbers) {
  EXPECT_EQ(Charstring(0.5), (Bytes{255, 0, 0, 0x80, 0}));
  // 255 leads a 16.16 fixed number: -1.5 * 65536 is 0xFFFE8000 in two's complement.
  EXPECT_EQ(Charstring(-1.5), (Bytes{255, 0xFF, 0xFE, 0x80, 0}));
  // 100000 = 97 * 1024 + 672: 97 1024 mul 672 add.
  EXPECT_EQ(Charstring(100000), (Bytes{97 + 139, 0xFA, 0x94, 12, 24, 0xF9, 0x34, 12, 10}));
  // On a grid of 1/2, 0.3 becomes 0.5; on a grid of 1, 0.7 becomes 1.
  EXPECT_EQ(Charstring(0.3, 2), (Bytes{255, 0, 0, 0x80, 0}));
  EXPECT_EQ(Charstring(0.7, 1), Bytes{140});
  // Out of the fixed range: floor, remainder, add.
  // 40000 = 39 * 1024 + 64.
  EXPECT_EQ(Charstring(40000.5),
            (Bytes{39 + 139, 0xFA, 0x94, 12, 24, 64 + 139, 12, 10, 255, 0, 0, 0x80, 0, 12, 10}));
}

TEST(CFFEncoding, IndexHeaders) {
  Bytes out;
  // An empty INDEX is its zero count alone, with no offset size or offsets.
  CFFWriteIndexHeader(out, 0, 4);
  EXPECT_EQ(out, (Bytes{0, 0}));
  out.clear();
  CFFWriteIndexHeader(out, 258, 2);
  EXPECT_EQ(out, (Bytes{1, 2, 2, 0, 0, 0, 1}));
}

TEST(CFFEncoding, CharstringsKeepQuadraticSegments) {
  // A TrueType-style contour: move, line, quadratic, close.
  const std::vector<UInt8> ops = {1, 2, 4, 6};
  const std::vector<double> points = {0, 0, 300, 0, 300, 300, 0, 300};
  double bbox[4] = {1e9, 1e9, -1e9, -1e9};
  Bytes out;
  CFFWriteCharstring(out, 500, ops, points, 1.0, 0, bbox);
  Bytes want;
  // The width goes first, ahead of the operands of the opening move.
  CFFWriteCharstringNumber(want, 500);
  for (double v : {0.0, 0.0}) CFFWriteCharstringNumber(want, v);
  want.push_back(21);
  for (double v : {300.0, 0.0}) CFFWriteCharstringNumber(want, v);
  want.push_back(5);
  // Control points 2/3 of the way to the quadratic's: (300, 200), (200, 300).
  for (double v : {0.0, 200.0, -100.0, 100.0, -200.0, 0.0}) CFFWriteCharstringNumber(want, v);
  // Operands are deltas from the previous point: (300, 0) to (300, 200) to (200, 300) to (0, 300).
  want.push_back(8);
  // The close writes no operator of its own; endchar follows the curve directly.
  want.push_back(14);
  EXPECT_EQ(out, want);
  EXPECT_EQ(bbox[0], 0);
  EXPECT_EQ(bbox[2], 300);
  EXPECT_EQ(bbox[3], 300);
}

TEST(CFFEncoding, CIDSets) {
  // Bits run from the high end: CID 9 is byte 1, 0x80 >> 1 = 0x40.
  EXPECT_EQ(CFFBuildCIDSet({0, 9}), (Bytes{0x80, 0x40}));
  EXPECT_EQ(CFFBuildCIDSet({7}), Bytes{0x01});
  EXPECT_EQ(CFFBuildCIDSet({8}), (Bytes{0x00, 0x80}));
  EXPECT_TRUE(CFFBuildCIDSet({}).empty());
  // CIDs beyond 16 bits name no glyph and allocate nothing.
  EXPECT_EQ(CFFBuildCIDSet({1, 0xFFFFFFFFu}), Bytes{0x40});
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
