/*
 * Pins the tables that split ligatures and Arabic forms into their units and join ligatures again.
 * Flag 1 selects the ligature group, flag 2 the Arabic forms, and 3 both; a unit outside the
 * chosen groups stands for itself. Composition works only on the ligature group and picks the
 * lowest code point. After hand-picked rows, the last test checks the whole BMP against ICU.
 */
#include "Common/Ligatures.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstring>
#include <string>

#include "Common/LigatureTables.h"

namespace kyv {
namespace Uni {
namespace {

std::u16string Decomposed(Unicode unit, int flags) {
  const Unicode* components = nullptr;
  const Int32 n = DecomposeLigature(&unit, &components, flags);
  // The units are copied before returning because components may point at the parameter unit
  // itself.
  return std::u16string(components, static_cast<size_t>(n));
}

TEST(LigaturesTest, DecomposesTellingRows) {
  struct Row {
    Unicode unit;
    int flags;
    std::u16string components;
  };
  const Row rows[] = {
      {0x0132, 1, u"IJ"},
      {0x0133, 1, u"ij"},
      {0xFB00, 1, u"ff"},
      {0xFB01, 1, u"fi"},
      {0xFB02, 1, u"fl"},
      {0xFB03, 1, u"ffi"},
      {0xFB04, 1, u"ffl"},
      {0xFB05, 1, u"\u017Ft"},
      {0xFB06, 1, u"st"},
      {0xFB4F, 1, u"\u05D0\u05DC"},
      {0xFEFB, 1, u"\u0644\u0627"},
      {0xFDF2, 1, u"\u0627\u0644\u0644\u0647"},
      {0xFC00, 1, u"\u0626\u062C"},
      {0xFC97, 1, u"\u0626\u062C"},
      {0xA7F9, 1, u"\u0153"},
      {0xFE8F, 2, u"\u0628"},
      {0xFE8F, 3, u"\u0628"},
      {0xFE70, 2, u"\u0020\u064B"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Decomposed(row.unit, row.flags), row.components)
        << std::hex << static_cast<unsigned>(row.unit) << " flags " << row.flags;
  }
}

TEST(LigaturesTest, UnitsOutsideTheChosenGroupDecomposeToThemselves) {
  const Unicode fi = 0xFB01;
  const Unicode* components = nullptr;
  EXPECT_EQ(DecomposeLigature(&fi, &components, kDecomposeArabicForms), 1);
  // With no match the function hands back the caller's own pointer, so the result lives only as
  // long as that unit.
  EXPECT_EQ(components, &fi);

  const Unicode beh = 0xFE8F;
  EXPECT_EQ(DecomposeLigature(&beh, &components, kDecomposeLigatures), 1);
  EXPECT_EQ(components, &beh);

  for (Unicode unit : {Unicode(u'a'), Unicode(0x0628), Unicode(0xFFFF), Unicode(0)}) {
    EXPECT_EQ(DecomposeLigature(&unit, &components, 3), 1);
    EXPECT_EQ(components, &unit);
  }
  for (Unicode unit : {Unicode(0xFB01), Unicode(0xFE8F), Unicode(0xFDFA)}) {
    EXPECT_EQ(DecomposeLigature(&unit, &components, 0), 1);
    EXPECT_EQ(components, &unit);
  }
}

TEST(LigaturesTest, LongestMappingAndViewCountUnits) {
  const Unicode unit = 0xFDFA;
  const UStringRef view = GetLigatureComponents(&unit, kDecomposeLigatures);
  // The longest mapping has 18 units, which is why a run of 19 can be refused outright in a later
  // test.
  EXPECT_EQ(view.Size(), 18u);
  EXPECT_EQ(view[0], 0x0635);
  const Unicode fdfb = 0xFDFB;
  EXPECT_EQ(GetLigatureComponents(&fdfb, kDecomposeLigatures).Size(), 8u);
}

TEST(LigaturesTest, ComposesToTheLowestLigature) {
  EXPECT_EQ(ComposeLigature(u"ffi", 3), 0xFB03);
  EXPECT_EQ(ComposeLigature(u"ffi", 2), 0xFB00);  // only the first two units count
  EXPECT_EQ(ComposeLigature(u"fi", 2), 0xFB01);
  EXPECT_EQ(ComposeLigature(u"IJ", 2), 0x0132);
  EXPECT_EQ(ComposeLigature(u"st", 2), 0xFB06);
  // U+FC97 has the same two units; the lower code point is returned.
  EXPECT_EQ(ComposeLigature(u"\u0626\u062C", 2), 0xFC00);
  EXPECT_EQ(ComposeLigature(u"\u0644\u0627", 2), 0xFEFB);
  EXPECT_EQ(ComposeLigature(u"\u0627\u0644\u0644\u0647", 4), 0xFDF2);
}

TEST(LigaturesTest, RefusesWhatNoLigatureSpells) {
  EXPECT_EQ(ComposeLigature(u"\u0020\u064B", 2), 0);  // an Arabic form, never composed
  EXPECT_EQ(ComposeLigature(u"\u0153", 1), 0);        // U+A7F9's single unit
  EXPECT_EQ(ComposeLigature(u"f", 1), 0);
  EXPECT_EQ(ComposeLigature(u"ab", 2), 0);
  EXPECT_EQ(ComposeLigature(u"ffi", 0), 0);
  EXPECT_EQ(ComposeLigature(nullptr, 2), 0);
  const std::u16string long_run(19, u'f');
  EXPECT_EQ(ComposeLigature(long_run.data(), 19), 0);
  // The array holds only 19 units, so the length must be rejected before anything is read.
  EXPECT_EQ(ComposeLigature(long_run.data(), 0xFFFFFFFFu), 0);
}

// Every BMP code point against ICU's own data: group membership, the mapping,
// composition back to the lowest code point with that mapping, and nothing
// outside the groups.
TEST(LigaturesTest, TablesAgreeWithIcu) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  int counts[3] = {0, 0, 0};
  for (UChar32 c = 0; c < 0x10000; ++c) {
    icu::UnicodeString mapping;
    // The raw mapping goes one step only, so U+FB05 gives long s and t rather than s and t.
    const bool has_mapping = nfkd->getRawDecomposition(c, mapping);
    char name[256];
    UErrorCode name_status = U_ZERO_ERROR;
    u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof(name), &name_status);
    bool ligature_word = false;
    for (const char* p = std::strstr(name, "LIGATURE"); p != nullptr;
         p = std::strstr(p + 1, "LIGATURE")) {
      // Accepts LIGATURE only as a whole word of 8 letters. The check for the start of the name
      // comes first so that p[-1] never reads before the buffer.
      if ((p == name || p[-1] == ' ') && (p[8] == '\0' || p[8] == ' ')) ligature_word = true;
    }
    const bool arabic = (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
    // The name decides before the block: U+FC00 lies in the Arabic range but counts as a ligature.
    // Group 0 is left for units with no mapping or outside both groups.
    const int group = !has_mapping ? 0 : ligature_word ? 1 : arabic ? 2 : 0;
    ++counts[group];

    const Unicode unit = static_cast<Unicode>(c);
    const std::u16string expected =
        group == 0 ? std::u16string(1, unit)
                   : std::u16string(reinterpret_cast<const char16_t*>(mapping.getBuffer()),
                                    static_cast<size_t>(mapping.length()));
    ASSERT_EQ(Decomposed(unit, 3), expected) << std::hex << c;
    // Asks with the flag of the other group, which must leave the unit as it is.
    ASSERT_EQ(Decomposed(unit, group == 2 ? 1 : 2), std::u16string(1, unit)) << std::hex << c;
    // Mappings of a single unit, such as that of U+A7F9, are not composed and are left out.
    if (group == 1 && expected.size() >= 2) {
      const Unicode composed =
          ComposeLigature(expected.data(), static_cast<UInt32>(expected.size()));
      ASSERT_NE(composed, 0) << std::hex << c;
      // Equality is not required, as several ligatures can share a mapping: U+FC97 comes back as
      // U+FC00. The next check makes sure the lower one spells the same units.
      ASSERT_LE(composed, unit) << std::hex << c;
      ASSERT_EQ(Decomposed(composed, 1), expected) << std::hex << c;
    }
  }
  // Counted from the ICU data in use, so a Unicode version that adds such characters to the BMP
  // would change these totals and call for new tables.
  EXPECT_EQ(counts[1], 492);
  EXPECT_EQ(counts[2], 257);
  EXPECT_EQ(detail::kLigatureGroupCounts[0], 492u);
  EXPECT_EQ(detail::kLigatureGroupCounts[1], 257u);
}

}  // namespace
}  // namespace Uni
}  // namespace kyv
