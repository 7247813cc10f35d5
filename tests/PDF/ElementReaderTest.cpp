#include "PDF/ElementReaderImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "ContentTestKit.h"
#include "Filters/Filter.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "PDF/OCG/VisibilityContext.h"
#include "PDF/ShadowElement.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// One word per element, with the details that tell elements apart.
std::string Describe(const Element& e) {
  switch (e.GetType()) {
    case Element::e_path: {
      std::string s = "path[";
      for (Int32 i = 0; i < e.GetPathTypesCount(); ++i) s += std::to_string(e.GetPathTypes()[i]);
      s += "]";
      if (e.IsStroked()) s += "S";
      if (e.IsFilled()) s += e.IsWindingFill() ? "F" : "F*";
      if (e.IsClippingPath()) s += e.IsClipWindingFill() ? "W" : "W*";
      return s;
    }
    case Element::e_text_begin:
      return "BT";
    case Element::e_text_end:
      return "ET";
    case Element::e_text_new_line:
      return "NL";
    case Element::e_text: {
      std::string s = "text(" +
                      std::string(reinterpret_cast<const char*>(e.GetTextData()),
                                  static_cast<size_t>(e.GetTextDataSize()));
      if (e.GetPosAdjustment() != 0) {
        s += "," + std::to_string(static_cast<int>(e.GetPosAdjustment()));
      }
      return s + ")";
    }
    case Element::e_image:
      return "image";
    case Element::e_inline_image:
      return "inline(" + std::to_string(e.GetImageWidth()) + "x" +
             std::to_string(e.GetImageHeight()) + "," + std::to_string(e.GetImageDataSize()) + ")";
    case Element::e_shading:
      return "shading";
    case Element::e_form:
      return "form";
    case Element::e_group_begin:
      return "q";
    case Element::e_group_end:
      return "Q";
    case Element::e_marked_content_begin:
      return std::string("BDC(") + (e.GetMCTag() ? e.GetMCTag()->GetName() : "?") + ")";
    case Element::e_marked_content_end:
      return "EMC";
    case Element::e_marked_content_point:
      return "MP";
    default:
      return "?";
  }
}

// Reads every element, descending into forms when asked, as one line.
std::string Walk(ElementReaderImpl& reader, bool descend) {
  std::string out;
  while (Element* e = reader.Next()) {
    if (!out.empty()) out += " ";
    out += Describe(*e);
    if (descend && e->GetType() == Element::e_form) {
      reader.FormBegin();
      const std::string inner = Walk(reader, true);
      out += " {" + inner + "}";
      reader.End();
    }
  }
  return out;
}

std::string Errors(const ElementReaderImpl& reader) {
  std::string out;
  for (const std::string& e : reader.GetErrors()) out += e + "|";
  return out;
}

// A page whose resources hold a font F1 (A and B 500 and 600 units wide), an
// image Im1, a form Fm1 (a 10 by 10 square), a shading Sh1 and a graphics
// state GS1; `content` is its one content stream.
PdfBuilder PageWith(const std::string& content) {
  PdfBuilder pdf;
  pdf.SetPage("/Contents 4 0 R /Resources 5 0 R");
  pdf.SetStream(4, "", content);
  pdf.Set(5,
          "<< /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R >> "
          "/Shading << /Sh1 9 0 R >> /ExtGState << /GS1 10 0 R >> "
          "/Properties << /MC0 << /MCID 7 >> >> >>");
  pdf.Set(6,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
          "/LastChar 66 /Widths [500 600] >>");
  pdf.SetStream(7, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceGray", "x");
  pdf.SetStream(8, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
  pdf.Set(9, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 11 0 R >>");
  pdf.Set(10,
          "<< /Type /ExtGState /LW 3 /CA 0.5 /ca 0.25 /BM /Multiply /D [[3 1] 2] /LC 1 "
          "/OP true /SMask /None >>");
  pdf.Set(11, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  return pdf;
}

struct ContentCase {
  const char* content;
  const char* elements;
};

TEST(ElementReaderTest, ContentStreamsGiveTheirElements) {
  const ContentCase cases[] = {
      {"0 0 m 10 0 l 10 10 l h f*", "path[1226]F*"},
      {"0 0 m 10 0 l 10 10 l b", "path[1226]SF"},
      {"q 2 0 0 2 5 5 cm 0 0 10 10 re S Q", "q path[5]S Q"},
      {"0 0 m 5 5 l W n 0 0 m 1 1 l B*", "path[12]W path[12]SF*"},
      {"0 0 m 1 1 2 2 v 3 3 4 4 y s", "path[1336]S"},
      {"10 20 l S", "path[12]S"},
      {"BT /F1 12 Tf [(A) -250 (B)] TJ ET", "BT text(A) text(B,-250) ET"},
      {"BT /F1 12 Tf 14 TL (A) Tj T* (B) ' 1 2 (AB) \" ET",
       "BT text(A) NL NL text(B) NL text(AB) ET"},
      {"BT /F1 12 Tf 1 0 0 1 5 5 Tm 2 0 Td [(A)] TJ ET", "BT NL text(A) ET"},
      {"/P << /MCID 3 >> BDC 0 0 m 1 1 l S EMC /Q MP /R /MC0 DP",
       "BDC(P) path[12]S EMC MP MP"},
      {"/Im1 Do /Fm1 Do /Sh1 sh", "image form shading"},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 0 0 m 1 1 l S",
       "inline(2x2,4) path[12]S"},
      // The data length decides, not a search for EI.
      {"BI /W 4 /H 1 /BPC 8 /CS /G ID  EI  EI 0 0 m 1 1 l S", "inline(4x1,4) path[12]S"},
      {"BI /IM true /W 9 /H 2 ID \xff\x80\xff\x80 EI", "inline(9x2,4)"},
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 0A0B> EI 0 0 m 1 1 l S",
       "inline(2x1,2) path[12]S"},
      {"BI /W 3 /H 1 /BPC 8 /CS /Unknown ID abcdefghi EI", "inline(3x1,9)"},
      // "null" is the document's one shared null: taking it must leave it.
      {"BI /W 2 /H 1 /BPC 8 /CS /G /D null ID ab EI BI /W 2 /H 1 /BPC 8 /CS /G /D null ID cd EI",
       "inline(2x1,2) inline(2x1,2)"},
      {"0 0 m 1 1 l S endstream", "path[12]S"},
      {"BX /Foo bar EX 0 0 m 1 1 l S", "path[12]S"},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(c.content);
    OpenedPdf doc(PageWith(c.content));
    ElementReaderImpl reader;
    reader.Begin(doc.Page1());
    EXPECT_EQ(Walk(reader, false), c.elements);
    EXPECT_TRUE(reader.End());
  }
}

struct ErrorCase {
  const char* content;
  const char* elements;
  const char* error;  // a text the reports must hold
};

TEST(ElementReaderTest, BadOperatorsAreReportedSkippedAndThePageGoesOn) {
  const ErrorCase cases[] = {
      {"0.5 w w 0 0 m 1 1 l S", "path[12]S", "w|"},
      {"/Foo w 0 0 m 1 1 l S", "path[12]S", "w: GetNumber"},
      {"0 0 m 1 1 l S frob 0 0 m 2 2 l S", "path[12]S path[12]S", "frob|"},
      {"1 l 0 0 m 1 1 l S", "path[12]S", "l|"},
      {"/Missing Do 0 0 m 1 1 l S", "path[12]S", "Do|"},
      {"/F9 Tf", "", "Tf|"},
      {"/Nope gs 0 0 m 1 1 l S", "path[12]S", "gs|"},
      {"/Nope cs 0 0 m 1 1 l S", "path[12]S", "cs|"},
      {"/Nope sh", "", "sh|"},
      {"0 0 m 1 1 l S [1 2 3", "path[12]S", "Illegal content stream end"},
      {"0 0 m 1 1 l S << /A 1", "path[12]S", "Illegal content stream end"},
      {"BT /F1 10 Tf [(A) 20 (B) TJ ET", "BT text(A) text(B,20) ET", "Unterminated"},
      {"BI /H 1 /BPC 8 ID x EI 0 0 m 1 1 l S", "path[12]S", "Inline image is missing W"},
      {"BI /W 1 /BPC 8 ID x EI", "", "Inline image is missing H"},
      {"BI /W 1 /H 1 ID x EI", "", "Inline image is missing BPC"},
      {"BI /W 1 /H 1 /BPC 1 /F /JBIG2Decode ID x EI", "",
       "JBIG2 filter is not allowed for inline images."},
      {"BI /W 1 /H 1 /BPC 1 /F [/AHx /Fl] /DP [null] ID x EI", "", "DP doesn't match filters"},
      {"BI /W 1 /H 1 /BPC 8 /Foo ID x EI", "", "Invalid inline image dictionary."},
      // A huge declared size costs nothing: refused, and the page goes on.
      {"BI /W 1000000 /H 1000000 /BPC 8 ID abc EI 0 0 m 1 1 l S", "path[12]S",
       "Inline image data is too large"},
      {"(unclosed 0 0 m 1 1 l S", "", "Corrupt string"},
      // Data that fails to decode still gives the image.
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /DCT ID xyzw EI 0 0 m 1 1 l S", "inline(2x1,2) path[12]S",
       "ID: "},
      {") 0 0 m 1 1 l S", "path[12]S", "is not matched"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.content);
    OpenedPdf doc(PageWith(c.content));
    ElementReaderImpl reader;
    reader.Begin(doc.Page1());
    EXPECT_EQ(Walk(reader, false), c.elements);
    EXPECT_NE(Errors(reader).find(c.error), std::string::npos) << Errors(reader);
  }
}

TEST(ElementReaderTest, SmallInlineImageDeclaringAHugeSizeReadsOnlyTheStream) {
  // Within the cap, a short stream gives what it holds; the rest reads as 0.
  OpenedPdf doc(PageWith("BI /W 100 /H 10 /BPC 8 /CS /G ID ab"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetType(), Element::e_inline_image);
  EXPECT_EQ(e->GetImageDataSize(), 1000);
  EXPECT_EQ(e->GetImageData()[0], 'a');
  EXPECT_EQ(e->GetImageData()[999], 0);
}

TEST(ElementReaderTest, GraphicsStateFollowsTheOperators) {
  OpenedPdf doc(PageWith(
      "2 w 1 J 2 j 5 M [4 2] 1 d 0.5 i /Perceptual ri 1 0 0 RG 0 0 1 0 k "
      "q 2 0 0 2 10 20 cm /GS1 gs 0 0 m 1 1 l S Q 0 0 m 1 1 l S"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  ASSERT_NE(reader.Next(), nullptr);  // q
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  const GState& gs = *e->GetGState();
  EXPECT_EQ(gs.GetLineWidth(), 3);  // from GS1
  EXPECT_EQ(gs.GetLineCap(), 1);
  EXPECT_EQ(gs.GetLineJoin(), 2);
  EXPECT_EQ(gs.GetMiterLimit(), 5);
  EXPECT_EQ(gs.GetDashes(), (std::vector<double>{3, 1}));
  EXPECT_EQ(gs.GetPhase(), 2);
  EXPECT_EQ(gs.GetFlatness(), 0.5);
  EXPECT_EQ(gs.GetRenderingIntent(), GState::e_perceptual);
  EXPECT_EQ(gs.GetStrokeOpacity(), 0.5);
  EXPECT_EQ(gs.GetFillOpacity(), 0.25);
  EXPECT_EQ(gs.GetBlendMode(), GState::e_bl_multiply);
  EXPECT_TRUE(gs.GetStrokeOverprint());
  EXPECT_TRUE(gs.GetFillOverprint());  // OP without op sets both
  EXPECT_EQ(gs.GetSoftMask(), nullptr);
  EXPECT_EQ(gs.GetSoftMaskTransform(), Common::Matrix2D());
  EXPECT_EQ(gs.GetCTM(), Common::Matrix2D(2, 0, 0, 2, 10, 20));
  EXPECT_EQ(gs.GetStroke().m_family, ColorSpace::kDeviceRGB);
  EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
  EXPECT_EQ(gs.GetFill().m_family, ColorSpace::kDeviceCMYK);
  EXPECT_EQ(gs.GetFillColor().Get(3), 0);
  EXPECT_EQ(gs.GetFillColor().Get(2), 1);
  ASSERT_NE(reader.Next(), nullptr);  // Q
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetGState()->GetLineWidth(), 2);  // restored
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D());
  EXPECT_EQ(reader.Next(), nullptr);
}

TEST(ElementReaderTest, ColourOperatorsClampAndScDoesNotCheckTheSpace) {
  OpenedPdf doc(PageWith("1.5 -0.2 0.5 RG 0.2 sc 0 0 m 1 1 l B /DeviceRGB cs 0.1 0.2 sc 0 0 m S"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetGState()->GetStrokeColor().Get(0), 1);
  EXPECT_EQ(e->GetGState()->GetStrokeColor().Get(1), 0);
  EXPECT_EQ(e->GetGState()->GetStrokeColor().Get(2), 0.5);
  EXPECT_EQ(e->GetGState()->GetFillColor().Get(0), 0.2);
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  // Two operands to sc go the scn way: both are the colour.
  EXPECT_EQ(e->GetGState()->GetFillColor().GetNumComps(), 2);
  EXPECT_EQ(e->GetGState()->GetFillColor().Get(1), 0.2);
  EXPECT_EQ(e->GetGState()->GetFill().m_family, ColorSpace::kDeviceRGB);
}

TEST(ElementReaderTest, ContentsArraySplitsOperandsAcrossStreams) {
  PdfBuilder pdf = PageWith("");
  pdf.SetPage("/Contents [12 0 R 4 0 R 13 0 R] /Resources 5 0 R");
  pdf.Set(12, "(not a stream)");
  pdf.SetStream(4, "", "1 0 0 1 5");
  pdf.SetStream(13, "", "7 cm 0 0 m [1 2");
  pdf.Set(14, "");
  pdf.SetStream(14, "", "] 0 d 1 1 l S");
  pdf.SetPage("/Contents [12 0 R 4 0 R 13 0 R 14 0 R] /Resources 5 0 R");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D(1, 0, 0, 1, 5, 7));
  // The dash array opened in one stream closes in the next.
  EXPECT_EQ(e->GetGState()->GetDashes(), (std::vector<double>{1, 2}));
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_EQ(reader.GetErrorCount(), 0) << Errors(reader);
}

TEST(ElementReaderTest, PagesWithoutContentOrWithBadContents) {
  {
    PdfBuilder pdf = PageWith("");
    pdf.SetPage("/Resources 5 0 R");
    OpenedPdf doc(pdf);
    ElementReaderImpl reader;
    reader.Begin(doc.Page1());
    EXPECT_EQ(reader.Next(), nullptr);
  }
  {
    PdfBuilder pdf = PageWith("");
    pdf.SetPage("/Contents [12 0 R]");
    pdf.Set(12, "42");
    OpenedPdf doc(pdf);
    ElementReaderImpl reader;
    reader.Begin(doc.Page1());
    EXPECT_EQ(reader.Next(), nullptr);
  }
  {
    PdfBuilder pdf = PageWith("");
    pdf.SetPage("/Contents 42");
    OpenedPdf doc(pdf);
    ElementReaderImpl reader;
    try {
      reader.Begin(doc.Page1());
      FAIL() << "no exception";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Bad page");
    }
  }
  ElementReaderImpl reader;
  try {
    reader.Begin(static_cast<SDF::Obj*>(nullptr));
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "The page is not valid");
  }
}

TEST(ElementReaderTest, FormsNestWithTheirMatrixAndResources) {
  PdfBuilder pdf = PageWith("1 0 0 1 5 5 cm /Fm1 Do 0 0 m 1 1 l S");
  // Fm1 has no resources: F1 comes from the page. Fm2 has its own F1.
  pdf.SetStream(8, "/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 10 10]",
                "BT /F1 10 Tf (A) Tj ET /Fm2 Do");
  pdf.Set(5, "<< /Font << /F1 6 0 R >> /XObject << /Fm1 8 0 R /Fm2 15 0 R >> >>");
  pdf.SetStream(15, "/Subtype /Form /Resources << /Font << /F1 16 0 R >> >>",
                "BT /F1 10 Tf (A) Tj ET");
  pdf.Set(16, "<< /Type /Font /Subtype /Type1 /FirstChar 65 /Widths [900] >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetType(), Element::e_form);
  reader.FormBegin();
  ASSERT_NE(reader.Next(), nullptr);  // BT
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetType(), Element::e_text);
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D(2, 0, 0, 2, 15, 15));
  EXPECT_DOUBLE_EQ(e->GetTextLength(), 5.0);  // the page's F1: 500 units at 10 pt
  ASSERT_NE(reader.Next(), nullptr);          // ET
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_form);
  reader.FormBegin();
  reader.Next();
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_DOUBLE_EQ(e->GetTextLength(), 9.0);  // the inner form's own F1
  EXPECT_FALSE(reader.End());
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_FALSE(reader.End());
  // Back on the page, after the form.
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetType(), Element::e_path);
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D(1, 0, 0, 1, 5, 5));
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_TRUE(reader.End());
}

TEST(ElementReaderTest, RecursiveFormIsDrawnOnce) {
  PdfBuilder pdf = PageWith("/Fm1 Do");
  pdf.SetStream(8, "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm1 8 0 R >> >>",
                "0 0 m 1 1 l S /Fm1 Do");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  EXPECT_EQ(Walk(reader, true), "form {path[12]S}");
  EXPECT_NE(Errors(reader).find("Do: Recursive forms are invalid."), std::string::npos);
}

TEST(ElementReaderTest, DeepAcyclicFormChainIsCut) {
  // Form k draws form k+1, two hundred deep.
  PdfBuilder pdf = PageWith("/X Do");
  const int first = 20, count = 200;
  pdf.Set(5, "<< /XObject << /X " + std::to_string(first) + " 0 R >> >>");
  for (int k = 0; k < count; ++k) {
    const int num = first + k;
    const std::string next = k + 1 < count ? std::to_string(num + 1) + " 0 R" : "null";
    pdf.SetStream(num, "/Subtype /Form /Resources << /XObject << /X " + next + " >> >>",
                  "0 0 m 1 1 l S /X Do");
  }
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  const std::string walked = Walk(reader, true);
  EXPECT_NE(Errors(reader).find("nested too deeply"), std::string::npos) << Errors(reader);
  size_t forms = 0;
  for (size_t at = walked.find("form"); at != std::string::npos; at = walked.find("form", at + 1)) {
    ++forms;
  }
  EXPECT_EQ(forms, static_cast<size_t>(ElementReaderImpl::kMaxDepth - 1));
}

TEST(ElementReaderTest, RecursivePatternPaintsWhite) {
  PdfBuilder pdf = PageWith("/Pattern cs /P1 scn 0 0 10 10 re f");
  pdf.Set(5, "<< /Pattern << /P1 17 0 R >> >>");
  pdf.SetStream(17,
                "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                "/Resources << /Pattern << /P1 17 0 R >> >>",
                "/Pattern cs /P1 scn 0 0 5 5 re f");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  const GState gs = *e->GetGState();
  ASSERT_TRUE(gs.GetFillPattern().IsSet());
  EXPECT_EQ(gs.GetFillPattern().m_tag, 0);
  reader.PatternBegin(gs, true, false);
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->GetGState()->GetFillPattern().IsSet());
  EXPECT_EQ(e->GetGState()->GetFill().m_family, ColorSpace::kDeviceRGB);
  EXPECT_EQ(e->GetGState()->GetFillColor().Get(0), 1);
  EXPECT_NE(Errors(reader).find("scn: Recursive Patterns are Invalid."), std::string::npos);
  reader.End();
}

TEST(ElementReaderTest, OptionalContentSetsVisibility) {
  PdfBuilder pdf = PageWith(
      "/OC /oc1 BDC 0 0 m 1 1 l S EMC 0 0 m 2 2 l S /OC /oc2 BDC 0 0 m 3 3 l S EMC /Fm1 Do");
  pdf.Set(1,
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [18 0 R 19 0 R] "
          "/D << /OFF [18 0 R] >> >> >>");
  pdf.Set(5,
          "<< /Properties << /oc1 18 0 R /oc2 19 0 R >> /XObject << /Fm1 8 0 R >> >>");
  pdf.Set(18, "<< /Type /OCG /Name (Off) >>");
  pdf.Set(19, "<< /Type /OCG /Name (On) >>");
  pdf.SetStream(8, "/Subtype /Form /BBox [0 0 10 10] /OC 18 0 R", "0 0 m 1 1 l S");
  OpenedPdf doc(pdf);
  SDF::Obj* config =
      doc.m_doc->GetSDFDoc()->GetTrailer()->FindObj("Root")->FindObj("OCProperties")->FindObj("D");
  OCG::VisibilityContext oc(config);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1(), &oc);
  std::vector<bool> visible;
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_path || e->GetType() == Element::e_form) {
      visible.push_back(e->IsOCVisible());
    }
  }
  EXPECT_EQ(visible, (std::vector<bool>{false, true, true, false}));
}

TEST(ElementReaderTest, TextRunsCarryCodesPositionsAndAdjustments) {
  OpenedPdf doc(
      PageWith("BT /F1 10 Tf 2 Tc [(AB) -500 (A)] TJ 50 Tz (B) Tj [(A) 100] TJ (A) Tj ET"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  reader.Next();  // BT
  Element* e = reader.Next();
  ASSERT_EQ(e->GetCharCount(), 2);
  EXPECT_DOUBLE_EQ(e->GetCharPositions()[0], 0);
  EXPECT_DOUBLE_EQ(e->GetCharPositions()[2], 7);  // 5 + 2
  EXPECT_DOUBLE_EQ(e->GetTextLength(), 15);       // (5 + 2) + (6 + 2)
  e = reader.Next();
  EXPECT_EQ(e->GetPosAdjustment(), -500);
  double x, y;
  e->GetStartPoint(x, y);
  EXPECT_DOUBLE_EQ(x, 15);
  EXPECT_DOUBLE_EQ(e->GetCharPositions()[0], 20);  // moved right by 5
  e = reader.Next();                                // B at 50% scale
  EXPECT_DOUBLE_EQ(e->GetTextLength(), 4);          // (6 + 2) * 0.5
  e = reader.Next();                                // [(A) 100]
  EXPECT_EQ(Describe(*e), "text(A)");
  e = reader.Next();  // the trailing 100 is carried to the next Tj
  EXPECT_EQ(e->GetPosAdjustment(), 100);
}

// Each element as the editing engine's load tells it apart: what it is,
// its number, its pen and its first glyph's place.
std::string Step(const ElementBuilderImpl& e) {
  double x = 0, y = 0;
  e.GetStartPoint(x, y);
  std::string s = Describe(e) + "#" + std::to_string(e.GetSequenceNumber());
  if (e.GetType() == Element::e_text) {
    s += "@" + std::to_string(x) + "," + std::to_string(e.GetCharCount() > 0 ? e.GetCharPositions()[0] : -1.0);
  }
  return s;
}

struct NothingInjected : IElementInjector {
  bool IsRemoved(Int32) override { return false; }
  bool Inject(Int32, ElementBuilderImpl&) override { return false; }
};

TEST(ElementReaderTest, ArrayStringsTakenOneAfterAnotherAreTheElementsNextGives) {
  OpenedPdf doc(PageWith("BT /F1 10 Tf [(AB) -500 (A) 200 (B) 300] TJ (A) Tj [-50 (B)] TJ [(A) 7] TJ (B) Tj ET"));
  std::vector<std::string> plain, taken;
  ElementReaderDynamicImpl one;
  one.Begin(doc.Page1());
  while (ElementBuilderImpl* e = one.NextBuilder()) plain.push_back(Step(*e));
  ElementReaderDynamicImpl other;
  other.Begin(doc.Page1());
  int strings = 0;
  for (ElementBuilderImpl* e = other.NextBuilder(); e;) {
    taken.push_back(Step(*e));
    ElementBuilderImpl* string = e->GetType() == Element::e_text ? other.NextArrayStringBuilder() : nullptr;
    if (string) ++strings;
    e = string ? string : other.NextBuilder();
  }
  EXPECT_EQ(taken, plain);
  // The second and third strings of the first array; a Tj, an array of one
  // string and the numbers ending an array give none.
  EXPECT_EQ(strings, 2);
  ASSERT_EQ(plain.size(), 9u);
  EXPECT_EQ(plain[0], "BT#0");
  EXPECT_EQ(plain[8], "ET#8");

  // With an injector anything may come between two strings: none is given,
  // and nothing is read.
  NothingInjected injector;
  ElementReaderDynamicImpl injected;
  injected.SetInjector(&injector);
  injected.Begin(doc.Page1());
  injected.NextBuilder();
  ElementBuilderImpl* first = injected.NextBuilder();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(injected.NextArrayStringBuilder(), nullptr);
  ElementBuilderImpl* second = injected.NextBuilder();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Step(*second), plain[2]);
}

TEST(ElementReaderTest, ShadowElementChangesLeaveTheReaderAlone) {
  OpenedPdf doc(PageWith("2 w 0 0 m 1 1 l S 0 0 m 2 2 l S"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ShadowElement shadow(e);
  EXPECT_TRUE(shadow.IsStroked());
  shadow.SetPathStroke(false);
  shadow.EditGState().SetLineWidth(7);
  const double pts[2] = {4, 4};
  shadow.SetPathPoints(pts, 2);
  EXPECT_FALSE(shadow.IsStroked());
  EXPECT_EQ(shadow.GetGState()->GetLineWidth(), 7);
  EXPECT_EQ(shadow.GetPointCount(), 2);
  EXPECT_TRUE(e->IsStroked());
  EXPECT_EQ(e->GetGState()->GetLineWidth(), 2);
  EXPECT_EQ(e->GetPointCount(), 4);
  EXPECT_FALSE(e->GetGState()->IsChanged(GState::e_stroke_color));
  e = reader.Next();
  shadow.Attach(e);
  EXPECT_TRUE(shadow.IsStroked());
  EXPECT_EQ(shadow.GetGState()->GetLineWidth(), 2);
  EXPECT_EQ(shadow.GetPathPoints()[2], 2);
}

TEST(ElementReaderTest, DefaultColourSpacesReplaceDeviceSpaces) {
  PdfBuilder pdf = PageWith("1 0 0 rg 0 0 m 1 1 l f 0.5 g 0 0 m 1 1 l f");
  pdf.Set(5,
          "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [1 1 1] >>] "
          "/DefaultGray [/Indexed /DeviceGray 1 <00ff>] >> >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  EXPECT_EQ(e->GetGState()->GetFill().m_family, ColorSpace::kCalRGB);
  e = reader.Next();
  // An Indexed DefaultGray is not accepted.
  EXPECT_EQ(e->GetGState()->GetFill().m_family, ColorSpace::kDeviceGray);
}

TEST(ElementReaderTest, SequenceNumbersCountPageOperators) {
  OpenedPdf doc(PageWith("1 w 2 w 0 0 m 1 1 l S q Q"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  EXPECT_EQ(reader.Next()->GetSequenceNumber(), 5);
  EXPECT_EQ(reader.Next()->GetSequenceNumber(), 6);
  EXPECT_EQ(reader.Next()->GetSequenceNumber(), 7);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderNestingTest, SoftMaskPatternAndGlyphLevels) {
  PdfBuilder pdf = PageWith("");
  pdf.SetPage("/Contents 4 0 R /Resources 5 0 R");
  pdf.SetStream(4, "",
                "2 0 0 2 0 0 cm /GS2 gs 0 0 m 1 1 l f /Pattern cs /P1 scn 0 0 5 5 re f "
                "BT /T3 10 Tf (a) Tj ET");
  pdf.Set(5,
          "<< /ExtGState << /GS2 << /SMask << /S /Luminosity /G 20 0 R >> >> >> "
          "/Pattern << /P1 21 0 R >> /Font << /T3 22 0 R >> >>");
  pdf.SetStream(20, "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >>",
                "0 0 1 1 re f");
  pdf.SetStream(21,
                "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 "
                "/YStep 5 /Matrix [1 0 0 1 3 4]",
                "0 0 2 2 re f");
  pdf.Set(22,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.01 0 0 0.01 0 0] "
          "/FirstChar 97 /LastChar 97 /Widths [100] /Encoding << /Differences [97 /a] >> "
          "/CharProcs << /a 23 0 R >> >>");
  pdf.SetStream(23, "", "100 0 d0 0 0 m 100 100 l S BT /T3 1 Tf (a) Tj ET");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());

  Element* e = reader.Next();
  ASSERT_NE(e->GetGState()->GetSoftMask(), nullptr);
  EXPECT_EQ(e->GetGState()->GetSoftMaskTransform(), Common::Matrix2D(2, 0, 0, 2, 0, 0));
  reader.SoftMaskBegin(false);
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(reader.Next(), nullptr);
  reader.End();
  reader.SoftMaskBegin(true);
  EXPECT_EQ(reader.Next()->GetCTM(), Common::Matrix2D());
  reader.End();

  e = reader.Next();
  const GState pattern_state = *e->GetGState();
  reader.PatternBegin(pattern_state, true, false);
  // Pattern space: the page's base (identity) and the pattern's Matrix.
  EXPECT_EQ(reader.Next()->GetCTM(), Common::Matrix2D(1, 0, 0, 1, 3, 4));
  reader.End();
  reader.PatternBegin(pattern_state, true, true);
  EXPECT_EQ(reader.Next()->GetCTM(), Common::Matrix2D());
  reader.End();

  reader.Next();  // BT
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_text);
  reader.Type3FontBegin('a', 0, 0, nullptr);
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  // 10 pt x FontMatrix 0.01 on the page's 2x scale.
  EXPECT_EQ(e->GetCTM(), Common::Matrix2D(0.2, 0, 0, 0.2, 0, 0));
  // Strokes inside the glyph paint in the text's fill colour.
  EXPECT_EQ(e->GetGState()->GetStroke().m_family, e->GetGState()->GetFill().m_family);
  reader.Next();  // BT
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_text);
  // The glyph shows itself: refused, the level yields nothing.
  reader.Type3FontBegin('a', 0, 0, nullptr);
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_FALSE(reader.End());
  EXPECT_NE(Errors(reader).find("Recursive Type3 Fonts are Invalid."), std::string::npos);
  reader.Next();  // ET
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_FALSE(reader.End());
  EXPECT_EQ(reader.Next()->GetType(), Element::e_text_end);
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_TRUE(reader.End());
}

TEST(ElementReaderNestingTest, BeginsRefuseTheWrongElement) {
  OpenedPdf doc(PageWith("0 0 m 1 1 l S"));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  reader.Next();
  EXPECT_THROW(reader.FormBegin(), Common::Exception);
  EXPECT_THROW(reader.SoftMaskBegin(false), Common::Exception);
  EXPECT_THROW(reader.Type3FontBegin(65, 0, 0, nullptr), Common::Exception);
  EXPECT_THROW(reader.PatternBegin(GState(), true, false), Common::Exception);
  // The page reads on.
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_TRUE(reader.End());
}

TEST(ElementReaderNestingTest, FormViewAnswersBoxGroupAndMatrix) {
  PdfBuilder pdf = PageWith("/Fm1 Do");
  pdf.SetStream(8,
                "/Subtype /Form /BBox [0 0 100 50 7] /Matrix [2 0 0 2 1 1] "
                "/Group << /S /Transparency /I true /CS /DeviceRGB >>",
                "");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  FormXObj form = e->GetFormXObj();
  Rect box;
  EXPECT_FALSE(form.GetBBox(box));  // five numbers
  EXPECT_EQ(box.x2, 100);
  bool isolated = false, knockout = false;
  EXPECT_TRUE(form.IsTransparencyGroup(isolated, knockout));
  EXPECT_TRUE(isolated);
  EXPECT_FALSE(knockout);
  EXPECT_EQ(form.GetMatrix(), Common::Matrix2D(2, 0, 0, 2, 1, 1));
  EXPECT_EQ(form.GetGroupColorModel(9, false), 9);
  EXPECT_EQ(form.GetGroupColorModel(9, true), 4);
  EXPECT_EQ(form.GetGroupColorSpace().GetType(), ColorSpace::kDeviceRGB);
  EXPECT_TRUE(reader.IsFormEmpty());
  EXPECT_EQ(FormXObj(nullptr).GetGroupColorSpace().GetType(), ColorSpace::kDeviceCMYK);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderNestingTest, MarkedContentLeftOpenInAFormEndsWithIt) {
  PdfBuilder pdf = PageWith("/Fm1 Do 0 0 m 2 2 l S");
  pdf.Set(1,
          "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [18 0 R] "
          "/D << /OFF [18 0 R] >> >> >>");
  pdf.Set(5, "<< /Properties << /oc1 18 0 R >> /XObject << /Fm1 8 0 R >> >>");
  pdf.Set(18, "<< /Type /OCG /Name (Off) >>");
  pdf.SetStream(8, "/Subtype /Form /BBox [0 0 10 10]", "/OC /oc1 BDC 0 0 m 1 1 l S");
  OpenedPdf doc(pdf);
  SDF::Obj* config =
      doc.m_doc->GetSDFDoc()->GetTrailer()->FindObj("Root")->FindObj("OCProperties")->FindObj("D");
  OCG::VisibilityContext oc(config);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1(), &oc);
  Element* e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_form);
  reader.FormBegin();
  reader.Next();  // BDC
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_path);
  EXPECT_FALSE(e->IsOCVisible());
  EXPECT_EQ(reader.Next(), nullptr);
  reader.End();
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_path);
  EXPECT_TRUE(e->IsOCVisible());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, ImageElementsAnswerFromTheirStreamAndMeshShadingsAreShadings) {
  PdfBuilder pdf = PageWith("/Saturation ri /Im1 Do /Sh2 sh");
  pdf.Set(5, "<< /XObject << /Im1 7 0 R >> /Shading << /Sh2 24 0 R >> >>");
  pdf.SetStream(7,
                "/Subtype /Image /Width 3 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceRGB "
                "/Decode [1 0 1 0 1 0] /Interpolate true",
                "xxxxxx");
  pdf.SetStream(24, "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                    "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]", "");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_image);
  EXPECT_EQ(e->GetImageWidth(), 3);
  EXPECT_EQ(e->GetImageHeight(), 2);
  EXPECT_EQ(e->GetBitsPerComponent(), 4);
  EXPECT_EQ(e->GetComponentNum(), 3);
  EXPECT_EQ(e->GetImageDataSize(), 10);  // 5 bytes a row: each row padded
  EXPECT_TRUE(e->IsImageInterpolate());
  EXPECT_FALSE(e->IsImageMask());
  EXPECT_NE(e->GetDecodeArray(), nullptr);
  EXPECT_EQ(e->GetImageRenderingIntent(), GState::e_saturation);  // from the state
  EXPECT_EQ(static_cast<ElementBuilderImpl*>(e)->GetImageColorSpace().m_family,
            ColorSpace::kDeviceRGB);
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetType(), Element::e_shading);
  EXPECT_EQ(reader.GetErrorCount(), 0) << Errors(reader);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, UnterminatedHugeArrayIsCutAndThePageGoesOn) {
  std::string content = "0 0 m 1 1 l S [";
  content.reserve(3u << 21);
  for (int i = 0; i < (1 << 20) + 10; ++i) content += "1 ";
  content += "\n] pop 0 0 m 2 2 l S";
  OpenedPdf doc(PageWith(content));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  EXPECT_EQ(Walk(reader, false), "path[12]S path[12]S");
  EXPECT_NE(Errors(reader).find("Too many operands"), std::string::npos);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

#include "PDF/ElementReader.h"

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, ShadowModeHandsOutOneViewRebound) {
  OpenedPdf doc(PageWith("2 w 0 0 m 1 1 l S 3 w 0 0 m 2 2 l S"));
  ElementReader reader(true);
  reader.Begin(doc.Page1());
  Element* first = reader.Next();
  static_cast<ShadowElement*>(first)->EditGState().SetLineWidth(9);
  EXPECT_EQ(first->GetGState()->GetLineWidth(), 9);
  Element* second = reader.Next();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetGState()->GetLineWidth(), 3);
  EXPECT_EQ(second->GetPathPoints()[2], 2);
  EXPECT_EQ(reader.Next(), nullptr);
  ElementReader plain(false);
  plain.Begin(doc.Page1());
  Element* e = plain.Next();
  EXPECT_EQ(e, plain.GetImpl().Current());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, InlineImageColourSpaces) {
  PdfBuilder pdf = PageWith(
      "BI /W 1 /H 1 /BPC 8 /CS /RGB ID abc EI BI /IM true /W 1 /H 1 ID a EI "
      "BI /W 1 /H 1 /BPC 8 ID a EI BI /W 1 /H 1 /BPC 8 /CS /C0 ID abcd EI");
  pdf.Set(5,
          "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [1 1 1] >>] "
          "/C0 [/ICCBased 25 0 R] >> >>");
  pdf.SetStream(25, "/N 4", "");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  auto* e = static_cast<ElementBuilderImpl*>(reader.Next());
  EXPECT_EQ(e->GetImageColorSpace().m_family, ColorSpace::kCalRGB);  // DefaultRGB
  e = static_cast<ElementBuilderImpl*>(reader.Next());
  EXPECT_EQ(e->GetImageColorSpace().m_family, ColorSpace::kDeviceGray);  // a mask
  e = static_cast<ElementBuilderImpl*>(reader.Next());
  EXPECT_THROW(e->GetImageColorSpace(), Common::Exception);
  e = static_cast<ElementBuilderImpl*>(reader.Next());
  EXPECT_EQ(e->GetComponentNum(), 4);  // the resource's ICC profile
  EXPECT_EQ(e->GetImageColorSpace().m_family, ColorSpace::kICCBased);
  EXPECT_EQ(e->GetImageDataSize(), 4);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, MarkedContentFindsItsStructureElement) {
  PdfBuilder pdf = PageWith("/P << /MCID 1 >> BDC EMC /P << /MCID 2 >> BDC EMC /Span BMC EMC");
  pdf.Set(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 26 0 R >>");
  pdf.SetPage("/Contents 4 0 R /Resources 5 0 R /StructParents 0");
  pdf.Set(26, "<< /Type /StructTreeRoot /ParentTree << /Kids [27 0 R] >> >>");
  pdf.Set(27, "<< /Limits [0 0] /Nums [0 [28 0 R 29 0 R]] >>");
  pdf.Set(28, "<< /Type /StructElem /S /H1 >>");
  pdf.Set(29, "<< /Type /StructElem /S /P >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  EXPECT_EQ(e->GetStructMCID(), 1);
  ASSERT_NE(e->GetParentStructElement(), nullptr);
  EXPECT_STREQ(e->GetParentStructElement()->FindObj("S")->GetName(), "P");
  reader.Next();
  e = reader.Next();
  EXPECT_EQ(e->GetStructMCID(), 2);
  EXPECT_EQ(e->GetParentStructElement(), nullptr);  // past the array
  reader.Next();
  e = reader.Next();
  EXPECT_EQ(e->GetStructMCID(), -1);
  EXPECT_EQ(e->GetParentStructElement(), nullptr);
}

// Drawing never asks for structure elements, and the parent tree of a large
// tagged document can be most of its objects: it is read only when asked.
TEST(ElementReaderTest, TheParentTreeIsReadOnlyWhenAskedFor) {
  PdfBuilder pdf = PageWith("/P << /MCID 0 >> BDC EMC");
  pdf.Set(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 26 0 R >>");
  pdf.SetPage("/Contents 4 0 R /Resources 5 0 R /StructParents 0");
  pdf.Set(26, "<< /Type /StructTreeRoot /ParentTree 27 0 R >>");
  pdf.Set(27, "<< /Nums [0 [28 0 R]] >>");
  pdf.Set(28, "<< /Type /StructElem /S /H1 >>");
  OpenedPdf doc(pdf);
  SDF::SDFDoc* sdf = doc.m_doc->GetSDFDoc();
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetStructMCID(), 0);
  EXPECT_FALSE(sdf->GetObj(27)->IsLoaded());
  ASSERT_NE(e->GetParentStructElement(), nullptr);
  EXPECT_STREQ(e->GetParentStructElement()->FindObj("S")->GetName(), "H1");
  EXPECT_TRUE(sdf->GetObj(27)->IsLoaded());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Each element with the marked content that applies to it: its tag, the
// MCID that places it in the structure, and "+A" when its properties give
// replacement text. Begin and point elements give their own.
std::string MarksOf(const Element& e) {
  SDF::Obj* tag = e.GetMCTag();
  SDF::Obj* props = e.GetMCPropertyDict();
  std::string s = tag && tag->IsName() ? tag->GetName() : "-";
  s += ":" + std::to_string(e.GetStructMCID());
  if (props && props->IsDict() && props->FindObj("ActualText")) s += "+A";
  return s;
}

std::vector<std::string> WalkMarks(ElementReaderImpl& reader) {
  std::vector<std::string> out;
  while (Element* e = reader.Next()) {
    switch (e->GetType()) {
      case Element::e_marked_content_begin: out.push_back("BDC(" + MarksOf(*e) + ")"); break;
      case Element::e_marked_content_end: out.push_back("EMC"); break;
      case Element::e_marked_content_point: out.push_back("DP(" + MarksOf(*e) + ")"); break;
      default: out.push_back("path(" + MarksOf(*e) + ")"); break;
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A point marks its place only, and an EMC gives back the sequence around
// the one it ends: the text after a point the editor writes inside a
// paragraph's sequence, or after a span nested in it, keeps the paragraph's
// MCID and so its place in the structure.
TEST(ElementReaderTest, MarkedContentNestsAndAPointMarksOnlyItsPlace) {
  const std::string p = "0 0 m 1 1 l S ";
  const ContentCase cases[] = {
      {"/P << /MCID 1 >> BDC /X << /A 1 >> DP 0 0 m 1 1 l S /Y MP 0 0 m 1 1 l S EMC 0 0 m 1 1 l S",
       "BDC(P:1) DP(X:-1) path(P:1) DP(Y:-1) path(P:1) EMC path(-:-1)"},
      // A span with replacement text, no MCID of its own, inside a paragraph.
      {"/P << /MCID 2 >> BDC /Span << /ActualText (x) >> BDC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S",
       "BDC(P:2) BDC(Span:-1+A) path(Span:2+A) EMC path(P:2) EMC path(-:-1)"},
      // The innermost MCID decides.
      {"/P << /MCID 2 >> BDC /Span << /MCID 5 >> BDC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S EMC",
       "BDC(P:2) BDC(Span:5) path(Span:5) EMC path(P:2) EMC"},
      {"/P << /MCID 3 >> BDC /Artifact BMC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S EMC",
       "BDC(P:3) BDC(Artifact:-1) path(Artifact:3) EMC path(P:3) EMC"},
      {"/P /MC0 BDC /Span BMC 0 0 m 1 1 l S EMC EMC", "BDC(P:7) BDC(Span:-1) path(Span:7) EMC EMC"},
      // EMCs with nothing open end nothing.
      {"EMC 0 0 m 1 1 l S /P << /MCID 1 >> BDC 0 0 m 1 1 l S EMC EMC EMC 0 0 m 1 1 l S",
       "EMC path(-:-1) BDC(P:1) path(P:1) EMC EMC EMC path(-:-1)"},
      // A damaged opening still ends at its own EMC, not the paragraph's.
      {"/P << /MCID 1 >> BDC 5 BDC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S",
       "BDC(P:1) path(-:1) EMC path(P:1) EMC path(-:-1)"},
      {"/P << /MCID 1 >> BDC (x) BMC 0 0 m 1 1 l S EMC 0 0 m 1 1 l S EMC",
       "BDC(P:1) path(-:1) EMC path(P:1) EMC"},
      {"/P << /MCID 1 >> BDC 0 0 m 1 1 l S", "BDC(P:1) path(P:1)"},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(c.content);
    OpenedPdf doc(PageWith(c.content));
    ElementReaderImpl reader;
    reader.Begin(doc.Page1());
    EXPECT_EQ(Joined(WalkMarks(reader)), c.elements);
    reader.End();
  }

  // Sequences a page leaves open end with it: the next page read by the
  // same reader starts outside any.
  OpenedPdf open_page(PageWith("/P << /MCID 1 >> BDC /Span << /MCID 4 >> BDC 0 0 m 1 1 l S"));
  OpenedPdf next_page(PageWith(p));
  ElementReaderImpl reader;
  reader.Begin(open_page.Page1());
  EXPECT_EQ(Joined(WalkMarks(reader)), "BDC(P:1) BDC(Span:4) path(Span:4)");
  reader.End();
  reader.Begin(next_page.Page1());
  EXPECT_EQ(Joined(WalkMarks(reader)), "path(-:-1)");
  reader.End();
}

// Hostile nesting: 10,000 sequences inside a paragraph's. Those past the
// bound are counted, so each EMC still ends its own sequence, and each
// begin still gives its own tag for a writer to write again.
TEST(ElementReaderTest, DeepMarkedContentIsBoundedAndStillBalanced) {
  constexpr int kDepth = 10000;
  std::string content = "/P << /MCID 1 >> BDC ";
  for (int i = 0; i < kDepth; ++i) content += "/Span BMC ";
  content += "0 0 m 1 1 l S ";
  for (int i = 0; i < kDepth; ++i) content += "EMC ";
  content += "0 0 m 1 1 l S EMC 0 0 m 1 1 l S";
  OpenedPdf doc(PageWith(content));
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  const std::vector<std::string> got = WalkMarks(reader);
  reader.End();
  ASSERT_EQ(got.size(), size_t(2 * kDepth + 5));
  EXPECT_EQ(got[0], "BDC(P:1)");
  for (int i = 1; i <= kDepth; ++i) ASSERT_EQ(got[size_t(i)], "BDC(Span:-1)") << i;
  EXPECT_EQ(got[kDepth + 1], "path(Span:1)");
  EXPECT_EQ(got[2 * kDepth + 2], "path(P:1)");
  EXPECT_EQ(got[2 * kDepth + 3], "EMC");
  EXPECT_EQ(got[2 * kDepth + 4], "path(-:-1)");
}

TEST(ElementReaderTest, StreamBeginLooksInItsOwnResourcesFirst) {
  PdfBuilder pdf = PageWith("");
  pdf.SetStream(8,
                "/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 7 7] "
                "/Resources << /Font << /F1 16 0 R >> >>",
                "BT /F1 10 Tf (A) Tj /F2 10 Tf (A) Tj ET");
  pdf.Set(16, "<< /Type /Font /Subtype /Type1 /FirstChar 65 /Widths [900] >>");
  pdf.Set(17, "<< /Font << /F1 6 0 R /F2 6 0 R >> >>");
  OpenedPdf doc(pdf);
  SDF::Obj* stream = doc.m_doc->GetSDFDoc()->GetObj(8);
  SDF::Obj* given = doc.m_doc->GetSDFDoc()->GetObj(17);
  ElementReaderImpl reader;
  reader.Begin(stream, given, nullptr);
  reader.Next();  // BT
  EXPECT_DOUBLE_EQ(reader.Next()->GetTextLength(), 9.0);  // its own F1
  EXPECT_DOUBLE_EQ(reader.Next()->GetTextLength(), 5.0);  // F2 from the given dictionary
  // The Matrix is the level's base, not part of the state's CTM.
  GState selected;
  selected.SetFillColor(PatternRef{stream, 0}, ContentColor());
  EXPECT_EQ(reader.GetPatternBaseMatrix(selected, true), Common::Matrix2D(1, 0, 0, 1, 7, 7));
  EXPECT_EQ(reader.Current()->GetCTM(), Common::Matrix2D());
  EXPECT_EQ(reader.Next()->GetType(), Element::e_text_end);
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_TRUE(reader.End());
  EXPECT_EQ(reader.Next(), nullptr);  // idle
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

#include "PDF/BuiltinFont.h"

namespace kyv {
namespace PDF {
namespace {

TEST(ElementReaderTest, StandardFontsWithoutWidthsMeasureWithTheirMetrics) {
  InitBuiltinFontTables();
  PdfBuilder pdf =
      PageWith("BT /H 10 Tf (AB) Tj /B 10 Tf (A) Tj /D 10 Tf (A) Tj /W 10 Tf (\351') Tj ET");
  pdf.Set(5, "<< /Font << /H 30 0 R /B 31 0 R /D 32 0 R /W 33 0 R >> >>");
  pdf.Set(33, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf.Set(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  pdf.Set(31, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold >>");
  pdf.Set(32,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Courier "
          "/Encoding << /Differences [65 /space] >> >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  reader.Next();
  EXPECT_NEAR(reader.Next()->GetTextLength(), 13.34, 1e-9);  // A 667 + B 667
  EXPECT_NEAR(reader.Next()->GetTextLength(), 7.22, 1e-9);   // Helvetica-Bold A
  EXPECT_NEAR(reader.Next()->GetTextLength(), 6.0, 1e-9);    // Courier, every glyph 600
  EXPECT_NEAR(reader.Next()->GetTextLength(), 7.47, 1e-9);   // WinAnsi eacute 556, quotesingle 191
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(ElementReaderTest, TextElementsGiveTheirTextAndShadingElementsTheirShading) {
  PdfBuilder pdf = PageWith("BT /F1 10 Tf (AB) Tj /F2 10 Tf (AB\\001C) Tj ET /Sh1 sh 0 0 m 1 1 l S");
  pdf.Set(5,
          "<< /Font << /F1 6 0 R /F2 12 0 R >> /Shading << /Sh1 9 0 R >> >>");
  // A to e acute, B to the two letters f i; code 1 has no mapping, and C
  // falls back on its glyph name.
  pdf.Set(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 13 0 R >>");
  pdf.SetStream(13, "",
                "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                "1 begincodespacerange <00> <FF> endcodespacerange\n"
                "2 beginbfchar <41> <00E9> <42> <00660069> endbfchar\n"
                "endcmap CMapName currentdict /CMap defineresource pop end end");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  Element* e = reader.Next();  // BT
  EXPECT_TRUE(e->GetTextString().ConvertToUtf32().empty());
  EXPECT_EQ(ErrorOf([&] { e->GetShading(); }), "Not an e_shading");
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_text);
  EXPECT_EQ(e->GetTextString().ConvertToUtf32(), (std::basic_string<UInt32>{'A', 'B'}));
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_text);
  const std::basic_string<UInt32> mapped{0xE9, 'f', 'i', 0xFFFD, 'C'};
  EXPECT_EQ(e->GetTextString().ConvertToUtf32(), mapped);
  // A shadow answers as its source.
  ShadowElement shadow(e);
  EXPECT_EQ(shadow.GetTextString().ConvertToUtf32(), mapped);

  e = reader.Next();  // ET
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_shading);
  const Shading shading = e->GetShading();
  ASSERT_FALSE(shading.IsNull());
  EXPECT_EQ(shading.GetSDFObj(), doc.m_doc->GetSDFDoc()->GetObj(9)->GetDirect(true));
  EXPECT_EQ(shading.GetType(), 1);  // axial
  e = reader.Next();
  ASSERT_EQ(e->GetType(), Element::e_path);
  EXPECT_EQ(ErrorOf([&] { e->GetShading(); }), "Not an e_shading");
  EXPECT_TRUE(e->GetTextString().ConvertToUtf32().empty());
  EXPECT_EQ(reader.GetErrorCount(), 0) << Errors(reader);
}

// An element with its state and place, for comparing two readings of a page.
std::string DescribeFully(Element& e) {
  std::string s = Describe(e) + "#" + std::to_string(e.GetSequenceNumber());
  char text[400];
  const Common::Matrix2D ctm = e.GetCTM();
  std::snprintf(text, sizeof text, " ctm %.17g %.17g %.17g %.17g %.17g %.17g", ctm.a, ctm.b, ctm.c, ctm.d, ctm.h,
                ctm.v);
  s += text;
  if (e.GetType() == Element::e_text) {
    const Common::Matrix2D tm = e.GetTextMatrix();
    double x = 0, y = 0;
    e.GetCurrentPoint(x, y);
    std::snprintf(text, sizeof text, " tm %.17g %.17g %.17g %.17g %.17g %.17g at %.17g %.17g size %.17g", tm.a, tm.b,
                  tm.c, tm.d, tm.h, tm.v, x, y, e.GetGState()->GetFontSize());
    s += text;
  }
  if (const GState* gs = e.GetGState()) {
    std::snprintf(text, sizeof text, " lw %.17g", gs->GetLineWidth());
    s += text;
    for (Int32 i = 0; i < gs->GetFillColor().GetNumComps(); ++i) s += " " + std::to_string(gs->GetFillColor().Get(i));
  }
  return s;
}

std::string WalkFully(ElementReaderImpl& reader) {
  std::string out;
  while (Element* e = reader.Next()) {
    out += DescribeFully(*e) + "\n";
    if (e->GetType() == Element::e_form) {
      reader.FormBegin();
      out += "{\n" + WalkFully(reader) + "}\n";
      reader.End();
    }
  }
  return out;
}

struct TapeCase {
  const char* content;
  bool kept;  // whether the reading gives a tape
};

// A reading that keeps its page's operators gives a second reading the
// very elements a parse gives, state and places included; content it
// cannot keep whole gives no tape, and the second reading parses.
TEST(ElementReaderTest, ATapeReplaysThePageAsItsParseGaveIt) {
  const TapeCase cases[] = {
      {"BT /F1 12 Tf [(A) -250 (B) <4142> 12.5 (A)] TJ 20 0 Td [<41>] TJ ET", true},
      {"q 2 0 0 2 5 5 cm 0.5 g 0 0 10 10 re f Q /Fm1 Do 3 w 0 0 m 1 1 l S", true},
      {"/P << /MCID 3 /ActualText (x) >> BDC BT /F1 9 Tf 14 TL (A) Tj T* (B) ' ET EMC /Q MP", true},
      {"/GS1 gs /Sh1 sh /Im1 Do [1 2] 0 d 1 0 0 RG 0 0 m 5 5 l S", true},
      {"", true},
      // An inline image reads its data from the stream itself.
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 0 0 m 1 1 l S", false},
      // "null" reads as the document's shared null, which no tape keeps.
      {"/P << /A null >> BDC 0 0 m 1 1 l S EMC", false},
      {"BT /F1 12 Tf [(A) -250 [null] (B)] TJ ET", false},
      {"BT /F1 12 Tf [(A)] TJ ET /P << /A [1 << /B null >>] >> BDC EMC", false},
      // Damage reported once is kept out of any tape.
      {"0.5 w w 0 0 m 1 1 l S", false},
      {"BT /F1 10 Tf [(A) 20 (B) TJ ET", false},
  };
  for (const TapeCase& c : cases) {
    SCOPED_TRACE(c.content);
    OpenedPdf doc(PageWith(c.content));
    ElementReaderImpl parsed;
    parsed.RecordTape(true);
    parsed.Begin(doc.Page1());
    const std::string expected = WalkFully(parsed);
    EXPECT_TRUE(parsed.End());
    std::shared_ptr<ContentTape> tape = parsed.TakeTape();
    EXPECT_EQ(tape != nullptr, c.kept);
    ElementReaderImpl replayed;
    replayed.ReplayTape(tape);
    replayed.Begin(doc.Page1());
    EXPECT_EQ(replayed.ReplaysTape(), c.kept);
    EXPECT_EQ(WalkFully(replayed), expected);
    EXPECT_TRUE(replayed.End());
    // The tape serves one reading: the next parses.
    replayed.Begin(doc.Page1());
    EXPECT_FALSE(replayed.ReplaysTape());
    EXPECT_EQ(WalkFully(replayed), expected);
    replayed.End();
  }
}

// Removes the elements it is given and injects nothing.
class LeftOutInjector : public IElementInjector {
public:
  explicit LeftOutInjector(std::vector<Int32> removed) : m_removed(std::move(removed)) {}
  bool IsRemoved(Int32 sequence) override { return std::binary_search(m_removed.begin(), m_removed.end(), sequence); }
  bool Inject(Int32, ElementBuilderImpl&) override { return false; }
  bool MayInject(Int32) override { return false; }
  Int32 NextPlace(Int32) override { return std::numeric_limits<Int32>::max(); }
  bool AreRemoved(Int32 first, Int32 count) override {
    for (Int32 i = 0; i < count; ++i) {
      if (!IsRemoved(first + i)) return false;
    }
    return count > 0;
  }

private:
  std::vector<Int32> m_removed;
};

struct UnmeasuredCase {
  const char* after;  // what follows the TJ array
  bool unmeasured;    // whether its strings, all removed, go unmeasured
};

// The strings of a replayed TJ array that the injector removes go
// unmeasured only where nothing read after them asks where they leave the
// pen; what is read after them has the places a parse gives it.
TEST(ElementReaderTest, RemovedTextIsLeftUnmeasuredOnlyWhereNothingAsksItsPen) {
  const UnmeasuredCase cases[] = {
      {"ET", true},
      {"0.5 g /F1 10 Tf 20 0 Td (B) Tj ET", true},
      {"14 TL T* (B) Tj ET", true},
      {"1 0 0 1 50 50 Tm (B) Tj ET", true},
      // The next string starts where they end.
      {"(B) Tj ET", false},
      {"0 g [(B)] TJ ET", false},
      // Elements kept in the text object after them.
      {"/P MP ET", false},
      {"q Q ET", false},
      {"0 0 m 1 1 l S ET", false},
      {"1 0 0 1 50 50 Tm /P MP (B) Tj ET", false},
  };
  // The text as the fast lexer reads it, and as the object way reads it
  // (a comment before the operator): the tape holds the one as pieces,
  // the other as an object. BT and Td come first, then the strings.
  struct Show {
    const char* text;
    std::vector<Int32> strings;
  };
  const Show shows[] = {
      {"[(AB) -250 (BA)] TJ ", {2, 3}},
      {"[(AB) -250 (BA)] %\nTJ ", {2, 3}},
      {"(AB) Tj ", {2}},
      {"<4142> %\nTj ", {2}},
  };
  for (const UnmeasuredCase& c : cases) {
    for (const Show& show : shows) {
      SCOPED_TRACE(c.after);
      SCOPED_TRACE(show.text);
      OpenedPdf doc(PageWith(std::string("BT /F1 12 Tf 10 700 Td ") + show.text + c.after));
      for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        ElementReaderImpl parsed;
        parsed.RecordTape(true);
        parsed.Begin(doc.Page1());
        std::vector<std::pair<double, double>> pens;
        while (Element* e = parsed.Next()) {
          double x = 0, y = 0;
          e->GetCurrentPoint(x, y);
          pens.emplace_back(x, y);
        }
        parsed.End();
        const bool removes_all = whole || show.strings.size() == 1;
        LeftOutInjector injector(whole ? show.strings : std::vector<Int32>{2});
        ElementReaderDynamicImpl replayed;
        replayed.SetInjector(&injector);
        replayed.SetBypass(true);
        replayed.SetRemovedTextUnmeasured(true);
        replayed.ReplayTape(parsed.TakeTape());
        replayed.Begin(doc.Page1());
        ASSERT_TRUE(replayed.ReplaysTape());
        size_t i = 0;
        while (Element* e = replayed.Next()) {
          ASSERT_LT(i, pens.size());
          double x = 0, y = 0;
          e->GetCurrentPoint(x, y);
          const Int32 sequence = e->GetSequenceNumber();
          const bool shown = std::find(show.strings.begin(), show.strings.end(), sequence) != show.strings.end();
          if (removes_all && c.unmeasured && shown) {
            EXPECT_EQ(e->GetType(), Element::e_text);
            EXPECT_NE(x, pens[i].first) << sequence;
          } else if (e->GetType() == Element::e_text_end && removes_all && c.unmeasured) {
            // The end of the text object places nothing: it keeps the pen
            // the unmeasured strings left.
          } else {
            EXPECT_EQ(x, pens[i].first) << sequence;
            EXPECT_EQ(y, pens[i].second) << sequence;
          }
          ++i;
        }
        EXPECT_EQ(i, pens.size());
        replayed.End();
      }
    }
  }
}

// Removes the elements it is given and gives one marked-content point after
// the element numbered `after` (none when negative).
class PointAfterInjector : public LeftOutInjector {
public:
  PointAfterInjector(std::vector<Int32> removed, Int32 after) : LeftOutInjector(std::move(removed)), m_after(after) {}
  bool MayInject(Int32 sequence) override { return !m_given && sequence == m_after; }
  Int32 NextPlace(Int32 from) override {
    return !m_given && m_after >= from ? m_after : std::numeric_limits<Int32>::max();
  }
  bool Inject(Int32 sequence, ElementBuilderImpl& builder) override {
    if (m_given || sequence != m_after) return false;
    m_given = true;
    MakeMarkedContentPoint(builder, "X", nullptr);
    return true;
  }

private:
  Int32 m_after;
  bool m_given = false;
};

struct SkippedCase {
  const char* show;             // BT (0) and Td (1) come first, then its strings
  std::vector<Int32> removed;
  Int32 inject_after;
  int strings;                  // how many of the TJ's strings a skipping reading returns
};

// A reading that passes over the strings of a text operation left out
// whole and unmeasured returns what a reading of every string returns but
// for the strings passed over: the elements after them, its own included,
// have the numbers, state and places they would have had.
TEST(ElementReaderTest, LeftOutStringsPassedOverChangeNothingReadAfterThem) {
  const char* const kArray = "[(A) -250 (B) 30 (A) (B)] TJ ";
  const SkippedCase cases[] = {
      {"", {2, 3, 4, 5}, -1, 1},
      {"", {2, 3, 4, 5}, 2, 2},
      {"", {2, 3, 4, 5}, 3, 2},
      {"", {2, 3, 4, 5}, 5, 1},
      // Some strings kept: every one is measured and returned.
      {"", {2, 3}, 3, 4},
      {"", {3, 4, 5}, -1, 4},
      // The next string starts where they end: measured.
      {"(A) Tj ", {2, 3, 4, 5}, -1, 4},
  };
  for (const SkippedCase& c : cases) {
    for (const char* ending : {"", "%\n"}) {
      // After a comment the array is read as an object, not as pieces:
      // nothing is passed over.
      const bool pieces = *ending == '\0';
      std::string array = kArray;
      array.insert(array.size() - 3, ending);
      const std::string content =
          std::string("BT /F1 12 Tf 10 700 Td ") + array + c.show + "0.5 g 20 0 Td (B) Tj ET";
      SCOPED_TRACE(content);
      SCOPED_TRACE(c.inject_after);
      OpenedPdf doc(PageWith(content));
      std::vector<std::string> read[2];
      int strings[2] = {0, 0};
      for (const bool skip : {false, true}) {
        ElementReaderImpl parsed;
        parsed.RecordTape(true);
        parsed.Begin(doc.Page1());
        while (parsed.Next()) {
        }
        parsed.End();
        PointAfterInjector injector(c.removed, c.inject_after);
        ElementReaderDynamicImpl replayed;
        replayed.SetInjector(&injector);
        replayed.SetBypass(true);
        replayed.SetRemovedTextUnmeasured(true);
        replayed.SetLeftOutRunsSkipped(skip);
        replayed.ReplayTape(parsed.TakeTape());
        replayed.Begin(doc.Page1());
        ASSERT_TRUE(replayed.ReplaysTape());
        while (Element* e = replayed.Next()) {
          const Int32 sequence = e->GetSequenceNumber();
          if (!replayed.LastInjected() && sequence >= 2 && sequence <= 5) ++strings[skip];
          read[skip].push_back((replayed.LastInjected() ? "+" : "") + DescribeFully(*e));
        }
        replayed.End();
      }
      EXPECT_EQ(strings[0], 4);
      EXPECT_EQ(strings[1], pieces ? c.strings : 4);
      // What the skipping reading returns, in order, is what the other
      // returns less the strings passed over.
      size_t at = 0;
      for (const std::string& element : read[1]) {
        while (at < read[0].size() && read[0][at] != element) {
          EXPECT_EQ(read[0][at].rfind("text(", 0), 0u) << read[0][at];
          ++at;
        }
        ASSERT_LT(at, read[0].size()) << element;
        ++at;
      }
      EXPECT_EQ(at, read[0].size());
      EXPECT_EQ(read[1].back().rfind("ET", 0), 0u);
    }
  }
}

TEST(ElementReaderTest, ATapeOfASplitContentsArrayReplaysItsOperandsAcrossStreams) {
  PdfBuilder pdf = PageWith("");
  pdf.Set(12, "(not a stream)");
  pdf.SetStream(4, "", "1 0 0 1 5");
  pdf.SetStream(13, "", "7 cm 0 0 m [1 2");
  pdf.SetStream(14, "", "] 0 d 1 1 l S BT /F1 12 Tf [(A) -3");
  pdf.SetStream(15, "", "(B)] TJ ET");
  pdf.SetPage("/Contents [12 0 R 4 0 R 13 0 R 14 0 R 15 0 R] /Resources 5 0 R");
  OpenedPdf doc(pdf);
  ElementReaderImpl parsed;
  parsed.RecordTape(true);
  parsed.Begin(doc.Page1());
  const std::string expected = WalkFully(parsed);
  parsed.End();
  EXPECT_NE(expected.find("text(B,-3)"), std::string::npos) << expected;
  ElementReaderImpl replayed;
  replayed.ReplayTape(parsed.TakeTape());
  replayed.Begin(doc.Page1());
  EXPECT_TRUE(replayed.ReplaysTape());
  EXPECT_EQ(WalkFully(replayed), expected);
  replayed.End();
}

// A tape is only ever replayed over the content it was made from: changed
// bytes, another page, or a reading left early give a parse.
TEST(ElementReaderTest, ATapeIsNotReplayedOverOtherContent) {
  const char* content = "BT /F1 12 Tf [(A) -250 (B)] TJ ET 0 0 m 1 1 l S";
  OpenedPdf doc(PageWith(content));
  OpenedPdf other(PageWith(content));
  auto record = [&](bool whole) {
    ElementReaderImpl reader;
    reader.RecordTape(true);
    reader.Begin(doc.Page1());
    if (whole) {
      WalkFully(reader);
    } else {
      reader.Next();
    }
    reader.End();
    return reader.TakeTape();
  };
  EXPECT_EQ(record(false), nullptr);
  std::shared_ptr<ContentTape> tape = record(true);
  ASSERT_NE(tape, nullptr);
  {
    // The same content on another page.
    ElementReaderImpl reader;
    reader.ReplayTape(tape);
    reader.Begin(other.Page1());
    EXPECT_FALSE(reader.ReplaysTape());
    reader.End();
  }
  // The page's stream changed in place after the tape was made.
  SDF::Obj* stream = doc.Page1()->FindObj("Contents");
  ASSERT_TRUE(stream && stream->IsStream());
  const std::string changed = "BT /F1 12 Tf [(B) -250 (A)] TJ ET 0 0 m 2 2 l S";
  stream->SetStreamData(changed.data(), UInt32(changed.size()), nullptr);
  ElementReaderImpl fresh;
  fresh.Begin(doc.Page1());
  const std::string expected = WalkFully(fresh);
  fresh.End();
  ElementReaderImpl reader;
  reader.ReplayTape(tape);
  reader.Begin(doc.Page1());
  EXPECT_FALSE(reader.ReplaysTape());
  EXPECT_EQ(WalkFully(reader), expected);
  reader.End();
}

// An encoded content is known by its encoded bytes and its dictionary:
// the same bytes under another filter, or a parameter that names another
// object, are never taken for the content the tape was made from.
TEST(ElementReaderTest, AnEncodedContentReplaysOnlyUnderTheDictionaryItWasTapedWith) {
  const std::string content = "BT /F1 12 Tf [(A) -250 (B)] TJ ET 0 0 m 1 1 l S";
  std::string hex;
  for (const unsigned char c : content) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  hex += ">";
  struct Case {
    const char* dict;
    bool filter_dropped;  // the Filter entry goes after the tape is made
    bool replays;
  };
  const Case cases[] = {
      {"/Filter /ASCIIHexDecode", false, true},
      {"/Filter [/ASCIIHexDecode] /DecodeParms [null]", false, true},
      // A parameter held elsewhere: the content is read whole to be known.
      {"/Filter /ASCIIHexDecode /DecodeParms 20 0 R", false, true},
      {"/Filter /ASCIIHexDecode", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    PdfBuilder pdf = PageWith("");
    pdf.SetStream(4, c.dict, hex);
    pdf.Set(20, "<< >>");
    OpenedPdf doc(pdf);
    ElementReaderImpl parsed;
    parsed.RecordTape(true);
    parsed.Begin(doc.Page1());
    const std::string expected = WalkFully(parsed);
    parsed.End();
    EXPECT_NE(expected.find("text(B,-250)"), std::string::npos) << expected;
    std::shared_ptr<ContentTape> tape = parsed.TakeTape();
    ASSERT_NE(tape, nullptr);
    SDF::Obj* stream = doc.Page1()->FindObj("Contents");
    ASSERT_TRUE(stream && stream->IsStream());
    if (c.filter_dropped) stream->Erase(SDF::Name("Filter"));
    ElementReaderImpl fresh;
    fresh.Begin(doc.Page1());
    const std::string now = WalkFully(fresh);
    fresh.End();
    ElementReaderImpl reader;
    reader.ReplayTape(tape);
    reader.Begin(doc.Page1());
    EXPECT_EQ(reader.ReplaysTape(), c.replays);
    EXPECT_EQ(WalkFully(reader), now);
    reader.End();
  }
}

// A long content is compared with the tape's in whole pieces: one digit
// changed anywhere (in the first piece, across the pieces' seam, in a last
// piece shorter than a word) gives a parse, and the content as it was
// replays.
TEST(ElementReaderTest, ALongContentChangedInOneByteAnywhereIsParsedAgain) {
  std::string content;
  while (content.size() < 40000) content += "0 0 m 1 1 l S\n";
  content += "0 0 m 1 1 l S";
  const size_t places[] = {7, 16383, 16384, 16390, content.size() - 3};
  for (const size_t at : places) {
    SCOPED_TRACE(at);
    OpenedPdf doc(PageWith(content));
    ElementReaderImpl parsed;
    parsed.RecordTape(true);
    parsed.Begin(doc.Page1());
    WalkFully(parsed);
    parsed.End();
    std::shared_ptr<ContentTape> tape = parsed.TakeTape();
    ASSERT_NE(tape, nullptr);
    SDF::Obj* stream = doc.Page1()->FindObj("Contents");
    ASSERT_TRUE(stream && stream->IsStream());
    // A digit stays a digit: the content still reads, only differently.
    std::string changed = content;
    size_t digit = at;
    while (changed[digit] != '0' && changed[digit] != '1') --digit;
    changed[digit] = changed[digit] == '0' ? '2' : '3';
    stream->SetStreamData(changed.data(), UInt32(changed.size()), nullptr);
    ElementReaderImpl reader;
    reader.ReplayTape(tape);
    reader.Begin(doc.Page1());
    EXPECT_FALSE(reader.ReplaysTape());
    reader.End();
    // Put back as it was, the same tape replays.
    stream->SetStreamData(content.data(), UInt32(content.size()), nullptr);
    ElementReaderImpl again;
    again.ReplayTape(tape);
    again.Begin(doc.Page1());
    EXPECT_TRUE(again.ReplaysTape());
    again.End();
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Every element as the tests above describe it, with its glyph places.
std::string WalkWithPlaces(ElementReaderImpl& reader) {
  std::string out;
  while (Element* e = reader.Next()) {
    out += DescribeFully(*e);
    if (e->GetType() == Element::e_text) {
      char text[64];
      std::snprintf(text, sizeof text, " len %.17g adj %.17g :", e->GetTextLength(), e->GetPosAdjustment());
      out += text;
      for (Int32 i = 0; i < 2 * e->GetCharCount(); ++i) {
        std::snprintf(text, sizeof text, " %.17g", e->GetCharPositions()[i]);
        out += text;
      }
    }
    out += "\n";
  }
  return out;
}

// A text array read straight into the builder gives the elements, places,
// reports and tape that the array read as an object gives; a comment
// before TJ makes the reader take the object way.
TEST(ElementReaderTest, TextArraysReadWithoutObjectsGiveTheSameElements) {
  const char* arrays[] = {
      "[(AB) -500 (A)]",
      "[<4142> 12.5 <41 4 2> -0.5 (B)]",
      "[(A) 100]",
      "[100 (A) -3 -4]",
      "[]",
      "[() (A)]",
      "[(\\101\\102) (A\\)B\\(A) (A(B)A)]",
      "[<414>]",
      "[.5 (A) --4 (B) 1.2.3 (A) 1e5 (B)]",
      // Numbers at and past the tape's short form, and a negative zero.
      "[(A) 32767 (B) 32768 (A) -32768 (B) -32769 (A) -0 (B) 0 (A)]",
      // Several numbers between strings, summed in order, and zeros of
      // either sign between them.
      "[(A) -3 -4.25 (B) 5 (A) -0 -0 (B) 0 -0 (A) 0.1 0.2 (B)]",
      // Left to the object way: the same all the same.
      "[(A) /N (B)]",
      "[(A) [10 0 (x)] (B)]",
      "[(A) % note\n(B)]",
      "[<4G>]",
      "[(A) (B)",
  };
  // Strings shown by Tj, the same way.
  const char* strings[] = {
      "(AB)", "<4142>", "<41 4>", "()", "<>", "(A\\(B\\)\\101)", "(A(B)A)", "(A\rB)", "<4G>", "(A", "<<>>",
  };
  std::vector<std::pair<std::string, std::string>> shows;
  for (const char* array : arrays) shows.emplace_back(array, "TJ");
  // Strings too long for the tape's short form, between short ones.
  shows.emplace_back("[(A) (" + std::string(300, 'B') + ") -20 (A) <" + std::string(520, '4') + ">]", "TJ");
  shows.emplace_back("(" + std::string(256, 'A') + ")", "Tj");
  for (const char* string : strings) shows.emplace_back(string, "Tj");
  for (const auto& [text, op] : shows) {
    SCOPED_TRACE(text);
    const std::string head = "BT /F1 10 Tf 2 Tc 3 Tw 1 0 0 1 5 7 Tm ";
    const std::string tail = " (B) Tj 20 0 Td [(A)] TJ ET";
    OpenedPdf fast_doc(PageWith(head + text + " " + op + tail));
    OpenedPdf slow_doc(PageWith(head + text + " %\n" + op + tail));
    ElementReaderImpl fast;
    fast.RecordTape(true);
    fast.Begin(fast_doc.Page1());
    const std::string fast_walk = WalkWithPlaces(fast);
    const std::string fast_errors = Errors(fast);
    fast.End();
    ElementReaderImpl slow;
    slow.RecordTape(true);
    slow.Begin(slow_doc.Page1());
    const std::string slow_walk = WalkWithPlaces(slow);
    EXPECT_EQ(fast_walk, slow_walk);
    EXPECT_EQ(fast_errors, Errors(slow));
    slow.End();
    // The tape holds the pieces as the fast lexer read them (the object
    // way's text as its object): its replay gives the same elements again.
    std::shared_ptr<ContentTape> tape = fast.TakeTape();
    EXPECT_EQ(tape != nullptr, slow.TakeTape() != nullptr);
    if (tape) {
      ElementReaderImpl replayed;
      replayed.ReplayTape(tape);
      replayed.Begin(fast_doc.Page1());
      EXPECT_TRUE(replayed.ReplaysTape());
      EXPECT_EQ(WalkWithPlaces(replayed), fast_walk);
      replayed.End();
    }
  }
}

// A glyph procedure opened in the middle of a text array's runs reads its
// own arrays on its own level, and the runs still to come are kept.
TEST(ElementReaderTest, NestedContentKeepsTheOuterTextArray) {
  PdfBuilder pdf = PageWith("BT /T3 10 Tf [(a) -100 (b) -200 (a)] TJ ET");
  pdf.Set(5, "<< /Font << /T3 22 0 R /F1 6 0 R >> >>");
  pdf.Set(22,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.01 0 0 0.01 0 0] "
          "/FirstChar 97 /LastChar 98 /Widths [100 100] /Encoding << /Differences [97 /a /b] >> "
          "/CharProcs << /a 23 0 R /b 23 0 R >> /Resources 5 0 R >>");
  pdf.SetStream(23, "", "100 0 d0 BT /F1 5 Tf [(A) 7 (B)] TJ ET");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  std::string out;
  bool opened = false;
  while (Element* e = reader.Next()) {
    out += Describe(*e) + " ";
    if (e->GetType() == Element::e_text && !opened) {
      opened = true;
      reader.Type3FontBegin('a', 0, 0, nullptr);
      out += "{" + Walk(reader, false) + "} ";
      reader.End();
    }
  }
  reader.End();
  EXPECT_EQ(out, "BT text(a) {BT text(A) text(B,7) ET} text(b,-100) text(a,-200) ET ");
  EXPECT_EQ(Errors(reader), "");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
