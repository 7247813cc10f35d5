// Fonts beyond embedded outlines, drawn: Type 3 glyphs through their own
// content, fonts without a program through their substitutes (fitted to the
// PDF's widths), and composite fonts written top to bottom.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/Font/CMap.h"
#include "PDF/Korvane.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/GrayPageKit.h"

namespace kyv {
namespace PDF {
namespace {

// A 200 x 200 pt page drawn in gray at 144 dpi (2 pixels per point). The
// caller sets the objects from 4 on; 4 is the page's content.
class FontPage : public GrayPage {
public:
  FontPage(const std::string& resources, const std::string& content,
           const std::function<void(testing::PdfBuilder&)>& objects)
      : GrayPage(Build(resources, content, objects), 144) {}
  // The darkest value in the rectangle (x0, y0)-(x1, y1) of the page.
  int Darkest(double x0, double y0, double x1, double y1) const {
    int darkest = 255;
    for (double y = y0; y <= y1; y += 0.5)
      for (double x = x0; x <= x1; x += 0.5) {
        const int v = At(x, y);
        if (v >= 0 && v < darkest) darkest = v;
      }
    return darkest;
  }

private:
  static testing::PdfBuilder Build(const std::string& resources, const std::string& content,
                                   const std::function<void(testing::PdfBuilder&)>& objects) {
    testing::PdfBuilder b;
    b.SetPage("/Contents 4 0 R /Resources << " + resources + " >>");
    b.SetStream(4, "", content);
    objects(b);
    return b;
  }
};

class FontDrawTest : public LibraryCycleTest {};

// A Type 3 font (object 5) whose glyph "sq" (code 65) is `proc`, 1000 units
// wide in a 1/1000 glyph space; `font_extra` adds entries to the font.
std::function<void(testing::PdfBuilder&)> Type3Font(const std::string& proc,
                                                    const std::string& font_extra = "") {
  return [proc, font_extra](testing::PdfBuilder& b) {
    b.Set(5,
          "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
          "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Encoding << /Differences [65 /sq] >> "
          "/CharProcs << /sq 6 0 R >> " +
              font_extra + " >>");
    b.SetStream(6, "", proc);
  };
}

TEST_F(FontDrawTest, Type3GlyphsDrawTheirOwnContentAtEachPosition) {
  // Two squares 40 pt wide, 50 pt apart: 20..60 and 70..110, from y 40 to 80.
  FontPage page("/Font << /F3 5 0 R >>", "BT 0.5 g /F3 50 Tf 20 40 Td (AA) Tj ET",
                Type3Font("1000 0 0 0 800 800 d1 0 0 800 800 re f"));
  EXPECT_NEAR(page.At(40, 60), 128, 6);  // d1: the text's fill colour
  EXPECT_NEAR(page.At(90, 60), 128, 6);
  EXPECT_GT(page.At(65, 60), 245);  // between the glyphs
  EXPECT_GT(page.At(40, 85), 245);  // above
  EXPECT_GT(page.At(40, 37), 245);  // below the baseline
  EXPECT_GT(page.At(115, 60), 245);
  EXPECT_EQ(page.Report().find("Type 3"), std::string::npos) << page.Report();
}

TEST_F(FontDrawTest, Type3ColourRulesMatrixAndLookup) {
  struct Case {
    const char* name;
    std::string content;
    std::function<void(testing::PdfBuilder&)> objects;
    double x, y;
    int gray;  // expected gray value, within 8
  };
  const Case cases[] = {
      // After d1 the glyph's own colour operators are ignored.
      {"d1 ignores colour", "BT 0.5 g /F3 50 Tf 20 40 Td (A) Tj ET",
       Type3Font("1000 0 0 0 800 800 d1 0 g 0 0 800 800 re f"), 40, 60, 128},
      // A d0 glyph paints in the colours it sets itself.
      {"d0 own colour", "BT 0.5 g /F3 50 Tf 20 40 Td (A) Tj ET",
       Type3Font("1000 0 d0 0 g 0 0 800 800 re f"), 40, 60, 0},
      {"d0 text colour", "BT 0.5 g /F3 50 Tf 20 40 Td (A) Tj ET",
       Type3Font("1000 0 d0 0 0 800 800 re f"), 40, 60, 128},
      // The font matrix: glyph space of 1/500 doubles the square.
      {"font matrix", "BT 0 g /F3 50 Tf 20 40 Td (A) Tj ET",
       [](testing::PdfBuilder& b) {
         Type3Font("1000 0 d0 0 0 800 800 re f")(b);
         b.Set(5,
               "<< /Type /Font /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] /FontBBox [0 0 1000 1000] "
               "/FirstChar 65 /LastChar 65 /Widths [500] /Encoding << /Differences [65 /sq] >> "
               "/CharProcs << /sq 6 0 R >> >>");
       },
       90, 110, 0},
      // A glyph named by the base encoding alone (no Differences).
      {"base encoding", "BT 0 g /F3 50 Tf 20 40 Td (A) Tj ET",
       [](testing::PdfBuilder& b) {
         b.Set(5,
               "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
               "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding /WinAnsiEncoding "
               "/CharProcs << /A 6 0 R >> >>");
         b.SetStream(6, "", "1000 0 d0 0 0 800 800 re f");
       },
       40, 60, 0},
      // The glyph's resources: the font's own, else the page's.
      {"font resources", "BT 0 g /F3 50 Tf 20 40 Td (A) Tj ET",
       [](testing::PdfBuilder& b) {
         Type3Font("1000 0 d0 /Sq Do", "/Resources << /XObject << /Sq 7 0 R >> >>")(b);
         b.SetStream(7, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 800 800 re f");
       },
       40, 60, 0},
      {"page resources", "BT 0 g /F3 50 Tf 20 40 Td (A) Tj ET",
       [](testing::PdfBuilder& b) {
         Type3Font("1000 0 d0 /Sq Do")(b);
         b.SetStream(7, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 800 800 re f");
       },
       40, 60, 0},
      // Invisible Type 3 text draws nothing.
      {"invisible", "BT 3 Tr 0 g /F3 50 Tf 20 40 Td (A) Tj ET",
       Type3Font("1000 0 d0 0 0 800 800 re f"), 40, 60, 255},
      // A code without a glyph procedure draws nothing, the next one draws.
      {"missing glyph", "BT 0 g /F3 50 Tf 20 40 Td (BA) Tj ET",
       Type3Font("1000 0 d0 0 0 800 800 re f"), 40, 60, 255},
      {"after missing glyph", "BT 0 g /F3 50 Tf 20 40 Td (BA) Tj ET",
       Type3Font("1000 0 d0 0 0 800 800 re f"), 90, 60, 0},
  };
  for (const Case& c : cases) {
    const std::string resources =
        "/Font << /F3 5 0 R >> /XObject << /Sq 7 0 R >>";
    FontPage page(resources, c.content, c.objects);
    EXPECT_NEAR(page.At(c.x, c.y), c.gray, 8) << c.name;
  }
}

TEST_F(FontDrawTest, Type3GlyphThatDrawsItselfIsRefusedAndTheRestDraws) {
  // The glyph shows its own font again, directly and through a form; both
  // are refused at the second level, and the square of the first level
  // stays.
  const char* procs[] = {
      "1000 0 d0 0 0 800 800 re f BT /F3 50 Tf (A) Tj ET",
      "1000 0 d0 0 0 800 800 re f /Fm Do",
  };
  for (const char* proc : procs) {
    FontPage page("/Font << /F3 5 0 R >>", "BT 0 g /F3 50 Tf 20 40 Td (AA) Tj ET", [proc](testing::PdfBuilder& b) {
      Type3Font(proc, "/Resources << /Font << /F3 5 0 R >> /XObject << /Fm 7 0 R >> >>")(b);
      b.SetStream(7, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /Font << /F3 5 0 R >> >>",
                  "BT /F3 1000 Tf 0 0 Td (A) Tj ET");
    });
    EXPECT_LT(page.At(40, 60), 10) << proc;
    EXPECT_LT(page.At(90, 60), 10) << proc;
    EXPECT_GT(page.At(65, 60), 245) << proc;
  }
}

TEST_F(FontDrawTest, Type3GlyphsOfOneCodeInTwoFontsEachDrawTheirOwn) {
  // Code 65 is the left half of a square in one font and the right half in
  // the other; shown in turn, each glyph is its own font's, the first
  // font's again after the second's.
  FontPage page("/Font << /F3 5 0 R /F4 7 0 R >>",
                "BT 0 g /F3 50 Tf 20 40 Td (A) Tj /F4 50 Tf (A) Tj /F3 50 Tf (A) Tj ET",
                [](testing::PdfBuilder& b) {
                  Type3Font("1000 0 d0 0 0 400 800 re f")(b);
                  b.Set(7, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                           "/FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 65 /Widths [1000] "
                           "/Encoding << /Differences [65 /right] >> /CharProcs << /right 8 0 R >> >>");
                  b.SetStream(8, "", "1000 0 d0 400 0 400 800 re f");
                });
  for (double x : {20.0, 120.0}) {
    EXPECT_LT(page.At(x + 5, 60), 10) << x;   // left half
    EXPECT_GT(page.At(x + 35, 60), 245) << x;
  }
  EXPECT_GT(page.At(75, 60), 245);  // the second font's glyph: right half
  EXPECT_LT(page.At(95, 60), 10);
}

TEST_F(FontDrawTest, Type3FontsShowingEachOtherAreBounded) {
  // Ten fonts, each glyph showing ten glyphs of the next font: without a
  // bound, 10^10 glyph runs. The page ends promptly and says why.
  FontPage page("/Font << /F0 10 0 R >>", "BT 0 g /F0 50 Tf 20 40 Td (A) Tj ET", [](testing::PdfBuilder& b) {
    for (int f = 0; f < 10; ++f) {
      const int font = 10 + 2 * f, proc = font + 1;
      const std::string next = "/F" + std::to_string(f + 1);
      b.Set(font, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                  "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << /Differences [65 /a] >> "
                  "/CharProcs << /a " + std::to_string(proc) + " 0 R >> /Resources << /Font << " + next + " " +
                  std::to_string(font + 2) + " 0 R >> >> >>");
      b.SetStream(proc, "", "1000 0 d0 0 0 100 100 re f BT " + next + " 100 Tf (AAAAAAAAAA) Tj ET");
    }
    b.Set(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  });
  EXPECT_LT(page.At(21, 41), 40);  // the first glyph's own square
  EXPECT_NE(page.Report().find("Type 3 glyphs not drawn"), std::string::npos) << page.Report();
}

// A non-embedded simple font (object 5) with a descriptor (object 6).
std::function<void(testing::PdfBuilder&)> MissingFont(const std::string& font, const std::string& descriptor) {
  return [font, descriptor](testing::PdfBuilder& b) {
    b.Set(5, "<< /Type /Font " + font + " /FontDescriptor 6 0 R >>");
    b.Set(6, "<< /Type /FontDescriptor " + descriptor + " /FontBBox [0 -200 1000 900] /Ascent 900 "
             "/Descent -200 /ItalicAngle 0 /CapHeight 700 /StemV 80 >>");
  };
}

TEST_F(FontDrawTest, MissingFontIsSubstitutedFittedToTheWidthsAndReported) {
  // "l" is a narrow stem in any face; given 600 units, the substitute's
  // glyph is centred in the PDF width, so the second "l" starts 60 pt on at
  // 50 pt and its stem sits near 80 + 30 = 110 pt, not near 80 pt.
  FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 100 Tf 20 40 Td (ll) Tj ET",
                MissingFont("/Subtype /TrueType /BaseFont /Verdana /FirstChar 108 /LastChar 108 /Widths [600] "
                            "/Encoding /WinAnsiEncoding",
                            "/FontName /Verdana /Flags 32"));
  // Ink of each stem, none in the gap.
  EXPECT_LT(page.Darkest(40, 50, 60, 100), 40);
  EXPECT_LT(page.Darkest(100, 50, 120, 100), 40);
  EXPECT_GT(page.Darkest(65, 50, 95, 100), 230);
  EXPECT_NE(page.Report().find("Font substituted: Verdana"), std::string::npos) << page.Report();
}

TEST_F(FontDrawTest, WiderSubstituteGlyphsAreNarrowedToThePdfWidth) {
  // "M" squeezed to 200 units: its ink stays within 20..40 pt, the next
  // glyph's from 40 on; without fitting it would reach past 100.
  FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 100 Tf 20 40 Td (M) Tj ET",
                MissingFont("/Subtype /Type1 /BaseFont /SomeUnknownSans /FirstChar 77 /LastChar 77 /Widths [200]",
                            "/FontName /SomeUnknownSans /Flags 32"));
  EXPECT_LT(page.Darkest(20, 45, 42, 100), 40);
  EXPECT_GT(page.Darkest(45, 30, 190, 190), 230);
}

TEST_F(FontDrawTest, TextOutsideTheStandardRepertoireComesFromAnInstalledFace) {
  // Cyrillic through Differences: the standard fonts have no such glyphs,
  // an installed face that covers them draws the text.
  FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 60 Tf 20 40 Td (AB) Tj ET",
                MissingFont("/Subtype /Type1 /BaseFont /PragmaticaCyr /FirstChar 65 /LastChar 66 /Widths [700 700] "
                            "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /afii10017 /afii10018] >>",
                            "/FontName /PragmaticaCyr /Flags 32"));
  EXPECT_LT(page.Darkest(20, 40, 60, 85), 40);
  EXPECT_LT(page.Darkest(62, 40, 102, 85), 40);
  EXPECT_NE(page.Report().find("Font substituted: PragmaticaCyr"), std::string::npos) << page.Report();
  EXPECT_EQ(page.Report().find("standard font"), std::string::npos) << page.Report();
}

TEST_F(FontDrawTest, CodesWithoutGlyphNamesFindSubstituteGlyphsThroughToUnicode) {
  // A symbolic TrueType font without encoding: its codes name no glyphs,
  // its ToUnicode says code 0x41 is U+0416, which the substitute draws.
  FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 60 Tf 20 40 Td (A) Tj ET", [](testing::PdfBuilder& b) {
    MissingFont("/Subtype /TrueType /BaseFont /SomePictographs /FirstChar 65 /LastChar 65 /Widths [900] "
                "/ToUnicode 7 0 R",
                "/FontName /SomePictographs /Flags 4")(b);
    b.SetStream(7, "",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                "endcodespacerange 1 beginbfchar <41> <0416> endbfchar endcmap");
  });
  EXPECT_LT(page.Darkest(20, 40, 74, 85), 40);
}

// A non-embedded Japanese CID font (object 5, descendant 7) with the given
// encoding and descendant entries.
std::function<void(testing::PdfBuilder&)> JapaneseFont(const std::string& encoding, const std::string& cid_extra) {
  return [encoding, cid_extra](testing::PdfBuilder& b) {
    b.Set(5, "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /" + encoding +
                 " /DescendantFonts [7 0 R] >>");
    b.Set(7, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 6 0 R " + cid_extra + " >>");
    b.Set(6, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 6 /FontBBox [0 -120 1000 880] /Ascent 880 "
             "/Descent -120 /ItalicAngle 0 /CapHeight 700 /StemV 80 >>");
  };
}

// CID 1200 of Adobe-Japan1 is a kanji; its ink fills most of the em.
TEST_F(FontDrawTest, CidTextWithoutProgramDrawsFromACjkFace) {
  FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 40 Tf 20 100 Td <04B004B0> Tj ET",
                JapaneseFont("Identity-H", "/DW 1000"));
  EXPECT_LT(page.Darkest(20, 95, 60, 140), 60);
  EXPECT_LT(page.Darkest(60, 95, 100, 140), 60);
  EXPECT_GT(page.Darkest(105, 60, 190, 190), 230);
}

TEST_F(FontDrawTest, VerticalTextGoesDownByItsVerticalMetrics) {
  struct Case {
    const char* name;
    const char* cid_extra;
    double advance;  // how far the pen moves down from glyph to glyph
  };
  // The pen starts at (100, 180); each glyph hangs from it by the position
  // vector (500, 880) of DW2, so its em box (-120..880) spans x 80..120 and
  // y 140..180 for a 40 pt size.
  const Case cases[] = {
      {"DW2 default", "/DW 1000", 40},
      {"W2 displacement", "/DW 1000 /W2 [1200 [-2000 500 880]]", 80},
      {"DW2", "/DW 1000 /DW2 [880 -1500]", 60},
  };
  for (const Case& c : cases) {
    FontPage page("/Font << /F1 5 0 R >>", "BT 0 g /F1 40 Tf 100 180 Td <04B004B0> Tj ET",
                  JapaneseFont("Identity-V", c.cid_extra));
    EXPECT_LT(page.Darkest(80, 142, 120, 178), 60) << c.name;
    // Nothing to the right, where horizontal text would have gone.
    EXPECT_GT(page.Darkest(125, 100, 195, 195), 230) << c.name;
    // The second glyph below, by its displacement.
    const double top2 = 180 - c.advance;
    EXPECT_LT(page.Darkest(80, top2 - 38, 120, top2 - 2), 60) << c.name;
    if (c.advance >= 80) {
      EXPECT_GT(page.Darkest(80, top2 + 2, 120, 138), 230) << c.name;
    }
  }
}

TEST_F(FontDrawTest, VerticalSubstitutesTurnLongMarksAndMoveTheFullStop) {
  // The Japan1 CIDs of U+30FC (long mark) and U+3002 (full stop); the
  // substitute face has their horizontal forms.
  auto unijis = CMap::GetPredefined("UniJIS-UCS2-H");
  ASSERT_TRUE(unijis);
  char text[16];
  std::snprintf(text, sizeof text, "<%04X%04X>", unijis->MapToCID(0x30FC), unijis->MapToCID(0x3002));
  FontPage page("/Font << /F1 5 0 R >>", std::string("BT 0 g /F1 40 Tf 100 180 Td ") + text + " Tj ET",
                JapaneseFont("Identity-V", "/DW 1000"));
  // The long mark runs down the middle of its em (x 80..120, y 140..180),
  // not across it.
  EXPECT_LT(page.Darkest(97, 145, 103, 175), 60);
  EXPECT_GT(page.Darkest(80, 155, 90, 165), 230);
  EXPECT_GT(page.Darkest(110, 155, 120, 165), 230);
  // The full stop sits in the upper right of its em (y 100..140), not at
  // the lower left where the horizontal form has it.
  EXPECT_LT(page.Darkest(100, 120, 120, 140), 60);
  EXPECT_GT(page.Darkest(80, 100, 96, 116), 230);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
