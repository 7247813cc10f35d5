/*
 * Checks how cell formats and locale data behave when they are looked up by value or by index.
 * Formats interned in a map are told apart by their optional fields, and a format resolved through
 * a sheet takes the font id of the parent its xf id points at when that parent has one. For
 * locales, a tag becomes an index, Init applies that index to an object, and notices, built-in
 * codes and localized codes are then read from that object, so Init has to come first.
 */
#include "OOXML/FlowStructsExcel/FlowStyleSheet.h"

#include <gtest/gtest.h>

#include "OOXML/FlowStructsExcel/FlowLocaleData.h"

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

TEST(FlowCellFormatMap, FormatsShareASlotOnlyWhenEveryValueAndApplyFlagMatch) {
  FlowCellFormatMap map;
  FlowCellFormat plain;
  plain.m_font_id = 1;
  FlowCellFormat applied = plain;
  applied.m_apply_font = true;
  FlowCellFormat not_applied = plain;
  not_applied.m_apply_font = false;
  FlowCellFormat italic_alignment = plain;
  // The alignment needs a value before the next line can write through it.
  italic_alignment.m_alignment = FlowCellAlignment{};
  italic_alignment.m_alignment->m_wrap = true;
  const UInt32 a = map.Intern(plain);
  EXPECT_EQ(map.Intern(plain), a);
  EXPECT_NE(map.Intern(applied), a);
  EXPECT_NE(map.Intern(not_applied), map.Intern(applied));
  EXPECT_NE(map.Intern(italic_alignment), a);
  // The six Intern calls above pass four distinct formats, so the repeats of plain and applied
  // must have reused their slots.
  EXPECT_EQ(map.Size(), 4u);
  EXPECT_NE(CellFormatIdentityHash(applied), CellFormatIdentityHash(not_applied));
  // Absent and zero differ.
  FlowCellFormat zero;
  zero.m_fill_id = 0;
  EXPECT_NE(CellFormatIdentityHash(zero), CellFormatIdentityHash(FlowCellFormat{}));
}

TEST(FlowStyleSheet, ResolveTakesParentPartsOnlyWhereTheParentHasThem) {
  FlowStyleSheet sheet;
  FlowCellFormat parent;
  parent.m_font_id = 3;
  sheet.m_cell_style_formats.push_back(parent);
  sheet.m_cell_style_formats.push_back(FlowCellFormat{});  // no fontId
  FlowCellFormat f;
  f.m_font_id = 1;
  f.m_xf_id = 0;
  f.m_apply_font = false;
  // Index 0 selects the parent with font 3, which replaces the format's own 1 even though
  // m_apply_font is false here.
  EXPECT_EQ(sheet.Resolve(f).m_font_id, 3u);
  f.m_xf_id = 1;
  EXPECT_EQ(sheet.Resolve(f).m_font_id, 1u);  // a parent without a font counts as different
  f.m_xf_id = 7;
  EXPECT_EQ(sheet.Resolve(f).m_font_id, 1u);  // past the end: nothing to take
}

TEST(FlowLocaleData, DialogSheetNoticeFollowsTheLocale) {
  const char kEnglish[] = "Processing of dialog sheet contents is not supported.";
  const char kGerman[] = "Die Verarbeitung von Dialogblattinhalten wird nicht unterst\u00fctzt.";
  const struct {
    const char* tag;
    const char* notice;
  } kCases[] = {
      {"de-CH", kGerman},
      {"de", kGerman},
      {"en-CH", kEnglish},
      {"rm-CH", kEnglish},
      {"fr-CH", "Le traitement du contenu de la feuille de dialogue n'est pas pris en charge."},
      {"lt", kEnglish},
      {"zh-TW", "\u4e0d\u652f\u63f4\u8655\u7406\u5c0d\u8a71\u6846\u5de5\u4f5c\u8868\u5167\u5bb9\u3002"},
      {"zh-CN", "\u4e0d\u652f\u6301\u5904\u7406\u5bf9\u8bdd\u6846\u5de5\u4f5c\u8868\u5185\u5bb9\u3002"},
      {"ja", "\u30c0\u30a4\u30a2\u30ed\u30b0\u30b7\u30fc\u30c8\u306e\u5185\u5bb9\u306e\u51e6\u7406\u306f"
             "\u30b5\u30dd\u30fc\u30c8\u3055\u308c\u3066\u3044\u307e\u305b\u3093\u3002"},
  };
  for (const auto& c : kCases) {
    FlowLocaleData locale;
    // The tag goes through an index first, so several tags may share one notice: "de" and "de-CH"
    // both give the German text, while "rm-CH" and "lt" fall back to English.
    locale.Init(FlowLocaleData::IndexFromTag(c.tag));
    EXPECT_EQ(locale.DialogSheetNotice(), c.notice) << c.tag;
  }
  FlowLocaleData outside;
  // An index past the table must still leave a usable object that answers in English.
  outside.Init(99);
  EXPECT_EQ(outside.DialogSheetNotice(), kEnglish);
}

TEST(FlowLocaleData, IndexesAndBuiltInCodes) {
  EXPECT_EQ(FlowLocaleData::IndexFromTag("de-CH"), 27u);
  EXPECT_EQ(FlowLocaleData::IndexFromTag("en-GB"), 33u);
  EXPECT_EQ(FlowLocaleData::IndexFromTag(""), 0u);
  EXPECT_EQ(FlowLocaleData::kDefaultIndex, 0u);
  FlowLocaleData us;
  us.Init(0);
  EXPECT_EQ(us.BuiltInCode(0), "General");
  // The short date and date-time of en-US.
  EXPECT_EQ(us.BuiltInCode(14), "m/d/yyyy");
  EXPECT_EQ(us.BuiltInCode(22), "m/d/yyyy h:mm");
  EXPECT_EQ(us.BuiltInCode(44), "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)");
  EXPECT_EQ(us.BuiltInCode(81), "");
  EXPECT_EQ(us.BuiltInCode(500), "");
  EXPECT_EQ(us.DialogSheetNotice(), "Processing of dialog sheet contents is not supported.");
  // Built-in codes of the locale.
  FlowLocaleData ch;
  // 27 is the index "de-CH" maps to above. Its group separator is U+2019 instead of the comma,
  // also inside the currency codes.
  ch.Init(27);
  EXPECT_EQ(ch.BuiltInCode(14), "dd.mm.yyyy");
  EXPECT_EQ(ch.BuiltInCode(3), "#\u2019##0");
  EXPECT_EQ(ch.BuiltInCode(5), "CHF #\u2019##0;CHF -#\u2019##0");
  EXPECT_EQ(ch.BuiltInCode(41), "_ * #\u2019##0_ ;_ * -#\u2019##0_ ;_ * \" - \"_ ;_ @_");
  FlowLocaleData gb;
  gb.Init(33);
  EXPECT_EQ(gb.BuiltInCode(14), "dd/mm/yyyy");
  EXPECT_EQ(gb.BuiltInCode(22), "dd/mm/yyyy hh:mm");
  EXPECT_EQ(gb.BuiltInCode(5), "$#,##0_);($#,##0)");
  FlowLocaleData dk;
  dk.Init(3);
  // An id does not mean the same layout in every locale: here 41 carries the currency and 42 is
  // plain, while for indexes 4 and 26 it is 42 that carries it.
  EXPECT_EQ(dk.BuiltInCode(41), "_-* # ##0 kr._-;-* # ##0 kr._-;_-* \"-\" kr._-;_-@_-");
  EXPECT_EQ(dk.BuiltInCode(42), "_-* # ##0_-;-* # ##0_-;_-* \"-\"_-;_-@_-");
  FlowLocaleData nl;
  nl.Init(4);
  EXPECT_EQ(nl.BuiltInCode(42), "_ \u20ac * #.##0_ ;_ \u20ac * -#.##0_ ;_ \u20ac * \"-\"_ ;_ @_ ");
  FlowLocaleData fr_ch;
  fr_ch.Init(26);
  EXPECT_EQ(fr_ch.BuiltInCode(42), "_-* # ##0 CHF_-;-* # ##0 CHF_-;_-* \" - \" CHF_-;_-@_-");
  FlowLocaleData th;
  th.Init(30);
  EXPECT_EQ(th.BuiltInCode(60), "t0.00");
  EXPECT_EQ(th.BuiltInCode(63), "");
  EXPECT_EQ(th.BuiltInCode(5), "\u0e3f #.##0;\u0e3f -#.##0");
  FlowLocaleData de;
  de.Init(8);
  EXPECT_EQ(de.Conventions().m_decimal_separator.ToStdString(), ",");
  EXPECT_EQ(de.BuiltInCode(4), "#.##0,00");
  // Quoted, escaped and bracketed text keeps its characters.
  const std::pair<const char*, const char*> codes[] = {
      {"#,##0.00", "#.##0,00"}, {"\"m/s.\" 0.0", "\"m/s.\" 0,0"}, {"0.0\\.", "0,0\\."},
      {"[$-407]#,##0.0", "[$-407]#.##0,0"}, {"[$abc.0", "[$abc.0"}, {"_.0*.", "_.0*."},
      // Slashes between date parts take the date separator; fractions,
      // "AM/PM" and points between date parts keep theirs.
      {"dd/mm/yyyy", "dd.mm.yyyy"}, {"m/d/yy h:mm AM/PM", "m.d.yy h:mm AM/PM"}, {"# ?/?", "# ?/?"},
      {"mm.dd", "mm.dd"}, {"\"d/m\" 0", "\"d/m\" 0"}, {"d\\/m", "d\\/m"}};
  // Separators have to be swapped in one pass. Turning commas into points and then points into
  // commas would make "#,##0.00" end as "#,##0,00". The character after "_" or "*" is literal, and
  // a bracket that is not closed protects the rest of the code, as in "[$abc.0".
  for (const auto& [code, localized] : codes) EXPECT_EQ(de.LocalizeFormatCode(code), localized) << code;
  // Index 0 already uses comma and point, so its codes come back unchanged.
  EXPECT_EQ(us.LocalizeFormatCode("#,##0.00"), "#,##0.00");
}

}  // namespace
}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
