/*
 * Feeds default appearance strings to DAParser and checks both things a run leaves behind: the
 * values the parser reports and the graphics state held by the element builder. DAFixture supplies
 * an opened document whose object 4 serves as the resource dictionary, and Parse returns parser
 * and builder together so that a test can read either one afterwards. The font dictionaries found
 * this way belong to the fixture's document, so the fixture has to outlive the result. The last
 * test works one level up, through ParseAnnotDA, where the string comes from the annotation or
 * from the form.
 */
#include "PDF/DAParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDF/Annot.h"
#include "PDF/Annots/AnnotDA.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentTestKit.h"
#include "PDF/ElementBuilderImpl.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// A document whose object 4 is a resource dictionary with Helv and F1.
struct DAFixture {
  DAFixture() {
    PdfBuilder b;
    b.SetPage("");
    // Helv is the sole font listed, so /F1 in a string is a name that does not resolve. Half gives
    // the gs operator a fill opacity of 0.5 to apply.
    b.Set(4, "<< /Font << /Helv 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>");
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf = std::make_unique<OpenedPdf>(b);
  }
  SDF::SDFDoc* Doc() { return pdf->m_doc->GetSDFDoc(); }
  SDF::Obj* Resources() { return Doc()->GetObj(4); }
  std::unique_ptr<OpenedPdf> pdf;
};

struct Parsed {
  std::unique_ptr<DAParser> parser;
  std::unique_ptr<ElementBuilderImpl> builder;
  // The reference points into the builder, so it is good for as long as this Parsed keeps the
  // builder.
  const GState& gs() const { return builder->CurrentGState(); }
};

Parsed Parse(DAFixture& f, const char* text) {
  Parsed p{std::make_unique<DAParser>(f.Doc()), std::make_unique<ElementBuilderImpl>()};
  // The string object ends with this call, so whatever the tests read later must be held by the
  // parser or the builder.
  SDF::Str da(text);
  p.parser->Parse(*p.builder, nullptr, &da, f.Resources());
  return p;
}

TEST(DAParserTest, FontSizeAndGrayFillTheFields) {
  DAFixture f;
  Parsed p = Parse(f, "/Helv 12 Tf 0 g");
  // The reported name is the /BaseFont of object 5, not the resource key Helv used in the string.
  EXPECT_EQ(p.parser->GetFontName(), "Helvetica");
  EXPECT_EQ(p.parser->GetFontSize(), 12);
  EXPECT_EQ(p.gs().GetFontSize(), 12);
  ASSERT_NE(p.gs().GetFontDict(), nullptr);
  EXPECT_EQ(p.gs().GetFontDict()->GetObjNum(), 5u);
  EXPECT_EQ(p.gs().GetFill().m_family, ColorSpace::kDeviceGray);
  EXPECT_EQ(p.gs().GetFillColor().Get(0), 0);
  // A text parameter the string never set reads -1, which keeps it apart from an explicit 0. The
  // font size has no such marker and reads 0 when no Tf took effect.
  EXPECT_EQ(p.parser->GetCharSpacing(), -1);
  EXPECT_EQ(p.parser->GetLeading(), -1);
  EXPECT_EQ(p.parser->GetTextRise(), -1);
  EXPECT_EQ(p.parser->GetWordSpacing(), -1);
  EXPECT_EQ(p.parser->GetHorizontalScale(), -1);
  EXPECT_TRUE(p.builder->IsTextObject());
}

TEST(DAParserTest, BadOperatorsAreSkippedAndTheRestCounts) {
  DAFixture f;
  {
    // A size of 0 is reported as 0, and the colour operator after it still takes effect.
    Parsed p = Parse(f, "/Helv 0 Tf 1 0 0 rg");
    EXPECT_EQ(p.parser->GetFontSize(), 0);
    EXPECT_EQ(p.gs().GetFill().m_family, ColorSpace::kDeviceRGB);
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 1);
  }
  {
    // Tf needs a name and a size. With the size alone it is dropped whole, so 12 reaches neither
    // the name nor the graphics state, while the g that follows still counts.
    Parsed p = Parse(f, "12 Tf 0.25 g");
    EXPECT_EQ(p.parser->GetFontName(), "");
    EXPECT_EQ(p.gs().GetFontSize(), 0);
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 0.25);
  }
  {
    // After g the fill space has one component, so sc with two operands does not fit and the gray
    // of 0.2 stays.
    Parsed p = Parse(f, "0.2 g 0.5 0.5 sc");
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 0.2);
  }
  {
    // An unresolved font name does not cancel the operator: the size 10 is kept on both sides and
    // just the font dictionary stays null.
    Parsed p = Parse(f, "/F1 10 Tf");
    EXPECT_EQ(p.parser->GetFontSize(), 10);
    EXPECT_EQ(p.gs().GetFontSize(), 10);
    EXPECT_EQ(p.gs().GetFontDict(), nullptr);
  }
  {
    // Gray above the range is clamped, 1.5 to 1, rather than refused.
    Parsed p = Parse(f, "1.5 g");
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 1);
  }
  {
    // Fill and stroke are tracked apart: rg leaves red in the fill and RG leaves blue, component
    // 2, in the stroke. BMC does not disturb the operators around it, and the unknown /Nope leaves
    // the opacity that /Half set.
    Parsed p = Parse(f, "1 0 0 rg /Tag BMC 0 0 1 RG 2 Tc 3 TL 4 Ts 5 Tw 90 Tz /Half gs /Nope gs");
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 1);
    EXPECT_EQ(p.gs().GetStrokeColor().Get(2), 1);
    EXPECT_EQ(p.parser->GetCharSpacing(), 2);
    EXPECT_EQ(p.parser->GetLeading(), 3);
    EXPECT_EQ(p.parser->GetTextRise(), 4);
    EXPECT_EQ(p.parser->GetWordSpacing(), 5);
    EXPECT_EQ(p.parser->GetHorizontalScale(), 90);
    EXPECT_EQ(p.gs().GetFillOpacity(), 0.5);
  }
  {
    // Damaged strings end without a hang.
    Parsed p = Parse(f, "[[[[ ( 1 g >> << /Helv");
    EXPECT_EQ(p.parser->GetFontSize(), 0);
  }
  {
    // "null" is the document's one shared null: a colour space of null is
    // refused and the null stays the document's.
    Parsed p = Parse(f, "null cs null CS 0.5 g");
    EXPECT_EQ(p.gs().GetFillColor().Get(0), 0.5);
    ASSERT_NE(f.Doc()->GetImpl()->GetSharedNull(), nullptr);
    EXPECT_TRUE(f.Doc()->GetImpl()->GetSharedNull()->IsNull());
  }
}

TEST(ParseAnnotDATest, AnnotationsUseTheirOwnOrTheFormsDA) {
  PdfBuilder b;
  // Object 5 can be reached solely through the form's /DR, as neither annotation carries resources
  // of its own.
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /DA (/Helv 9 Tf 0 0 1 rg) "
           "/DR << /Font << /Helv 5 0 R >> >> >> >>");
  b.SetPage("/Annots [4 0 R 6 0 R]");
  b.Set(4, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /DA (/Helv 14 Tf 1 g) >>");
  b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Set(6, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] >>");
  OpenedPdf pdf(b);
  Annots::ParsedDA own, inherited;
  ASSERT_TRUE(Annots::ParseAnnotDA(Annot(pdf.m_doc->GetSDFDoc()->GetObj(4)), own));
  EXPECT_EQ(own.font_size, 14);
  EXPECT_EQ(own.font_name, "Helvetica");
  EXPECT_NE(own.font, nullptr);
  EXPECT_TRUE(own.has_fill);
  EXPECT_EQ(own.fill.m_color.Get(0), 1);
  // Object 6 has no /DA, so the size 9 and the RGB fill can come from nowhere but the form.
  ASSERT_TRUE(Annots::ParseAnnotDA(Annot(pdf.m_doc->GetSDFDoc()->GetObj(6)), inherited));
  EXPECT_EQ(inherited.font_size, 9);
  EXPECT_EQ(inherited.fill.m_family, ColorSpace::kDeviceRGB);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
