#include "Filters/CCITTFaxDecode.h"

#include <gtest/gtest.h>

#include <climits>

#include "Common/Exception.h"
#include "Filters/CCITTFaxEncode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FaxTestImages.h"
#include "ImageCodecTestSupport.h"
#include "tests/fuzz/ImageCodecFuzz.h"

namespace kyv {
namespace Filters {
namespace {

using faxtest::Bits;
using faxtest::Bytes;
using faxtest::MakeImage;
using faxtest::RowBytes;

struct Params {
  Int32 k = 0;
  bool end_of_line = false;
  bool byte_align = false;
  Int32 columns = 1728;
  Int32 rows = 0;
  bool end_of_block = true;
  bool black_is_1 = false;
  Int32 damaged_rows = 0;
};

Bytes Decode(const Bytes& coded, const Params& p) {
  CCITTFaxDecode d(imgtest::SourceOf(coded), p.k, p.end_of_line, p.byte_align, p.columns, p.rows,
                   p.end_of_block, p.black_is_1, p.damaged_rows);
  return imgtest::Drain(d, size_t(1) << 28);
}

Params G4(Int32 columns, Int32 rows = 0, bool black_is_1 = false) {
  Params p;
  p.k = -1;
  p.columns = columns;
  p.rows = rows;
  p.black_is_1 = black_is_1;
  return p;
}

// Our own Group 4 coding of an image (1 = black).
Bytes EncodeG4(const Bytes& img, Int32 columns) {
  auto sink = std::make_unique<MemoryFilter>(1024, false);
  MemoryFilter* out = sink.get();
  CCITTFaxEncode e(std::move(sink), columns, 65536);
  {
    FilterWriter w(e);
    w.WriteBuffer(img.data(), static_cast<UInt32>(img.size()));
    w.Flush();
  }
  return Bytes(out->GetBuffer(), out->GetBuffer() + out->GetWrittenSize());
}

const char* const kEol = "000000000001 ";

TEST(CCITTFaxDecodeTest, Group4SingleVerticalCodeIsOneWhiteRow) {
  EXPECT_EQ(Decode(Bits("1"), G4(8)), Bytes{0xFF});
  EXPECT_EQ(Decode(Bits("1"), G4(8, 0, true)), Bytes{0x00});
}

TEST(CCITTFaxDecodeTest, Group3OneDimensionalRowsEndAtRtc) {
  Params p;
  p.columns = 8;
  p.end_of_line = true;
  std::string code = std::string(kEol) + "10011" +                 // white 8
                     kEol + "0111 011 0111";                         // white 2, black 4, white 2
  for (int i = 0; i < 6; ++i) code += kEol;                          // RTC
  code += "10011 10011";                                             // after the end: ignored
  EXPECT_EQ(Decode(Bits(code), p), (Bytes{0xFF, 0xC3}));
  p.black_is_1 = true;
  EXPECT_EQ(Decode(Bits(code), p), (Bytes{0x00, 0x3C}));
}

// Zero fill before an end-of-line code is skipped whatever its length,
// including when the code's 1 bit is the last of a full bit accumulator.
TEST(CCITTFaxDecodeTest, AnyZeroFillBeforeAnEndOfLineIsSkipped) {
  Params p;
  p.columns = 8;
  p.end_of_line = true;
  for (int fill = 0; fill < 140; ++fill) {
    const std::string zeros(size_t(fill), '0');
    std::string code = zeros + kEol + "10011" + zeros + kEol + "0111 011 0111";
    for (int i = 0; i < 6; ++i) code += kEol;
    EXPECT_EQ(Decode(Bits(code), p), (Bytes{0xFF, 0xC3})) << "fill " << fill;
  }
}

TEST(CCITTFaxDecodeTest, MixedCodingFollowsTheTagBits) {
  Params p;
  p.k = 2;
  p.columns = 8;
  p.end_of_line = true;
  // A one-dimensional row (tag 1), then a two-dimensional one (tag 0): V0
  // against the white row above, then RTC of six EOL+1.
  // A one-dimensional row (tag 1), then a two-dimensional copy of it (tag 0,
  // V0 at each change), then RTC of six EOL+1.
  std::string code;
  code = std::string(kEol) + "1 0111 011 0111" + kEol + "0 1 1 1";
  for (int i = 0; i < 6; ++i) code += std::string(kEol) + "1";
  EXPECT_EQ(Decode(Bits(code), p), (Bytes{0xC3, 0xC3}));

  // A first row tagged two-dimensional ends the data without rows.
  EXPECT_EQ(Decode(Bits(std::string(kEol) + "0 1"), p), Bytes{});
}

TEST(CCITTFaxDecodeTest, MissingRowsRepeatTheLastRow) {
  const Bytes img = MakeImage(40, 7, 3);
  const Bytes coded = EncodeG4(img, 40);
  const Bytes out = Decode(coded, G4(40, 10, true));
  ASSERT_EQ(out.size(), 10u * 5);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 35), img);
  for (int r = 7; r < 10; ++r) {
    EXPECT_EQ(Bytes(out.begin() + r * 5, out.begin() + r * 5 + 5), Bytes(img.end() - 5, img.end()));
  }
  // Rows stop the data even when more is coded.
  EXPECT_EQ(Decode(coded, G4(40, 3, true)), Bytes(img.begin(), img.begin() + 15));
}

// After an end-of-block code the promised rows follow at once: a filter that
// reported its end never delivers again.
TEST(CCITTFaxDecodeTest, RowsAfterTheEndOfBlockFollowWithoutABreak) {
  Params p;
  p.columns = 8;
  p.end_of_line = true;
  p.rows = 4;
  std::string code = std::string(kEol) + "0111 011 0111";
  for (int i = 0; i < 6; ++i) code += kEol;
  CCITTFaxDecode d(imgtest::SourceOf(Bits(code)), p.k, p.end_of_line, p.byte_align, p.columns, p.rows,
                   p.end_of_block, p.black_is_1, p.damaged_rows);
  EXPECT_EQ(imgtest::Drain(d), Bytes(4, 0xC3));
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

TEST(CCITTFaxDecodeTest, WrongLengthRowsArePaddedWithWhiteAndEndTheData) {
  Params p;
  p.columns = 8;
  struct Case {
    const char* code;
    Bytes rows;
  } cases[] = {
      {"1000 10   10011", {0xE3}},      // white 3, black 3: short, white to the end
      {"1000 00011  10011", {0xFF}},    // white 3, black 7: too long, the black run goes
      {"10011 10011", {0xFF, 0xFF}},    // two good rows
      {"000000001 000", {0xFF}},        // a code that is not in the white table
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(Bits(c.code), p), c.rows) << c.code;
}

TEST(CCITTFaxDecodeTest, DamagedRowsBeforeErrorLetsTheDecoderResynchronise) {
  Params p;
  p.columns = 8;
  p.end_of_line = true;
  p.end_of_block = false;
  p.rows = 3;
  // The second row holds a bad code; its end-of-line code must still start
  // the third row.
  const std::string code = std::string(kEol) + "0111 011 0111" +  // white 2, black 4, white 2
                           kEol + "1000 000000001" +               // white 3, then no black code
                           kEol + "00110101 000101";               // white 0, black 8
  p.damaged_rows = 1;
  EXPECT_EQ(Decode(Bits(code), p), (Bytes{0xC3, 0xFF, 0x00}));
  // Without tolerance the damaged row (padded white) is the last one decoded,
  // and Rows repeat it.
  p.damaged_rows = 0;
  EXPECT_EQ(Decode(Bits(code), p), (Bytes{0xC3, 0xFF, 0xFF}));
}

TEST(CCITTFaxDecodeTest, EncodedByteAlignStartsEveryGroup4RowOnAByte) {
  // Row 1: V0 (white), padded; row 2: horizontal white 0, black 8.
  const Bytes coded = Bits("10000000 001 00110101 000101");
  Params p = G4(8);
  p.byte_align = true;
  EXPECT_EQ(Decode(coded, p), (Bytes{0xFF, 0x00}));
  p.black_is_1 = true;
  EXPECT_EQ(Decode(coded, p), (Bytes{0x00, 0xFF}));
}

TEST(CCITTFaxDecodeTest, VerticalCodeBeforeTheLineStartIsABadStream) {
  // Row 1 all black; row 2 starts with VL1 against b1 = 0.
  const Bytes coded = Bits("001 00110101 000101 010");
  try {
    Decode(coded, G4(8));
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad stream");
    EXPECT_STREQ(e.GetCondition(), "int(b1 - a0 - tab_entry->Param)>=0");
  }
}

TEST(CCITTFaxDecodeTest, UnusableColumnsAreRefused) {
  for (Int32 columns : {-1, 0, CCITTFaxDecode::kMaxColumns + 1, INT_MAX, INT_MIN}) {
    try {
      Decode(Bits("1"), G4(columns));
      FAIL() << columns;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Bad stream") << columns;
    }
  }
}

// Group 4 data without an end-of-block code (as our encoder writes it): codes
// of the last rows sit within the width of a lookup from the end, and must be
// decoded all the same.
TEST(CCITTFaxDecodeTest, LastRowsCloseToTheEndOfTheDataAreDecoded) {
  EXPECT_EQ(Decode(Bits("1010 1111 1011"), G4(1, 5, true)), (Bytes{0x00, 0x80, 0x80, 0x80, 0x00}));
  EXPECT_EQ(Decode(Bits("1010 1111 1011"), G4(1, 0, true)), (Bytes{0x00, 0x80, 0x80, 0x80, 0x00}));
  std::mt19937 rng(12);
  for (int trial = 0; trial < 400; ++trial) {
    const UInt32 width = 1 + rng() % 24, height = 1 + rng() % 9;
    Bytes img(RowBytes(width) * height);
    for (auto& b : img) b = static_cast<UInt8>(rng() & rng());
    img = faxtest::MaskPadding(img, width);
    const Bytes coded = EncodeG4(img, static_cast<Int32>(width));
    for (Int32 rows : {0, static_cast<Int32>(height)}) {
      ASSERT_EQ(faxtest::MaskPadding(Decode(coded, G4(static_cast<Int32>(width), rows, true)), width), img)
          << width << "x" << height << " rows " << rows;
    }
  }
}

TEST(CCITTFaxDecodeTest, RunsLongerThan65535AreKept) {
  const UInt32 width = 100000;
  Bytes img(RowBytes(width) * 2, 0);
  // Row 0: white 70000, black 30000; row 1: black 1, white 99999.
  for (UInt32 x = 70000; x < width; ++x) faxtest::SetPixel(img, width, x, 0);
  faxtest::SetPixel(img, width, 0, 1);
  EXPECT_EQ(Decode(EncodeG4(img, width), G4(width, 2, true)), img);
  EXPECT_EQ(Decode(faxtest::TiffFaxEncode(img, width, 2), G4(width, 2, true)), img);
}

// Images coded by libtiff in every flavour that PDF can name decode to the
// image itself.
TEST(CCITTFaxDecodeTest, DecodesLibtiffCodingsOfEveryKind) {
  struct Kind {
    UInt16 compression;
    UInt32 options;
    Int32 k;
  } kinds[] = {
      {COMPRESSION_CCITTFAX4, 0, -1},
      {COMPRESSION_CCITTFAX3, 0, 0},
      {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 0},
      {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 4},
      {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 4},
  };
  const UInt32 sizes[][2] = {{1, 5}, {8, 8}, {13, 40}, {1728, 60}, {2601, 33}, {5003, 17}};
  unsigned seed = 1;
  for (const auto& kind : kinds) {
    for (const auto& size : sizes) {
      const Bytes img = MakeImage(size[0], size[1], seed++);
      const Bytes coded = faxtest::TiffFaxEncode(img, size[0], size[1], kind.compression, kind.options);
      ASSERT_FALSE(coded.empty());
      Params p;
      p.k = kind.k;
      p.end_of_line = kind.k >= 0;
      p.columns = static_cast<Int32>(size[0]);
      p.black_is_1 = true;
      // Without Rows the data ends at the coded end (RTC or the last byte).
      const Bytes out = faxtest::MaskPadding(Decode(coded, p), size[0]);
      EXPECT_EQ(out, img) << kind.compression << "/" << kind.options << " " << size[0] << "x" << size[1];
    }
  }
}

// The decoder reads ahead up to eight bytes at a time: data that comes in
// windows of any size, split anywhere within a code, decodes alike.
TEST(CCITTFaxDecodeTest, DataInSmallWindowsDecodesAlike) {
  const UInt32 w = 1999, h = 37;
  const Bytes img = MakeImage(w, h, 77);
  struct Coding {
    UInt16 compression;
    UInt32 options;
    Int32 k;
  } codings[] = {{COMPRESSION_CCITTFAX4, 0, -1}, {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 4}};
  for (const Coding& c : codings) {
    const Bytes coded = faxtest::TiffFaxEncode(img, w, h, c.compression, c.options);
    ASSERT_FALSE(coded.empty());
    for (UInt32 window : {1u, 2u, 3u, 7u, 9u, 64u}) {
      CCITTFaxDecode d(std::make_unique<imgfuzz::WindowedSource>(coded.data(), coded.size(), window), c.k, c.k >= 0,
                       false, static_cast<Int32>(w), static_cast<Int32>(h), true, true, 0);
      EXPECT_EQ(faxtest::MaskPadding(imgtest::Drain(d), w), img) << c.compression << " window " << window;
    }
  }
}

TEST(CCITTFaxDecodeTest, CorpusStreamsMatchLibtiff) {
  KYV_REQUIRE_CORPUS();
  struct Stream {
    const char* file;
    int object;
    UInt32 columns;
    UInt32 rows;
    Int32 k;
  } streams[] = {
      {"ocrmypdf-epson.pdf", 8, 2480, 3507, -1},
      {"pypdf-SF424_page2.pdf", 46, 800, 832, -1},
      {"tabula-us-010.pdf", 35, 636, 512, -1},
      {"pypdf-indirect-rotation.pdf", 9, 2550, 3300, -1},
      {"pdfjs-freeculture.pdf", 610, 8992, 10384, -1},
      {"pdfjs-issue5747.pdf", 9, 2480, 1748, 0},  // Group 3 with end-of-line codes
  };
  for (const auto& s : streams) {
    const Bytes coded = imgtest::CorpusStream(s.file, s.object);
    ASSERT_FALSE(coded.empty()) << s.file;
    Params p = G4(static_cast<Int32>(s.columns), static_cast<Int32>(s.rows), true);
    p.k = s.k;
    const Bytes ours = faxtest::MaskPadding(Decode(coded, p), s.columns);
    const Bytes reference = faxtest::MaskPadding(
        faxtest::TiffFaxDecode(coded, s.columns, s.rows,
                               s.k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3),
        s.columns);
    ASSERT_EQ(ours.size(), reference.size()) << s.file;
    EXPECT_TRUE(ours == reference) << s.file;
  }
}

// A stream cut short by a wrong /Length still gives all its rows.
TEST(CCITTFaxDecodeTest, CorpusStreamCutShortDeliversAllRows) {
  KYV_REQUIRE_CORPUS();
  const Bytes coded = imgtest::CorpusStream("pdfium-bug_1087.pdf", 9);
  ASSERT_FALSE(coded.empty());
  EXPECT_EQ(Decode(coded, G4(548, 238)).size(), RowBytes(548) * 238);
}

// Damaged data ends quietly or throws "Bad stream"; it never yields more rows
// than asked for or more bytes than the rows hold.
TEST(CCITTFaxDecodeTest, DamagedDataEndsQuietlyOrIsABadStream) {
  std::mt19937 rng(77);
  const UInt32 width = 300, height = 40;
  const Bytes img = MakeImage(width, height, 9);
  const Bytes sources[] = {
      EncodeG4(img, width),
      faxtest::TiffFaxEncode(img, width, height, COMPRESSION_CCITTFAX3, 0),
      faxtest::TiffFaxEncode(img, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING),
  };
  const Int32 ks[] = {-1, 0, 4};
  for (int s = 0; s < 3; ++s) {
    for (int trial = 0; trial < 300; ++trial) {
      Bytes bad = imgtest::Damage(sources[s], rng, 1 + trial % 8);
      if (trial % 5 == 0) bad.resize(bad.size() * (rng() % 100) / 100);
      Params p;
      p.k = ks[s];
      p.end_of_line = ks[s] >= 0;
      p.columns = width;
      p.rows = trial % 2 ? static_cast<Int32>(height) : 0;
      p.damaged_rows = trial % 3;
      p.byte_align = trial % 7 == 0;
      try {
        const Bytes out = Decode(bad, p);
        EXPECT_EQ(out.size() % RowBytes(width), 0u);
        if (p.rows > 0) {
          EXPECT_LE(out.size(), RowBytes(width) * height);
        }
      } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Bad stream");
      }
    }
  }
  // Garbage of every kind.
  for (int trial = 0; trial < 300; ++trial) {
    Bytes junk(rng() % 400);
    for (auto& b : junk) b = static_cast<UInt8>(rng() % 3 ? rng() : 0);
    Params p;
    p.k = static_cast<Int32>(rng() % 3) - 1;
    p.columns = 1 + static_cast<Int32>(rng() % 3000);
    p.end_of_line = rng() % 2;
    p.damaged_rows = static_cast<Int32>(rng() % 3);
    try {
      Decode(junk, p);
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Bad stream");
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
