/*
 * Checks the Embedded OpenType decoder against files that the test encoder builds in memory, so no
 * installed fonts are needed. Whole-file tests wrap font data in an EOT header, serve it from a
 * memory filter, run the decoder and compare the font or the tables cut from it. A null font
 * pointer means refusal, which is kept apart from a font of no bytes. The later tests call the
 * decoder's static helpers directly on hand-made bytes, where the expected values can be worked
 * out on paper.
 */
#include "Filters/EmbeddedOpenTypeDecode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Filters/FilterWriter.h"
#include "MTXTestEncoder.h"
#include "MTXTestFonts.h"

namespace kyv {
namespace Filters {
namespace {

using mtxtest::Bytes;
using namespace mtxfonts;

// The memory filter is first a sink and then a source: the bytes are written and flushed before
// SetAsInputFilter turns it round for the decoder to read.
std::unique_ptr<MemoryFilter> Source(const Bytes& data) {
  auto mem = std::make_unique<MemoryFilter>(static_cast<UInt32>(data.size()), false);
  FilterWriter w(*mem);
  w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
  w.Flush();
  mem->SetAsInputFilter();
  return mem;
}

// The font of an EOT, or "<none>".
const std::vector<UChar>* Decode(EmbeddedOpenTypeDecode& dec) {
  dec.Process();
  return dec.GetDecodedFont();
}

// The pointer comes from a decoder that dies on return, so the bytes are copied out. An empty
// result is ambiguous by itself; ok tells an empty font from none.
Bytes DecodeOrEmpty(const Bytes& eot, bool* ok) {
  EmbeddedOpenTypeDecode dec(Source(eot), 256);
  const std::vector<UChar>* font = Decode(dec);
  *ok = font != nullptr;
  return font ? Bytes(font->begin(), font->end()) : Bytes();
}

TEST(EmbeddedOpenTypeDecodeTest, PlainFontDataAcrossVersions) {
  Bytes font = Filler("\x00\x01\x00\x00 any sfnt bytes");
  for (uint32_t version : {0x00010000u, 0x00020001u, 0x00020002u}) {
    bool ok;
    EXPECT_EQ(DecodeOrEmpty(mtxtest::MakeEot(font, version, 0), &ok), font) << version;
    EXPECT_TRUE(ok);
  }
  Bytes hidden = font;
  // Flag 0x10000000 marks font data XORed with 0x50. The test applies the XOR itself, so the
  // decoder has to undo it to give back the plain bytes.
  for (uint8_t& b : hidden) b ^= 0x50;
  bool ok;
  EXPECT_EQ(DecodeOrEmpty(mtxtest::MakeEot(hidden, 0x00010000, 0x10000000), &ok), font);
  // No font data under a valid header is still a success, with a font of zero length.
  EXPECT_EQ(DecodeOrEmpty(mtxtest::MakeEot({}, 0x00010000, 0), &ok), Bytes());
  EXPECT_TRUE(ok);
}

TEST(EmbeddedOpenTypeDecodeTest, BadHeadersGiveNoFont) {
  Bytes font = Filler("font");
  struct Case {
    Bytes eot;
    const char* what;
  } cases[] = {
      {mtxtest::MakeEot(font, 0x00020002, 0, 1), "EOTSize one too large"},
      {mtxtest::MakeEot(font, 0x00020002, 0, -1), "EOTSize one too small"},
      {mtxtest::MakeEot(font, 0x00020000, 0), "unknown version"},
      {Bytes{1, 2, 3}, "three bytes"},
      {Bytes(), "nothing"},
  };
  for (const Case& c : cases) {
    bool ok = true;
    DecodeOrEmpty(c.eot, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
  // Sizes from the header are checked against what is there before anything
  // is allocated.
  Bytes huge = mtxtest::MakeEot(font, 0x00010000, 0);
  // The header starts with two little-endian sizes, the whole file's and the font data's. They
  // become 0xFFFFFFFF and 0xF0FFFFFF, far more than the few bytes present.
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
  huge[4] = huge[5] = huge[6] = 0xFF, huge[7] = 0xF0;
  bool ok = true;
  DecodeOrEmpty(huge, &ok);
  EXPECT_FALSE(ok);
}

TEST(EmbeddedOpenTypeDecodeTest, CompressedTrueTypeIsRebuilt) {
  for (uint32_t flags : {0x4u, 0x10000004u}) {
    bool ok;
    Bytes font = DecodeOrEmpty(CompressedEot(CompactTrueType(kTrueTypeOrder), flags), &ok);
    ASSERT_TRUE(ok) << flags;
    // 0xB1B0AFBA is the sum a complete sfnt file must have. It comes out only if the adjustment in
    // head was computed over the final bytes of the rebuilt tables.
    EXPECT_EQ(EmbeddedOpenTypeDecode::CalcTableChecksum(font.data(), font.size()), 0xB1B0AFBAu);
    std::map<std::string, Bytes> t = TablesOf(font);
    EXPECT_EQ(t["cvt "], (Bytes{0x00, 0x05, 0x00, 0x03, 0xFF, 0x12}));
    // One record of four bytes: size 10, widest advance 6, then the widths 5 and 4 of the two
    // glyphs.
    EXPECT_EQ(t["hdmx"], (Bytes{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04,
                               0x0A, 0x06, 0x05, 0x04}));
    // Three points at (11, 21), (22, 42) and (33, 63), stored as equal one-byte steps. Flag 0x3F
    // has the repeat bit set, and the 2 after it stands for the other two points.
    Bytes glyph1{0x00, 0x01, 0x00, 0x0B, 0x00, 0x15, 0x00, 0x21, 0x00, 0x3F,  // contours, box
                 0x00, 0x02, 0x00, 0x06,                                      // end, instr len
                 0xB2, 0x01, 0x02, 0x03, 0x4B, 0x4C,                          // push 1 2 3, code
                 0x3F, 0x02,                                                  // flag repeated
                 0x0B, 0x0B, 0x0B, 0x15, 0x15, 0x15};
    EXPECT_EQ(t["glyf"], glyph1);
    // Short loca entries hold half the offset: glyph 0 is empty, and glyph 1 ends at 0x0E * 2 =
    // 28, the length of glyph1 above.
    EXPECT_EQ(t["loca"], (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x0E}));
    EXPECT_EQ(t["OS/2"], Filler("os2 table data"));
    Bytes head = Head(1000, 0);
    // Bytes 8 to 11 are the checksum adjustment, which depends on the whole font. They are taken
    // from the output because the checksum test above already covers them.
    std::copy(t["head"].begin() + 8, t["head"].begin() + 12, head.begin() + 8);
    EXPECT_EQ(t["head"], head);
  }
}

TEST(EmbeddedOpenTypeDecodeTest, CompressedCffKeepsEveryTable) {
  std::vector<std::pair<std::string, Bytes>> tables = {
      {"CFF ", Filler("compact font format program bytes")},
      {"OS/2", Filler("os2")}, {"cmap", Filler("cmap data!")}, {"head", Head(2048, 0)},
      {"hhea", Filler("hhea")}, {"hmtx", Bytes(8, 1)}, {"maxp", {0, 0, 0x50, 0, 0, 2}},
      {"name", Filler("a name table")}, {"post", Filler("post")}};
  Bytes sfnt = Sfnt(0x4F54544F, tables);
  bool ok;
  // CFF outlines need no separate push and code streams, so the second and third blocks are empty.
  Bytes font = DecodeOrEmpty(mtxtest::MakeEot(mtxtest::MtxContainer(sfnt, {}, {}), 0x00010000, 4),
                             &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(EmbeddedOpenTypeDecode::CalcTableChecksum(font.data(), font.size()), 0xB1B0AFBAu);
  std::map<std::string, Bytes> t = TablesOf(font);
  for (const auto& [tag, data] : tables) {
    if (tag != "head") {
      EXPECT_EQ(t[tag], data) << tag;
    }
  }
}

TEST(EmbeddedOpenTypeDecodeTest, BrokenContainersAndDirectoriesGiveNoFont) {
  auto decodes = [](const Bytes& font_data) {
    bool ok;
    DecodeOrEmpty(mtxtest::MakeEot(font_data, 0x00010000, 4), &ok);
    return ok;
  };
  TrueTypeCase c = CompactTrueType(kTrueTypeOrder);
  Bytes good = mtxtest::MtxContainer(c.block1, c.push, c.code);
  // The unchanged container must decode first; otherwise the refusals below would prove nothing
  // about the one change made in each.
  EXPECT_TRUE(decodes(good));
  Bytes v2 = good;
  v2[0] = 2;
  EXPECT_FALSE(decodes(v2));
  Bytes past = good;
  // Byte 7 is the high byte of the third block's three-byte offset, which now points far past the
  // end.
  past[7] = 0x7F;
  EXPECT_FALSE(decodes(past));
  // Without loca a TrueType font cannot be rebuilt.
  std::vector<std::string> no_loca = kTrueTypeOrder;
  no_loca.erase(std::find(no_loca.begin(), no_loca.end(), "loca"));
  TrueTypeCase n = CompactTrueType(no_loca);
  EXPECT_FALSE(decodes(mtxtest::MtxContainer(n.block1, n.push, n.code)));
  // A required table twice.
  std::vector<std::string> twice = kTrueTypeOrder;
  twice.push_back("name");
  TrueTypeCase t = CompactTrueType(twice);
  EXPECT_FALSE(decodes(mtxtest::MtxContainer(t.block1, t.push, t.code)));
  // An unknown outline kind.
  Bytes other = c.block1;
  other[0] = 0x74;
  EXPECT_FALSE(decodes(mtxtest::MtxContainer(other, c.push, c.code)));
  // A first block that does not decompress throws.
  Bytes bad = good;
  for (size_t i = 10; i < 20; ++i) bad[i] = 0xFF;
  bad.resize(20);
  // Both offsets become 20, the container's size, so the first block is the ten 0xFF bytes after
  // the header and the other two are empty.
  bad[4] = 0, bad[5] = 0, bad[6] = 20, bad[7] = 0, bad[8] = 0, bad[9] = 20;
  EmbeddedOpenTypeDecode dec(Source(mtxtest::MakeEot(bad, 0x00010000, 4)), 0);
  EXPECT_THROW(dec.Process(), Common::Exception);
}

TEST(EmbeddedOpenTypeDecodeTest, WindowDeliversTheFont) {
  TrueTypeCase c = CompactTrueType(kTrueTypeOrder);
  Bytes eot = CompressedEot(c);
  bool ok;
  Bytes expected = DecodeOrEmpty(eot, &ok);
  EmbeddedOpenTypeDecode dec(Source(eot), 256);
  FilterReader reader(dec);
  std::vector<UInt8> read;
  // Process is not called here: reading through the filter has to trigger the decoding and hand
  // out the same bytes.
  reader.ReadAll(read);
  EXPECT_EQ(Bytes(read.begin(), read.end()), expected);
}

TEST(EmbeddedOpenTypeDecodeTest, CompactCvt) {
  Bytes data{0x05, 0xEE, 0xFF, 0xFE, 0xF0, 0x03, 0xF8, 0x01, 0xEF, 0xEE, 0xEE};
  MTXCursor c(data.data(), data.size());
  // v carries the previous value into each call, as entries are differences: 5, 5 - 2 = 3, 3 - 241
  // = -238, -238 + 239 = 1.
  Int16 v = 0;
  std::vector<Int16> values;
  while (EmbeddedOpenTypeDecode::DecryptCVT(v, c)) values.push_back(v);
  // 5; +0xFFFE; -(238 + 3); +(238 + 1); then d = 238 is out of range.
  EXPECT_EQ(values, (std::vector<Int16>{5, 3, -238, 1}));
}

TEST(EmbeddedOpenTypeDecodeTest, HdmxAndVdmxLimits) {
  // 65,535 records of 65,535 glyphs from a few bytes: refused, not allocated.
  Bytes hdmx{0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  for (int i = 0; i < 100; ++i) hdmx.push_back(10);
  // Metrics are supplied in full for 65,535 glyphs, so a shortage of them cannot be the reason for
  // the refusal.
  Bytes hmtx(4 * 65535, 1);
  std::vector<UChar> out;
  EXPECT_FALSE(EmbeddedOpenTypeDecode::DecompressHDMX(out, MTXCursor(hdmx.data(), hdmx.size()),
                                                      2048, MTXCursor(hmtx.data(), hmtx.size()),
                                                      65535));
  EXPECT_FALSE(EmbeddedOpenTypeDecode::DecompressHDMX(out, MTXCursor(hdmx.data(), 8), 0,
                                                      MTXCursor(hmtx.data(), 4), 1));
  // VDMX: one group of two entries with (d1, d2, d3) = (0, 0, 0) and (+1, -1, 0).
  Bytes vdmx{0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 12, 0, 2, 0x08, 0x00, 0xF8, 0x00};
  // Bits from the lowest up: 0 0 0 | 1 0 0 (+1) | 1 0 1 (-1) | 0.
  vdmx.insert(vdmx.end(), {0x48, 0x01});
  out.clear();
  // Division truncates towards zero. For height 8, yMax is 17408 / 2048 = 8 and yMin is -(-15360 /
  // 2048) = 7. The second height is 8 + 1 + d1 = 10, and its d2 of -1 lowers yMax from 10 to 9.
  ASSERT_TRUE(EmbeddedOpenTypeDecode::DecompressVDMX(out, MTXCursor(vdmx.data(), vdmx.size())));
  // Heights 8 and 10; yMax = (h * 2048 + 1024) / 2048 + d2, yMin = d3 - (h * -2048 + 1024) / 2048.
  Bytes expected{0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 12, 0, 2, 8, 10,
                 0, 8, 0, 8, 0, 7, 0, 10, 0, 9, 0, 9};
  EXPECT_EQ(Bytes(out.begin(), out.end()), expected);
}

TEST(EmbeddedOpenTypeDecodeTest, PushValuesAndHopCodes) {
  // Byte pushes are unsigned, so -1 needs a word. The 5 between two words stays a word too: one
  // push takes 7 bytes, where splitting it into three would take 8.
  struct Case {
    std::vector<Int16> values;
    Bytes code;
  } cases[] = {
      {{1, 2, 3}, {0xB2, 1, 2, 3}},
      {{1, 300}, {0xB0, 1, 0xB8, 0x01, 0x2C}},
      {{300, 5, 400}, {0xBA, 0x01, 0x2C, 0x00, 0x05, 0x01, 0x90}},
      {{-1}, {0xB8, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<UChar> out;
    EmbeddedOpenTypeDecode::BuildPushInstructions(out, c.values);
    EXPECT_EQ(Bytes(out.begin(), out.end()), c.code);
  }
  std::vector<Int16> ten(10, 7), many(256, 9);
  std::vector<UChar> out;
  EmbeddedOpenTypeDecode::BuildPushInstructions(out, ten);
  // The short opcodes push at most eight values, so ten need opcode 0x40 with a count byte: 2 + 10
  // bytes.
  EXPECT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], 0x40);
  EXPECT_EQ(out[1], 10);
  out.clear();
  EmbeddedOpenTypeDecode::BuildPushInstructions(out, many);
  // The count is one byte, so 256 values split into 255 and a separate push of one.
  ASSERT_EQ(out.size(), 2u + 255u + 2u);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[257], 0xB0);

  // 0xFB repeats the value two back on both sides of the next one: after 7, 9 it yields 7, 5, 7,
  // so four bytes give five values.
  Bytes hop{7, 9, 0xFB, 5};
  MTXCursor c(hop.data(), hop.size());
  std::vector<Int16> values;
  ASSERT_TRUE(EmbeddedOpenTypeDecode::DecodeHopCodes(values, c, 5));
  EXPECT_EQ(values, (std::vector<Int16>{7, 9, 7, 5, 7}));
  // As the first code, a hop has no earlier value to repeat and must fail, even though it would
  // yield exactly the three values asked for.
  Bytes first_hop{0xFB, 5};
  MTXCursor c2(first_hop.data(), first_hop.size());
  EXPECT_FALSE(EmbeddedOpenTypeDecode::DecodeHopCodes(values, c2, 3));

  struct Short {
    // 256 has two spellings: a full word after 0xFD, or 253 + 3 after 0xFF. 0xFE adds 506 to its
    // byte.
    Bytes bytes;
    int value;
  } shorts[] = {{{0xFD, 0x01, 0x00}, 256}, {{0xFF, 0x03}, 256}, {{0xFE, 0x00}, 506}, {{17}, 17}};
  for (const Short& s : shorts) {
    MTXCursor sc(s.bytes.data(), s.bytes.size());
    UInt16 v = 0;
    ASSERT_TRUE(EmbeddedOpenTypeDecode::Read255UShort(sc, v));
    EXPECT_EQ(v, s.value);
  }
  // 0xFA negates what follows, and in the signed form 0xFF adds 250, not 253: -(250 + 5) = -255.
  Bytes neg{0xFA, 0xFF, 0x05};
  MTXCursor nc(neg.data(), neg.size());
  Int16 sv = 0;
  ASSERT_TRUE(EmbeddedOpenTypeDecode::Read255Short(nc, sv));
  EXPECT_EQ(sv, -255);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
