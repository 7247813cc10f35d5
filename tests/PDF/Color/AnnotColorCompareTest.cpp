/*
 * Builds small PDFs in memory and checks which annotation colours, appearance dictionaries,
 * free-text styles and default fonts count as equal. Plain objects come from one fixed table of
 * numbered objects, while annotation cases build a new document around two annotation texts. In
 * both, a fixture opens the document, keeps it open in its pdf member and hands out objects by
 * number, so what Get returns is used while the fixture is in scope. The case tables hold two
 * inputs and the expected answer, with a as the first argument.
 */
#include "PDF/Color/AnnotColorCompare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/ColorPoint.h"
#include "PDF/Annot.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentTestKit.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// The numbers in the tests refer to this table. Objects 4 to 9 are colour arrays, 10 to 13 are
// appearance dictionaries that differ in one or two entries, so a failing pair points to the entry
// that caused it.
struct Objects {
  Objects() {
    testing::PdfBuilder b;
    b.SetPage("");
    b.Set(4, "[1 0 0]");
    b.Set(5, "[1 0 0]");
    b.Set(6, "[0]");
    b.Set(7, "[0 0 0]");
    b.Set(8, "[0.5 0.5]");
    b.Set(9, "[0.5 0.5 0.5]");
    b.Set(10, "<< /BG [] /CA (x) /R 90 >>");
    b.Set(11, "<< /CA (x) >>");
    b.Set(12, "<< /BG [1 0 0] /CA (x) >>");
    b.Set(13, "<< /CA (y) >>");
    pdf = std::make_unique<testing::OpenedPdf>(b);
  }
  SDF::Obj* Get(int num) { return pdf->m_doc->GetSDFDoc()->GetObj(num); }
  std::unique_ptr<testing::OpenedPdf> pdf;
};

TEST(AnnotColorCompareTest, ColourArraysCompareInRGB) {
  Objects o;
  EXPECT_TRUE(ColorArraysEqual(o.Get(4), o.Get(5)));
  // One zero and three zeros are both black, so arrays of different length can be equal. The next
  // pair has the same 0.5 entries but two against three of them, and is not equal.
  EXPECT_TRUE(ColorArraysEqual(o.Get(6), o.Get(7)));
  EXPECT_FALSE(ColorArraysEqual(o.Get(8), o.Get(9)));
  EXPECT_FALSE(ColorArraysEqual(o.Get(4), o.Get(7)));
}

TEST(AnnotColorCompareTest, AppearanceCharacteristics) {
  Objects o;
  // Object 10 has an empty /BG and an /R that object 11 lacks. They still compare equal, so an
  // empty background counts as none and the rotation is left out of the comparison.
  EXPECT_TRUE(AppearanceCharacteristicsEqual(o.Get(10), o.Get(11)));
  EXPECT_FALSE(AppearanceCharacteristicsEqual(o.Get(12), o.Get(11)));
  EXPECT_FALSE(AppearanceCharacteristicsEqual(o.Get(11), o.Get(13)));
  // A null first dictionary compares equal even to one that has a caption.
  EXPECT_TRUE(AppearanceCharacteristicsEqual(nullptr, o.Get(13)));
}

TEST(AnnotColorCompareTest, HexTextTruncatesChannels) {
  // 0.5 * 255 is 127.5, which is cut to 127 and written 7F; rounding would give 80.
  EXPECT_EQ(ColorToHex(ColorPoint(1, 0.5, 0), ColorSpace::CreateDeviceRGB()), "#FF7F00");
  const double red[3] = {1, 0, 0};
  // 0.004 is about one step of 255 away from red's zero green, and still counts as the same
  // colour.
  EXPECT_TRUE(SameRGB(ColorSpace::CreateDeviceRGB(), ColorPoint(1, 0.004, 0), red));
  EXPECT_FALSE(SameRGB(ColorSpace::CreateDeviceGray(), ColorPoint(1), red));
}

// Two annotations in one document: a (object 4) and b (object 5).
struct AnnotPair {
  AnnotPair(const std::string& a, const std::string& b, const std::string& form_da = "") {
    testing::PdfBuilder builder;
    // The form's /DR maps the name Helv to object 6, whose base font is Helvetica. The font cases
    // rely on this to find /Helv and /Helvetica equal. An empty form_da leaves the form without a
    // /DA of its own.
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Helv 6 0 R >> >> " +
                       (form_da.empty() ? std::string() : "/DA (" + form_da + ")") + " >> >>");
    builder.SetPage("/Annots [4 0 R 5 0 R]");
    builder.Set(4, a);
    builder.Set(5, b);
    builder.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The field holds the /DA and its widget, object 8, has none, so a lookup from the widget must
    // climb through /Parent to find one.
    builder.Set(7, "<< /FT /Tx /DA (/Helv 10 Tf 0 g) /Kids [8 0 R] >>");
    builder.Set(8, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 0 1 1] >>");
    pdf = std::make_unique<testing::OpenedPdf>(builder);
  }
  Annot Get(int num) { return Annot(pdf->m_doc->GetSDFDoc()->GetObj(num)); }
  std::unique_ptr<testing::OpenedPdf> pdf;
};

// An empty argument leaves its key out altogether instead of writing an empty string. The text
// goes between PDF parentheses unescaped, so it must not hold unbalanced ones.
std::string FreeText(const std::string& da, const std::string& ds) {
  return "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] " + (da.empty() ? "" : "/DA (" + da + ") ") +
         (ds.empty() ? "" : "/DS (" + ds + ") ") + ">>";
}

TEST(AnnotColorCompareTest, FreeTextStyles) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {FreeText("/Helv 12 Tf 0 g", "font-size:12pt"), FreeText("", "font-size:12pt"), true},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("", ""), true},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("", "font-size:12pt"), false},
      // Declarations that differ but match a's default appearance.
      {FreeText("/Helv 12.004 Tf 0 g", "font-size:13pt"), FreeText("", "font-size:12pt"), true},
      {FreeText("/Helv 12.1 Tf 0 g", "font-size:13pt"), FreeText("", "font-size:12pt"), false},
      {FreeText("/Helv 12 Tf 1 0 0 rg", "color:#000000"), FreeText("", "color:#FF0000"), true},
      {FreeText("/Helv 12 Tf 0 0 0 1 k", "color:#FF0000"), FreeText("", "color:#000000"), false},
      {FreeText("/Helv 12 Tf 1 g", "color:#000000"), FreeText("", "color:#FFFFFF"), true},
      {FreeText("/Helv 12 Tf 1 0 0 rg", "color:#000000"), FreeText("", "color:red-ish"), false},
      {FreeText("/Helv 12 Tf 0 g", "font-family:Courier"), FreeText("", "font-family:Helvetica"), true},
      {FreeText("/Helv 12 Tf 0 g", "font-family:Courier"), FreeText("", "font-family:Times"), false},
      // Different properties, or a property beyond a's.
      {FreeText("/Helv 12 Tf 0 g", "font-size:12pt"), FreeText("", "color:#000000"), false},
      {FreeText("/Helv 12 Tf 0 g", "text-align:left"), FreeText("", "text-align:right"), false},
      // Only free text gets the declaration comparison.
      {"<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /DA (/Helv 12 Tf 0 g) /DS (font-size:13pt) >>",
       FreeText("", "font-size:12pt"), false},
  };
  for (const Case& c : cases) {
    AnnotPair pair(c.a, c.b);
    // The order of the arguments matters: in the cases with differing declarations, a's default
    // appearance is what decides whether b's style matches.
    EXPECT_EQ(FreeTextStyleEqual(pair.Get(4), pair.Get(5)), c.equal) << c.a << " | " << c.b;
  }
}

TEST(AnnotColorCompareTest, DefaultAppearanceFonts) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("/Helvetica 12 Tf 0 g", ""), true},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("/Helvetica 12 Tf 1 0 0 rg", ""), false},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("/Helvetica 14 Tf 0 g", ""), false},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("/Cour 12 Tf 0 g", ""), false},
      // A font the resources do not hold: the parser's name stands in.
      {FreeText("/Nope 12 Tf 0 g", ""), FreeText("/Nope 12 Tf 0 g", ""), true},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("", ""), false},
      {FreeText("/Helv 12 Tf 0 g", ""), FreeText("0 g", ""), false},
  };
  for (const Case& c : cases) {
    AnnotPair pair(c.a, c.b);
    EXPECT_EQ(DefaultAppearanceFontEqual(pair.Get(4), pair.Get(5)), c.equal) << c.a << " | " << c.b;
  }
  // A widget takes its DA from its field.
  AnnotPair pair(FreeText("", ""), FreeText("/Helvetica 10 Tf 0 g", ""));
  EXPECT_TRUE(DefaultAppearanceFontEqual(pair.Get(8), pair.Get(5)));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
