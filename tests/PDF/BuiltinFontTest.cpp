/*
 * Checks the metrics, encodings and glyph widths of the built-in fonts, and the hash table that
 * finds a width by glyph name. A font name is turned into an index that is valid for both the font
 * records and the width arrays. The width tables exist only between InitBuiltinFontTables and
 * FreeBuiltinFontTables, so the fixture wraps each of its tests in that pair. The tests of the
 * table class itself need no such setup and build tables from a few entries of their own.
 */
#include "PDF/BuiltinFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kyv {
namespace PDF {
namespace {

// Each test starts with the width tables built and leaves none behind.
class BuiltinFontTest : public ::testing::Test {
protected:
  void SetUp() override { InitBuiltinFontTables(); }
  void TearDown() override { FreeBuiltinFontTables(); }

  static const BuiltinFont& Font(const char* name) {
    Int32 index = FindBuiltinFont(name);
    // An unknown name is reported as a failure, then record 0 is used so that the array is not
    // read at -1. An ASSERT cannot be used here, because it returns without a value and this
    // function must return a reference.
    EXPECT_GE(index, 0) << name;
    return gl_builtin_fonts[index < 0 ? 0 : index];
  }
  // The width, or -1 when the font has no such glyph.
  static int Width(const char* font, const char* glyph) {
    UInt16 width = 0;
    return Font(font).widths->GetWidth(glyph, width) ? width : -1;
  }
};

TEST_F(BuiltinFontTest, RecordsHoldTheStandardMetrics) {
  struct Row {
    const char* name;
    // The box is given as left, bottom, right, top.
    Int16 ascent, descent, bbox[4];
    Int32 glyphs;
  };
  // Row i is compared with font record i, so the rows must stay in the order of gl_builtin_fonts.
  const Row rows[] = {
      {"Courier", 629, -157, {-23, -250, 715, 805}, 315},
      {"Courier-Bold", 629, -157, {-113, -250, 749, 801}, 315},
      {"Courier-BoldOblique", 629, -157, {-57, -250, 869, 801}, 315},
      {"Courier-Oblique", 629, -157, {-27, -250, 849, 805}, 315},
      {"Helvetica", 718, -207, {-166, -225, 1000, 931}, 315},
      {"Helvetica-Bold", 718, -207, {-170, -228, 1003, 962}, 315},
      {"Helvetica-BoldOblique", 718, -207, {-174, -228, 1114, 962}, 315},
      {"Helvetica-Oblique", 718, -207, {-170, -225, 1116, 931}, 315},
      {"Symbol", 1010, -293, {-180, -293, 1090, 1010}, 190},
      {"Times-Bold", 683, -217, {-168, -218, 1000, 935}, 315},
      {"Times-BoldItalic", 683, -217, {-200, -218, 996, 921}, 315},
      {"Times-Italic", 683, -217, {-169, -217, 1010, 883}, 315},
      {"Times-Roman", 683, -217, {-168, -218, 1000, 898}, 315},
      {"ZapfDingbats", 820, -143, {-1, -143, 981, 820}, 202},
  };
  // This stops the test on a mismatch, since the loop below indexes rows by the font count and
  // could run past its end.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kBuiltinFontCount));
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) {
    const Row& row = rows[i];
    const BuiltinFont& font = gl_builtin_fonts[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(font.name, row.name);
    EXPECT_EQ(FindBuiltinFont(row.name), i);
    EXPECT_EQ(font.ascent, row.ascent);
    EXPECT_EQ(font.descent, row.descent);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(font.bbox[k], row.bbox[k]);
    EXPECT_EQ(gl_builtin_font_width_arrays[i].count, row.glyphs);
    ASSERT_NE(font.widths, nullptr);
    // Each table has one bucket per glyph.
    EXPECT_EQ(font.widths->GetBucketCount(), row.glyphs);
  }
  EXPECT_EQ(FindBuiltinFont("Arial"), -1);
  EXPECT_EQ(FindBuiltinFont(nullptr), -1);
}

TEST_F(BuiltinFontTest, EncodingsAreTheBuiltInOnes) {
  // The encoding is indexed by character code and holds null where a code has no glyph, as for 0
  // and 0x80.
  const char* const* standard = Font("Helvetica").encoding;
  EXPECT_STREQ(standard[32], "space");
  EXPECT_STREQ(standard[39], "quoteright");
  EXPECT_STREQ(standard[65], "A");
  EXPECT_STREQ(standard[0xA4], "fraction");
  EXPECT_STREQ(standard[0xFB], "germandbls");
  EXPECT_EQ(standard[0], nullptr);
  EXPECT_EQ(standard[0x80], nullptr);
  int encoded = 0;
  // Each comparison adds 1 for a code that has a glyph and 0 for one that has none.
  for (int c = 0; c < 256; ++c) encoded += standard[c] != nullptr;
  EXPECT_EQ(encoded, 149);
  // This compares addresses, not names: the Latin fonts must share one encoding table, not hold
  // equal copies.
  for (const char* latin : {"Courier", "Times-Roman", "Helvetica-BoldOblique"})
    EXPECT_EQ(Font(latin).encoding, standard) << latin;

  // Symbol and ZapfDingbats use encodings of their own: code 0x61 is alpha in Symbol, where the
  // Latin fonts have the letter a.
  EXPECT_STREQ(Font("Symbol").encoding[0x61], "alpha");
  EXPECT_STREQ(Font("Symbol").encoding[0xA0], "Euro");
  EXPECT_STREQ(Font("ZapfDingbats").encoding[0x21], "a1");
  EXPECT_STREQ(Font("ZapfDingbats").encoding[0xFE], "a191");
}

TEST_F(BuiltinFontTest, KnownWidths) {
  struct Case {
    const char* font;
    const char* glyph;
    // Widths are in thousandths of the font size: 667 at 12 points is about 8 points. A value of
    // -1 means that the font must not have the glyph.
    int width;
  };
  const Case cases[] = {
      {"Helvetica", "A", 667},         {"Times-Roman", "space", 250},
      {"Courier", "space", 600},       {"Symbol", "space", 250},
      {"ZapfDingbats", "space", 278},  {"Courier-Bold", "Ntilde", 600},
      {"Helvetica", "Ntilde", 722},    {"Times-Roman", "Ntilde", 722},
      {"Times-Italic", "Ntilde", 667}, {"Symbol", "bracketleftex", 384},
      {"ZapfDingbats", "a81", 438},    {"Helvetica", "commaaccent", 250},
      {"Helvetica", "fraction", 167},  {"Times-Roman", "summation", 600},
      // Absent glyphs: a Symbol glyph in Courier, a Latin one in Symbol.
      {"Courier", "alpha", -1},        {"Symbol", "Ntilde", -1},
      {"Helvetica", "", -1},           {"Helvetica", "a", 556},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Width(c.font, c.glyph), c.width) << c.font << " " << c.glyph;
}

TEST_F(BuiltinFontTest, EveryCourierGlyphIs600) {
  for (const char* courier : {"Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique"}) {
    const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[FindBuiltinFont(courier)];
    for (Int32 i = 0; i < array.count; ++i)
      EXPECT_EQ(Width(courier, array.entries[i].name), 600) << courier << " " << array.entries[i].name;
  }
}

TEST_F(BuiltinFontTest, EveryEntryIsFoundUnderItsOwnName) {
  for (Int32 f = 0; f < kBuiltinFontCount; ++f) {
    const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[f];
    const BuiltinFontWidthTable& table = *gl_builtin_fonts[f].widths;
    Int32 chained = 0;
    // Walks the chain of every bucket. Each entry must sit where its hash modulo the bucket count
    // puts it, and the total must equal the array's count, so that no entry is lost or chained
    // twice.
    for (Int32 b = 0; b < table.GetBucketCount(); ++b)
      for (const BuiltinFontWidth* e = table.GetBucket(b); e; e = e->next) {
        EXPECT_EQ(BuiltinFontWidthTable::Hash(e->name) % UInt32(table.GetBucketCount()), UInt32(b));
        ++chained;
      }
    EXPECT_EQ(chained, array.count);
    for (Int32 i = 0; i < array.count; ++i) {
      UInt16 width = 0;
      ASSERT_TRUE(table.GetWidth(array.entries[i].name, width)) << array.entries[i].name;
      // Two entries of one font with the same name but different widths would fail here, because
      // the later one hides the earlier.
      EXPECT_EQ(width, array.entries[i].width);
    }
  }
}

TEST(BuiltinFontWidthTableTest, HashWrapsIn32Bits) {
  EXPECT_EQ(BuiltinFontWidthTable::Hash(""), 0u);
  EXPECT_EQ(BuiltinFontWidthTable::Hash("A"), 65u);
  // Each step multiplies by 17 and adds the next byte, so "AB" gives 17 * 65 + 66 = 1171.
  EXPECT_EQ(BuiltinFontWidthTable::Hash("AB"), 17u * 65u + 66u);
  for (const char* name : {"bracketleftex", "guilsinglright", "\xC3\xA9t\xC3\xA9"}) {
    UInt64 h = 0;
    // The expected value is computed in 64 bits and masked after each byte, which equals unsigned
    // 32-bit wrapping. Bytes are taken as unsigned; as signed values, those from 0x80 up, as in
    // the last name, would give another hash.
    for (const char* p = name; *p; ++p) h = (17 * h + static_cast<unsigned char>(*p)) & 0xFFFFFFFFu;
    EXPECT_EQ(BuiltinFontWidthTable::Hash(name), static_cast<UInt32>(h)) << name;
  }
}

TEST(BuiltinFontWidthTableTest, LaterEntriesOfABucketComeFirst) {
  BuiltinFontWidth entries[] = {{"a", 1, nullptr}, {"b", 2, nullptr}, {"c", 3, nullptr}};
  // With one bucket per entry, "a", "b" and "c" (97, 98, 99) land in 1, 2 and 0.
  BuiltinFontWidthTable spread(entries, 3);
  EXPECT_STREQ(spread.GetBucket(0)->name, "c");
  EXPECT_STREQ(spread.GetBucket(1)->name, "a");
  EXPECT_STREQ(spread.GetBucket(2)->name, "b");

  // Both entries hash to 120 and share bucket 0 of 2. The later one is at the front of the chain,
  // so its width 2 is found. "y" hashes to 121 and looks in the empty bucket 1.
  BuiltinFontWidth same[] = {{"x", 1, nullptr}, {"x", 2, nullptr}};
  BuiltinFontWidthTable chained(same, 2);
  UInt16 width = 0;
  ASSERT_TRUE(chained.GetWidth("x", width));
  EXPECT_EQ(width, 2);
  EXPECT_FALSE(chained.GetWidth("y", width));

  // With no buckets there is nothing to take the hash modulo of, so the lookup must answer false
  // without dividing by zero.
  BuiltinFontWidthTable empty(nullptr, 0);
  EXPECT_FALSE(empty.GetWidth("x", width));
}

TEST_F(BuiltinFontTest, TablesSurviveReinitialisationUnchanged) {
  // Holds the widths by font and then by entry, to be compared with those of the rebuilt tables.
  std::vector<std::vector<int>> first;
  for (Int32 f = 0; f < kBuiltinFontCount; ++f) {
    std::vector<int> widths;
    const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[f];
    for (Int32 i = 0; i < array.count; ++i) widths.push_back(Width(gl_builtin_fonts[f].name, array.entries[i].name));
    first.push_back(widths);
  }
  // A second initialisation keeps the tables it finds.
  const BuiltinFontWidthTable* helvetica = Font("Helvetica").widths;
  InitBuiltinFontTables();
  // The same address shows that the table was kept and not replaced by an equal one.
  EXPECT_EQ(Font("Helvetica").widths, helvetica);

  FreeBuiltinFontTables();
  // Freeing must also clear the pointers. Initialisation keeps a table it finds, so a stale
  // pointer would stop the rebuild and be used after its table is gone.
  for (Int32 f = 0; f < kBuiltinFontCount; ++f) EXPECT_EQ(gl_builtin_fonts[f].widths, nullptr);
  InitBuiltinFontTables();
  for (Int32 f = 0; f < kBuiltinFontCount; ++f) {
    const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[f];
    for (Int32 i = 0; i < array.count; ++i)
      EXPECT_EQ(Width(gl_builtin_fonts[f].name, array.entries[i].name), first[f][i]);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
