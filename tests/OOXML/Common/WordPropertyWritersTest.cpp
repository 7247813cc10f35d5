// Flow paragraph styles and borders written back as WordprocessingML.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Common/WordPropertyWriters.h"

namespace kyv {
namespace OOXML {
namespace {

// Each test sets up flow styles or borders, hands them to one of the writers and compares the
// returned WordprocessingML with text written out by hand. Border and Properties build the input
// for the first two tests, and the table and run tests build theirs in place. Paragraph and run
// writers take a style and a base and write the difference, so the untouched side of a pair
// matters as much as the changed one. Attribute and element order is part of what is checked
// wherever whole strings are compared.
std::string Border(Int32 width, Int32 spacing, bool with_space, UInt32 color = 0xFF000000) {
  Layout::SimpleBorder b;
  b.SetThickness(width).SetOffset(spacing).SetColor(color);
  return WriteBorder(b, with_space);
}

// Thickness counts 40 to the point and w:sz eighths of a point, so the size is the thickness
// divided by 5: 15 gives 3. A thickness of 2 comes to no whole eighth and becomes nil, as does a
// colour whose alpha is 0. Offsets become whole points: 40 gives w:space 1, while 10 is a quarter
// point and leaves the attribute out.
TEST(WordPropertyWriters, BorderSizesAndSpaces) {
  EXPECT_EQ(Border(2, 0, false), " w:val=\"nil\"");
  EXPECT_EQ(Border(10, 0, false), " w:val=\"single\" w:color=\"000000\" w:sz=\"2\"");
  EXPECT_EQ(Border(15, 0, false), " w:val=\"single\" w:color=\"000000\" w:sz=\"3\"");
  EXPECT_EQ(Border(20, 40, true), " w:val=\"single\" w:color=\"000000\" w:sz=\"4\" w:space=\"1\"");
  EXPECT_EQ(Border(20, 10, true), " w:val=\"single\" w:color=\"000000\" w:sz=\"4\"");
  EXPECT_EQ(Border(40, 0, false, 0x00FF0000), " w:val=\"nil\"");
}

// The base stays at its defaults, so the result shows what the setter changed. A test that needs a
// changed base has to call the writer itself.
std::string Properties(const std::function<void(Layout::SimpleParagraphStyle&)>& set) {
  Layout::SimpleParagraphStyle base, style;
  set(style);
  return WriteParagraphProperties(style, base);
}

TEST(WordPropertyWriters, IndentationSpacingTabsAndShading) {
  // 18 points are 360 twentieths, and 1.5 characters are 150 hundredths. The minus sign selects
  // the hanging attributes and is not written.
  const std::string hanging = Properties([](auto& s) { s.SetTextIndent(-18).SetTextIndentChar(-1.5); });
  EXPECT_NE(hanging.find("w:hanging=\"360\""), std::string::npos) << hanging;
  EXPECT_NE(hanging.find("w:hangingChars=\"150\""), std::string::npos) << hanging;
  // A multiple is written in 240ths of a line, so 1.5 gives 360. An exact height is in twentieths
  // of a point, so 12 gives 240; the mode decides which of the two rules is written.
  const std::string multiple = Properties([](auto& s) { s.SetLineHeightMultiple(1.5).SetLineHeightMode(1); });
  EXPECT_NE(multiple.find("w:line=\"360\" w:lineRule=\"auto\""), std::string::npos) << multiple;
  const std::string exact = Properties([](auto& s) { s.SetLineHeightExactly(12).SetLineHeightMode(3); });
  EXPECT_NE(exact.find("w:line=\"240\" w:lineRule=\"exact\""), std::string::npos) << exact;
  const std::string clear = [] {
    Layout::SimpleParagraphStyle base, style;
    // Tab positions also count 40 to the point: 2880 is 72 points, written as 1440 twentieths. The
    // tab exists in the base alone, so the style has to clear it.
    const Layout::Tab tab(1, 2880);
    base.SetTabStops(&tab, 1);
    return WriteParagraphProperties(style, base);
  }();
  EXPECT_NE(clear.find("<w:tabs><w:tab w:val=\"clear\" w:pos=\"1440\"/></w:tabs>"), std::string::npos) << clear;
  const std::string none = Properties([](auto& s) { s.SetParagraphBackground(0x00123456); });
  EXPECT_NE(none.find("<w:shd w:val=\"nil\"/>"), std::string::npos) << none;
  const std::string centred = Properties([](auto& s) { s.SetJustification(3); });
  EXPECT_NE(centred.find("<w:jc w:val=\"center\"/>"), std::string::npos) << centred;
  // find gives npos, the largest value, for missing text, so this fails if w:keepNext is absent
  // but still passes if only w:spacing is.
  EXPECT_LT(centred.find("<w:keepNext"), centred.find("<w:spacing"));
}

TEST(WordPropertyWriters, TableBordersInOrder) {
  Layout::SimpleTableStyle t;
  Layout::SimpleBorder b;
  b.SetThickness(20).SetColor(0xFFFF0000);
  // Index 0 is the left border and 1 the top one. They are set in that order, yet the top element
  // is expected first.
  t.SetBorder(0, b);
  t.SetBorder(1, b);
  // Inner index 1 is the vertical line between columns. The sides left unset add no element to the
  // result.
  t.SetInnerBorder(1, b);
  EXPECT_EQ(WriteTableBorders(t), "<w:top w:val=\"single\" w:color=\"FF0000\" w:sz=\"4\"/>"
                                  "<w:left w:val=\"single\" w:color=\"FF0000\" w:sz=\"4\"/>"
                                  "<w:insideV w:val=\"single\" w:color=\"FF0000\" w:sz=\"4\"/>");
}


// Run properties against a base: only what differs, in the schema's order.
TEST(WordPropertyWriters, RunPropertyDifferences) {
  // Both setters get a fresh style, so a case lists only what differs from the defaults on each
  // side.
  struct Case {
    const char* what;
    std::function<void(Layout::SimpleTextStyle&)> run, base;
    std::string expected;
  };
  const auto none = [](Layout::SimpleTextStyle&) {};
  const Case cases[] = {
      {"identical", none, none, ""},
      // The scale is written whenever it is not 100 %, whatever the base.
      {"scale", [](Layout::SimpleTextStyle& t) { t.SetXScaling(0.8); },
       [](Layout::SimpleTextStyle& t) { t.SetXScaling(0.8); }, "<w:w w:val=\"80\"/>"},
      {"bold rtl", [](Layout::SimpleTextStyle& t) { t.SetBold(true).SetRightToLeft(true); }, none,
       "<w:bCs/><w:rtl/>"},
      {"negative size", [](Layout::SimpleTextStyle& t) { t.SetFontSize(-3); }, none, "<w:sz w:val=\"0\"/>"},
      {"auto over red", none, [](Layout::SimpleTextStyle& t) { t.SetColor(Layout::ColorValue{0xFFFF0000u, false}); },
       "<w:color w:val=\"auto\"/>"},
      {"spacing ties to even", [](Layout::SimpleTextStyle& t) { t.SetSpacingAdjust(3); }, none, "<w:spacing w:val=\"2\"/>"},
      {"face, italic off, subscript",
       [](Layout::SimpleTextStyle& t) { t.SetFontFace(StringRef("Liberation Sans")).SetItalic(false).SetSubscript(true); },
       [](Layout::SimpleTextStyle& t) { t.SetItalic(true); },
       "<w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\" w:eastAsia=\"Liberation Sans\" "
       "w:cs=\"Liberation Sans\"/><w:i w:val=\"0\"/><w:vertAlign w:val=\"subscript\"/>"},
      // Kerning from the run's own size; the Word 2010 extensions last.
      {"kerning, ligatures, alternates",
       [](Layout::SimpleTextStyle& t) {
         // The kerning threshold is in half-points, so size 11 gives 22. The base has the same
         // size, which keeps w:sz out of the expected text.
         t.SetFontSize(11).SetKerning(true).SetStandardLigatures(true).SetDiscretionaryLigatures(true);
         t.SetContextualAlternates(true).SetSuperscript(true);
       },
       [](Layout::SimpleTextStyle& t) { t.SetFontSize(11); },
       "<w:kern w:val=\"22\"/><w:vertAlign w:val=\"superscript\"/>"
       "<w14:ligatures xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" w14:val=\"standardDiscretional\"/>"
       "<w14:cntxtAlts xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" w14:val=\"1\"/>"},
      {"kerning and ligatures off",
       none,
       [](Layout::SimpleTextStyle& t) { t.SetKerning(true).SetHistoricalLigatures(true); },
       "<w:kern w:val=\"0\"/>"
       "<w14:ligatures xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" w14:val=\"none\"/>"},
      {"double underline, background", [](Layout::SimpleTextStyle& t) { t.SetUnderline(8).SetBackgroundColor(0xFFFFFF00u); },
       none, "<w:u w:val=\"double\"/><w:shd w:val=\"solid\" w:color=\"FFFF00\"/>"},
  };
  for (const Case& c : cases) {
    Layout::SimpleTextStyle run, base;
    // Both sides start with one face, so w:rFonts appears only where a case changes it. The case's
    // setters run afterwards and can override it.
    run.SetFontFace(StringRef("F")), base.SetFontFace(StringRef("F"));
    // rfind with position 0 is a test for a prefix: only the case whose name starts with "face"
    // gets another base face.
    if (std::string(c.what).rfind("face", 0) == 0) base.SetFontFace(StringRef("Other"));
    c.run(run);
    c.base(base);
    EXPECT_EQ(WriteRunPropertyDifferences(run, base), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
