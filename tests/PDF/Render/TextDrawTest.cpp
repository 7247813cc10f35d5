// Text drawn through glyph outlines: pixels of a Helvetica "H" at known
// places for the text render modes and the text state that moves or scales
// glyphs.
#include <gtest/gtest.h>

#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/Korvane.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/GrayPageKit.h"

namespace kyv {
namespace PDF {
namespace {

// A 200 x 200 pt page with one text object in Helvetica, drawn in gray at
// 144 dpi (2 pixels per point, row 0 at the top of the page).
class TextDraw : public GrayPage {
public:
  explicit TextDraw(const std::string& text_object) : GrayPage(Build(text_object), 144) {}

private:
  static testing::PdfBuilder Build(const std::string& text_object) {
    testing::PdfBuilder b;
    b.SetPage("/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>");
    b.SetStream(4, "", text_object);
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b;
  }
};

// Helvetica's H (units of 1/1000 em): stems x 79..178 and 544..643, from the
// baseline to 718, bar between y 329 and 418. At 48 pt from (20, 40):
constexpr double kLeftStemX = 20 + 0.128 * 48;   // middle of the left stem
constexpr double kRightStemX = 20 + 0.594 * 48;  // middle of the right stem
constexpr double kCounterX = 20 + 0.361 * 48;    // between the stems
constexpr double kLowY = 40 + 0.10 * 48;         // below the bar
constexpr double kBarY = 40 + 0.37 * 48;
constexpr double kHighY = 40 + 0.60 * 48;  // above the bar

class TextDrawTest : public LibraryCycleTest {};

TEST_F(TextDrawTest, FilledGlyphDarkInsideLightInCountersAndOutside) {
  TextDraw page("BT /F1 48 Tf 20 40 Td (H) Tj ET");
  EXPECT_LT(page.At(kLeftStemX, kLowY), 40);
  EXPECT_LT(page.At(kRightStemX, kHighY), 40);
  EXPECT_LT(page.At(kCounterX, kBarY), 40);
  EXPECT_GT(page.At(kCounterX, kLowY), 215);   // counter below the bar
  EXPECT_GT(page.At(kCounterX, kHighY), 215);  // and above it
  EXPECT_GT(page.At(kLeftStemX, 40 + 0.78 * 48), 215);  // above the cap height
  EXPECT_GT(page.At(kLeftStemX, 38), 215);              // below the baseline
  EXPECT_GT(page.At(60, kLowY), 215);                   // past the glyph
  EXPECT_EQ(page.Report().find("text"), std::string::npos) << page.Report();
}

TEST_F(TextDrawTest, RenderModesAndTextState) {
  struct Case {
    const char* name;
    const char* content;
    double x, y;
    bool dark;
  };
  const Case cases[] = {
      // Invisible text and text that only clips draw nothing.
      {"invisible", "BT 3 Tr /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, false},
      {"clip only", "BT 7 Tr /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, false},
      // Stroked text: the 1 pt outline, not the inside of the 4.75 pt stem.
      {"stroke edge", "BT 1 Tr /F1 48 Tf 20 40 Td (H) Tj ET", 20 + 0.079 * 48, kLowY, true},
      {"stroke inside", "BT 1 Tr /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, false},
      {"fill and stroke", "BT 2 Tr /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, true},
      // The fill colour.
      {"white fill", "BT 1 g /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, false},
      // Horizontal scaling narrows the glyph: the right stem moves left.
      {"Tz 50 old stem", "BT 50 Tz /F1 48 Tf 20 40 Td (H) Tj ET", kRightStemX, kLowY, false},
      {"Tz 50 new stem", "BT 50 Tz /F1 48 Tf 20 40 Td (H) Tj ET", 20 + 0.297 * 48, kLowY, true},
      // The rise lifts the glyph: below its new baseline is empty.
      {"rise", "BT 20 Ts /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY, false},
      {"rise lifted", "BT 20 Ts /F1 48 Tf 20 40 Td (H) Tj ET", kLeftStemX, kLowY + 20, true},
      // The text matrix and the CTM place the glyph.
      {"Tm", "BT /F1 48 Tf 1 0 0 1 100 100 Tm (H) Tj ET", 100 + 0.128 * 48, 105, true},
      {"cm", "2 0 0 2 0 0 cm BT /F1 24 Tf 10 20 Td (H) Tj ET", kLeftStemX, kLowY, true},
      // Character spacing moves the second glyph: "HH" with 10 pt of Tc.
      {"Tc", "BT 10 Tc /F1 48 Tf 20 40 Td (HH) Tj ET", 20 + 0.722 * 48 + 10 + 0.128 * 48, kLowY,
       true},
      {"TJ kern", "BT /F1 48 Tf 20 40 Td [(H) -1000 (H)] TJ ET",
       20 + 1.722 * 48 + 0.128 * 48, kLowY, true},
  };
  for (const Case& c : cases) {
    TextDraw page(c.content);
    const int v = page.At(c.x, c.y);
    if (c.dark)
      EXPECT_LT(v, 100) << c.name;
    else
      EXPECT_GT(v, 200) << c.name;
  }
}

// The text state is part of the graphics state: a form painted with Do
// starts from the values in force at the Do, and what it changes ends with
// it. An annotation's appearance starts from the initial state instead.
class FormTextDraw : public GrayPage {
public:
  FormTextDraw(const std::string& page, const std::string& form, const std::string& annot = "")
      : GrayPage(Build(page, form, annot), 144) {}

private:
  static testing::PdfBuilder Build(const std::string& page, const std::string& form,
                                   const std::string& annot) {
    testing::PdfBuilder b;
    const std::string annots = annot.empty() ? "" : " /Annots [7 0 R]";
    b.SetPage("/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >> >>" +
              annots);
    b.SetStream(4, "", page);
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string form_dict =
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >>";
    // The form may paint an inner form (Fm2) that shows the H itself.
    b.SetStream(6,
                "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm2 9 0 R >> >>",
                form);
    b.SetStream(9, form_dict, "BT /F1 48 Tf 20 40 Td (H) Tj ET");
    if (!annot.empty()) {
      b.Set(7, "<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /F 4 /AP << /N 8 0 R >> >>");
      b.SetStream(8, form_dict, annot);
    }
    return b;
  }
};

TEST_F(TextDrawTest, FormsInheritTheTextStateOfTheirDo) {
  const std::string h = "BT /F1 48 Tf 20 40 Td (H) Tj ET";
  // Helvetica's H advances 0.722 em: the second H's left stem, 2 pt on with Tc.
  constexpr double kSecondStemX = 20 + 0.722 * 48 + 2 + 0.128 * 48;
  constexpr double kSecondStemGapX = 20 + 0.722 * 48 + 0.079 * 48 + 0.5;
  struct Case {
    const char* name;
    const char* page;
    std::string form;
    double x, y;
    bool dark;
  };
  const Case cases[] = {
      {"1 Tr edge", "1 Tr /Fm Do", h, 20 + 0.079 * 48, kLowY, true},
      {"1 Tr inside", "1 Tr /Fm Do", h, kLeftStemX, kLowY, false},
      {"3 Tr", "3 Tr /Fm Do", h, kLeftStemX, kLowY, false},
      {"3 Tr in a text object", "BT 3 Tr ET /Fm Do", h, kLeftStemX, kLowY, false},
      {"2 Tr", "2 Tr /Fm Do", h, kLeftStemX, kLowY, true},
      {"Tz 50 old stem", "50 Tz /Fm Do", h, kRightStemX, kLowY, false},
      {"Tz 50 new stem", "50 Tz /Fm Do", h, 20 + 0.297 * 48, kLowY, true},
      {"Tc 2 moved", "2 Tc /Fm Do", "BT /F1 48 Tf 20 40 Td (HH) Tj ET", kSecondStemX, kLowY, true},
      {"Tc 2 left", "2 Tc /Fm Do", "BT /F1 48 Tf 20 40 Td (HH) Tj ET", kSecondStemGapX, kLowY,
       false},
      {"Ts", "20 Ts /Fm Do", h, kLeftStemX, kLowY + 20, true},
      {"Ts below", "20 Ts /Fm Do", h, kLeftStemX, kLowY, false},
      // The font and the leading of the caller: T* moves down 30 pt.
      {"Tf and TL", "30 TL BT /F1 48 Tf ET /Fm Do", "BT 20 70 Td T* (H) Tj ET", kLeftStemX, kLowY,
       true},
      {"nested edge", "1 Tr /Fm Do", "/Fm2 Do", 20 + 0.079 * 48, kLowY, true},
      {"nested inside", "1 Tr /Fm Do", "/Fm2 Do", kLeftStemX, kLowY, false},
      {"nested Tz", "/Fm Do", "50 Tz /Fm2 Do", kRightStemX, kLowY, false},
      // q/Q inside the form goes back to the state of the Do.
      {"q/Q in the form", "1 Tr /Fm Do", "q 0 Tr Q " + h, kLeftStemX, kLowY, false},
      // The form's own changes end with it.
      {"after the form", "/Fm Do BT /F1 48 Tf 20 40 Td (H) Tj ET", "3 Tr 50 Tz", kRightStemX, kLowY,
       true},
  };
  for (const Case& c : cases) {
    FormTextDraw page(c.page, c.form);
    const int v = page.At(c.x, c.y);
    if (c.dark)
      EXPECT_LT(v, 100) << c.name;
    else
      EXPECT_GT(v, 200) << c.name;
  }
}

TEST_F(TextDrawTest, AppearanceStartsFromTheInitialTextState) {
  // The page leaves 3 Tr and 50 Tz in force; the appearance is drawn in full.
  FormTextDraw page("3 Tr 50 Tz", "", "BT /F1 48 Tf 20 40 Td (H) Tj ET");
  EXPECT_LT(page.At(kLeftStemX, kLowY), 100);
  EXPECT_LT(page.At(kRightStemX, kLowY), 100);
  EXPECT_GT(page.At(kCounterX, kLowY), 200);
}

// A tiling pattern's cell starts from the state at the start of the content
// that selected it, not from the state in force where it paints: on the
// page that is the initial state, in a form the state of the form's Do.
class PatternTextDraw : public GrayPage {
public:
  explicit PatternTextDraw(const std::string& page) : GrayPage(Build(page), 144) {}

private:
  static testing::PdfBuilder Build(const std::string& page) {
    testing::PdfBuilder b;
    const std::string res =
        "/Resources << /Font << /F1 5 0 R >> /Pattern << /P 7 0 R >> /XObject << /Fm 6 0 R >> >>";
    b.SetPage("/Contents 4 0 R " + res);
    b.SetStream(4, "", page);
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.SetStream(6, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + res,
                "/Pattern cs /P scn 0 0 200 200 re f");
    b.SetStream(7,
                "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                "/XStep 200 /YStep 200 /Resources << /Font << /F1 5 0 R >> >>",
                "BT /F1 48 Tf 20 40 Td (H) Tj ET");
    return b;
  }
};

TEST_F(TextDrawTest, PatternCellStartsFromItsParentsInitialTextState) {
  // Selected on the page: the 1 Tr and 50 Tz set before painting do not apply.
  PatternTextDraw on_page("1 Tr 50 Tz /Pattern cs /P scn 0 0 200 200 re f");
  EXPECT_LT(on_page.At(kLeftStemX, kLowY), 100);
  EXPECT_LT(on_page.At(kRightStemX, kLowY), 100);
  // Selected in a form: the form starts with the 1 Tr of its Do, so does the cell.
  PatternTextDraw in_form("1 Tr /Fm Do");
  EXPECT_LT(in_form.At(20 + 0.079 * 48, kLowY), 100);
  EXPECT_GT(in_form.At(kLeftStemX, kLowY), 200);
}

// One string of many glyphs running far off the page: what shows is drawn
// as the short string draws it, and the glyphs past the page are not held
// (they would otherwise run into the per-run glyph cap).
TEST_F(TextDrawTest, LongStringOffThePageDrawsItsVisibleGlyphsAndHoldsNoMore) {
  const std::string tail(300000, 'H');
  TextDraw short_run("BT /F1 48 Tf 20 40 Td (HHHHHH) Tj ET");
  TextDraw long_run("BT /F1 48 Tf 20 40 Td (" + tail + ") Tj ET");
  for (double x : {kLeftStemX, kCounterX, kRightStemX, kLeftStemX + 34.7, kCounterX + 34.7, 190.0})
    for (double y : {kLowY, kBarY, kHighY}) EXPECT_EQ(long_run.At(x, y), short_run.At(x, y)) << x << "," << y;
  EXPECT_LT(long_run.At(kLeftStemX, kLowY), 40);
  EXPECT_EQ(long_run.Report().find("capped"), std::string::npos) << long_run.Report();
  // Also when the string starts far left of the page and runs across it.
  TextDraw from_left("BT /F1 48 Tf -1000000 40 Td (" + tail + ") Tj ET");
  EXPECT_EQ(from_left.Report().find("capped"), std::string::npos) << from_left.Report();
}

// More glyphs on the page in one string than the renderer draws for one
// run: the first ones are drawn and the rest reported, not dropped silently.
TEST_F(TextDrawTest, StringOfTooManyGlyphsOnThePageIsCappedWithAReport) {
  // No advance: every glyph lands on the first one.
  TextDraw page("BT /F1 48 Tf -34.656 Tc 20 40 Td (" + std::string(200500, 'H') + ") Tj ET");
  EXPECT_LT(page.At(kLeftStemX, kLowY), 40);
  EXPECT_GT(page.At(kCounterX, kLowY), 215);
  EXPECT_NE(page.Report().find("Text capped"), std::string::npos) << page.Report();
  EXPECT_NE(page.Report().find("500 glyphs after them were not drawn"), std::string::npos) << page.Report();
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
