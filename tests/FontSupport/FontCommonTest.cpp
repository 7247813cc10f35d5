/*
 * Checks that ExtractTtfFromTtc lifts one TrueType font out of a collection, and that
 * ChooseTrueTypeCMap reports which kind of character map it picked. A name selects the font by
 * name; with a null name the last argument is a zero-based position. MakeCollection builds small
 * artificial collections with the big-endian Put helpers, and NameOf reads the name back from the
 * result to show which font was taken. Collect joins real font files instead, so that the
 * extracted data can be opened with FreeType. Input that is refused has to end in an exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "FontSupport/FontCommon.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontTestFiles.h"

using namespace kyv;
using namespace kyv::FontSupport;

namespace {

void Put16(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 8);
  v[at + 1] = UInt8(x);
}
void Put32(std::vector<UInt8>& v, size_t at, UInt32 x) {
  for (int i = 0; i < 4; ++i) v[at + i] = UInt8(x >> (24 - 8 * i));
}

// A collection of fonts with `tables` tables each; font f's "name" table (the
// first table) holds one full-name record `names[f]` (platform 3, encoding 1).
std::vector<UInt8> MakeCollection(const std::vector<std::u16string>& names, UInt32 tables,
                                  UInt32 bad_version_font = 99) {
  // Twelve header bytes, then a four-byte offset for each font. The offsets are filled in as the
  // fonts are appended, because only then are their positions known.
  std::vector<UInt8> out(12 + 4 * names.size(), 0);
  Put32(out, 0, 0x74746366);
  Put16(out, 4, 1);
  Put32(out, 8, static_cast<UInt32>(names.size()));
  for (size_t f = 0; f < names.size(); ++f) {
    const size_t offset = out.size();
    Put32(out, 12 + 4 * f, static_cast<UInt32>(offset));
    // Space for the whole table directory is reserved first; the tables are appended behind it and
    // their records patched in place.
    out.resize(offset + 12 + 16 * tables, 0);
    // Written to the upper half of the 32-bit sfnt version, so a normal font gets 0x00010000 and
    // the bad one 0x00020000. The default index 99 matches no font in the collections built here.
    Put16(out, offset, f == bad_version_font ? 2 : 1);
    Put16(out, offset + 4, tables);
    for (UInt32 t = 0; t < tables; ++t) {
      std::vector<UInt8> table;
      if (t == 0) {
        const std::u16string& n = names[f];
        // Six header bytes, one twelve-byte record, then the text in big-endian UTF-16. The text
        // therefore starts at 18, which is the storage offset written below, and the record's own
        // string offset stays zero.
        table.assign(6 + 12 + n.size() * 2, 0);
        Put16(table, 2, 1);
        Put16(table, 4, 18);
        Put16(table, 6, 3);
        Put16(table, 8, 1);
        Put16(table, 12, 4);
        Put16(table, 14, static_cast<UInt32>(n.size() * 2));
        for (size_t k = 0; k < n.size(); ++k) Put16(table, 18 + 2 * k, n[k]);
      } else {
        // The sizes are 6, 7, 8 and so on, with no padding between tables. Alignment found in an
        // extracted font must therefore come from the extraction, not from this input.
        table.assign(5 + t, static_cast<UInt8>(t));
      }
      const size_t rec = offset + 12 + 16 * t;
      // "name" sorts before the other tags, and those rise with t, so the directory is in tag
      // order. The checksum at rec + 4 stays zero.
      Put32(out, rec, t == 0 ? 0x6E616D65 : 0x74310000 + t);
      // Table offsets count from the start of the collection, not from the start of the font, so
      // an extraction has to rewrite them.
      Put32(out, rec + 8, static_cast<UInt32>(out.size()));
      Put32(out, rec + 12, static_cast<UInt32>(table.size()));
      out.insert(out.end(), table.begin(), table.end());
    }
  }
  return out;
}

// Works only when the first directory record is the "name" table and that table has a single
// record, as MakeCollection writes it. The length is in bytes, hence the step of two per
// character.
std::u16string NameOf(const FontData& font) {
  const UInt8* p = font.Data();
  const UInt32 table = (UInt32(p[12 + 8]) << 24) | (UInt32(p[12 + 9]) << 16) | (UInt32(p[12 + 10]) << 8) | p[12 + 11];
  const UInt32 len = (UInt32(p[table + 14]) << 8) | p[table + 15];
  std::u16string s;
  for (UInt32 k = 0; k < len; k += 2) s.push_back(char16_t((p[table + 18 + k] << 8) | p[table + 19 + k]));
  return s;
}

TEST(ExtractTtfFromTtc, ByNameWithRegularAndVerticalPrefix) {
  const auto ttc = MakeCollection({u"Courier", u"Arial Regular", u"Times"}, 3);
  struct Case {
    const char* name;
    bool found;
  };
  // The stored name is "Arial Regular". It has to be found without its "Regular", with a hyphen
  // for the space and behind a leading '@', but not in another letter case.
  const Case cases[] = {{"Arial", true}, {"Arial-Regular", true}, {"@Arial", true},
                        {"arial", false}, {"Arial Regular", true}, {"Times", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer for each case, so a font extracted earlier cannot satisfy the check.
    FontData out;
    if (c.found) {
      ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, c.name, 0);
      EXPECT_FALSE(out.IsEmpty());
    } else {
      EXPECT_THROW(ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, c.name, 0),
                   Common::Exception);
    }
  }
  FontData arial;
  ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), arial, "Arial", 0);
  EXPECT_EQ(NameOf(arial), u"Arial Regular");
}

TEST(ExtractTtfFromTtc, NameRecordsUpTo64UnitsCount) {
  const std::u16string n64(64, u'x'), n65(65, u'y');
  const auto ttc = MakeCollection({n64, n65}, 1);
  FontData out;
  const std::string s64(64, 'x'), s65(65, 'y');
  ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, s64.c_str(), 0);
  // The name asked for equals the stored one in all 65 characters, but a record that long is not
  // considered.
  EXPECT_THROW(ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, s65.c_str(), 0),
               Common::Exception);
}

TEST(ExtractTtfFromTtc, ByPositionLaysOutAlignedTables) {
  const auto ttc = MakeCollection({u"A", u"B", u"C"}, 10);
  FontData out;
  ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, nullptr, 1);
  EXPECT_EQ(NameOf(out), u"B");
  const UInt8* p = out.Data();
  for (UInt32 t = 0; t < 10; ++t) {
    const UInt8* rec = p + 12 + 16 * t;
    const UInt32 off = (UInt32(rec[8]) << 24) | (UInt32(rec[9]) << 16) | (UInt32(rec[10]) << 8) | rec[11];
    EXPECT_EQ(off % 4, 0u);
    if (t == 0) {
      // The first table directly follows the directory: 12 + 16 * 10 = 172, which is already a
      // multiple of four.
      EXPECT_EQ(off, 172u);
    }
  }
}

TEST(ExtractTtfFromTtc, FaultsAreReportedNotSkipped) {
  FontData out;
  const auto skipped = MakeCollection({u"A", u"B"}, 2, /*bad_version_font=*/1);
  // The font asked for by position has another sfnt version: not found, and
  // `out` is never left unwritten behind a silent return.
  EXPECT_THROW(ExtractTtfFromTtc(skipped.data(), static_cast<UInt32>(skipped.size()), out, nullptr, 1),
               Common::Exception);
  EXPECT_TRUE(out.IsEmpty());
  const std::vector<UInt8> not_ttc = {'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_THROW(ExtractTtfFromTtc(not_ttc.data(), 12, out, nullptr, 0), Common::Exception);
  auto bad_version = MakeCollection({u"A"}, 1);
  // The high byte of the big-endian major version, which turns 1 into 0x0301.
  bad_version[4] = 3;
  EXPECT_THROW(ExtractTtfFromTtc(bad_version.data(), static_cast<UInt32>(bad_version.size()), out, nullptr, 0),
               Common::Exception);
  // Offsets beyond the data.
  auto truncated = MakeCollection({u"A", u"B"}, 4);
  // The last table of the second font is 5 + 3 = 8 bytes long, so the cut removes it and two bytes
  // of the table before, while the directory still refers to them.
  truncated.resize(truncated.size() - 10);
  EXPECT_THROW(ExtractTtfFromTtc(truncated.data(), static_cast<UInt32>(truncated.size()), out, nullptr, 1),
               Common::Exception);
  // Twenty bytes hold just the header and both font offsets, 12 + 4 * 2, so the first font would
  // start where the data ends.
  EXPECT_THROW(ExtractTtfFromTtc(truncated.data(), 20, out, "A", 0), Common::Exception);
}

UInt32 Get32(const std::vector<UInt8>& v, size_t at) {
  return (UInt32(v[at]) << 24) | (UInt32(v[at + 1]) << 16) | (UInt32(v[at + 2]) << 8) | v[at + 3];
}

// Wraps stand-alone TrueType files into one collection.
std::vector<UInt8> Collect(const std::vector<std::vector<UInt8>>& fonts) {
  std::vector<UInt8> out(12 + 4 * fonts.size(), 0);
  Put32(out, 0, 0x74746366);
  Put16(out, 4, 2);
  Put32(out, 8, static_cast<UInt32>(fonts.size()));
  for (size_t f = 0; f < fonts.size(); ++f) {
    const std::vector<UInt8>& font = fonts[f];
    const UInt32 tables = (UInt32(font[4]) << 8) | font[5];
    const size_t offset = out.size();
    Put32(out, 12 + 4 * f, static_cast<UInt32>(offset));
    // Header and directory are copied unchanged, so tags, checksums and lengths stay valid; only
    // the offsets, which counted from the start of the single file, are replaced below.
    out.insert(out.end(), font.begin(), font.begin() + 12 + 16 * tables);
    for (UInt32 t = 0; t < tables; ++t) {
      const size_t rec = 12 + 16 * t;
      const UInt32 at = Get32(font, rec + 8), len = Get32(font, rec + 12);
      Put32(out, offset + rec + 8, static_cast<UInt32>(out.size()));
      out.insert(out.end(), font.begin() + at, font.begin() + at + len);
      while (out.size() % 4) out.push_back(0);
    }
  }
  return out;
}

TEST(ExtractTtfFromTtc, RealFontsRoundTripThroughACollection) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansBold);
  const auto ttc = Collect({kyv_test_fonts::ReadFile(kyv_test_fonts::kSansRegular),
                            kyv_test_fonts::ReadFile(kyv_test_fonts::kSansBold)});
  FT::FreeTypeLibrary lib;
  FontData bold;
  ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), bold, "Liberation Sans Bold", 0);
  auto face = lib.OpenFaceFromMemory(bold.Data(), bold.Capacity());
  EXPECT_EQ(face->GetStyleName(), "Bold");
  // Name and style could be right with broken glyph data; loading an outline shows that the glyph
  // tables came across too.
  EXPECT_TRUE(face->GetGlyphOutline(face->GetGlyphIndex('A')).has_outline);
  FontData regular;
  ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), regular, "LiberationSans", 0);
  EXPECT_EQ(lib.OpenFaceFromMemory(regular.Data(), regular.Capacity())->GetStyleName(), "Regular");
  // A start value that differs from the expected one, so the check fails unless the call sets it.
  Int32 kind = -1;
  ChooseTrueTypeCMap(face->GetFTFace(), kind);
  EXPECT_EQ(kind, kCMapUnicodeBmp);
}

TEST(ExtractTtfFromTtc, CffFlavouredCollectionsHoldNoTrueTypeFont) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kCjkCollection);
  const auto ttc = kyv_test_fonts::ReadFile(kyv_test_fonts::kCjkCollection);
  FontData out;
  // The name alone is not enough: fonts with CFF outlines carry the "OTTO" version, and like the
  // wrong version above they are not accepted.
  EXPECT_THROW(ExtractTtfFromTtc(ttc.data(), static_cast<UInt32>(ttc.size()), out, "Noto Sans CJK JP", 0),
               Common::Exception);
}

TEST(ChooseTrueTypeCMap, NoFaceGivesNone) {
  Int32 kind = -1;
  EXPECT_EQ(ChooseTrueTypeCMap(nullptr, kind), 0);
  EXPECT_EQ(kind, kCMapNone);
}

}  // namespace
