#include "PDF/AnnotationContext.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/ContentTestKit.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// Objects 10 and 11 are the two sides of each case.
int Differences(const std::string& existing, const std::string& incoming, bool widget = false) {
  PdfBuilder b;
  b.SetPage("");
  b.Set(10, existing);
  b.Set(11, incoming);
  OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  AnnotationContext annots(3);
  WidgetContext widgets;
  AnnotationContextBase& context = widget ? static_cast<AnnotationContextBase&>(widgets) : annots;
  return context.GetNumAnnotationDifferences(doc->GetObj(10), doc->GetObj(11));
}

TEST(AnnotationContext, DifferenceCounts) {
  struct Case {
    const char* existing;
    const char* incoming;
    int expected;
  } cases[] = {
      {"<< /Subtype /Square /Rect [0 0 10 10] /NM (a) >>", "<< /Subtype /Square /Rect [0 0 10 10] /NM (a) >>", 0},
      // Keys in no table never count.
      {"<< /Subtype /Square /Rect [0 0 10 10] /NM (a) /P 3 0 R /Parent 3 0 R >>",
       "<< /Subtype /Square /Rect [0 0 10 10] /NM (a) >>", 0},
      // A plain key on one side counts.
      {"<< /Subtype /Square /Rect [0 0 10 10] /NM (a) /Subj (x) >>", "<< /Subtype /Square /Rect [0 0 10 10] /NM (a) >>", 1},
      {"<< /Subtype /Square /Rect [0 0 10 10] /NM (a) >>", "<< /Subtype /Square /Rect [0 0 10 10] /NM (a) /Subj (x) >>", 1},
      // Flags: a missing F reads as 0; Text ignores the low three bits.
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /F 0 >>", 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /F 4 >>", 1},
      {"<< /Subtype /Text /Rect [0 0 1 1] /NM (a) >>", "<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /F 4 >>", 0},
      // A flag word too large for an integer counts as missing.
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /F 1e300 >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) >>", 0},
      // A moved rectangle of the same size is the same; ink moved with it too.
      {"<< /Subtype /Ink /Rect [0 0 10 10] /NM (a) /InkList [[1 1 2 2]] >>",
       "<< /Subtype /Ink /Rect [10 5 20 15] /NM (a) /InkList [[11 6 12 7]] >>", 0},
      {"<< /Subtype /Polygon /Rect [0 0 10 10] /NM (a) /Vertices [1 1 2 2] >>",
       "<< /Subtype /Polygon /Rect [0 0 10 10] /NM (a) /Vertices [1 1 3 3] >>", 1},
      // Rich text compares as XHTML: character references, blanks inside
      // tags and the writer's root attributes do not count; the text does.
      {"<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
       "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0\" ><p dir='ltr'>a&#46;b</p></body>) >>",
       "<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<body xfa:APIVersion=\"W:1\" xmlns:xfa=\"http://www.xfa.org/schema/"
       "xfa-data/1.0/\" xmlns=\"http://www.w3.org/1999/xhtml\"><p dir=\"ltr\">a.b</p></body>) >>", 0},
      {"<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>a.b</p></body>) >>",
       "<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>a.c</p></body>) >>", 1},
      {"<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<body><p>a</p></body>) >>",
       "<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /RC (<body><p>a</b></body>) >>", 1},
      // Border style and border array spelling the same border.
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /BS << /W 1 /S /S >> >>",
       "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /Border [0 0 1] >>", 0},
      // Only the first line ending is compared.
      {"<< /Subtype /Line /Rect [0 0 1 1] /NM (a) /LE [/OpenArrow /None] >>",
       "<< /Subtype /Line /Rect [0 0 1 1] /NM (a) /LE [/OpenArrow /Circle] >>", 0},
      // CA 1 on one side is the default; 0.5 is not.
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /CA 1 >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) >>", 0},
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /CA 0.5 >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) >>", 1},
      // CR LF in contents reads as LF.
      {"<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /Contents (x\r\ny) >>",
       "<< /Subtype /Text /Rect [0 0 1 1] /NM (a) /Contents (x\ny) >>", 0},
      // Redact compares IC and AFC, not C; FreeText compares LE only for callouts.
      {"<< /Subtype /Redact /Rect [0 0 1 1] /NM (a) /C [1 0 0] >>", "<< /Subtype /Redact /Rect [0 0 1 1] /NM (a) /C [0 1 0] >>", 0},
      {"<< /Subtype /FreeText /Rect [0 0 1 1] /NM (a) /IT /FreeTextCallout /LE /Circle >>",
       "<< /Subtype /FreeText /Rect [0 0 1 1] /NM (a) /IT /FreeTextCallout /LE /Square >>", 1},
      {"<< /Subtype /FreeText /Rect [0 0 1 1] /NM (a) /LE /Circle >>",
       "<< /Subtype /FreeText /Rect [0 0 1 1] /NM (a) /LE /Square >>", 0},
      // An incoming name equal to the generated name of an unnamed annotation.
      {"<< /Subtype /Square /Rect [0 0 1 1] >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (55deab9403673f45-13b5a26148e7ab17) >>", 0},
      // Gray colour against its RGB spelling.
      {"<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /C [0.5] >>", "<< /Subtype /Square /Rect [0 0 1 1] /NM (a) /C [0.5 0.5 0.5] >>", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Differences(c.existing, c.incoming), c.expected) << c.existing << " / " << c.incoming;
}

TEST(WidgetContext, DifferenceCounts) {
  struct Case {
    const char* existing;
    const char* incoming;
    int expected;
  } cases[] = {
      {"<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /F 4 >>", "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /F 68 >>", 0},
      {"<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /F 4 >>", "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /F 6 >>", 1},
      // A widget whose field has no type cannot be compared.
      {"<< /Subtype /Widget /T (f) /Rect [0 0 1 1] >>", "<< /Subtype /Widget /T (f) /Rect [0 0 1 1] >>", 6},
      // Text fields compare Ff in their own bits only.
      {"<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /Ff 4096 >>",
       "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /Ff 4096 >>", 0},
      {"<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] >>",
       "<< /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] /Ff 4096 >>", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Differences(c.existing, c.incoming, true), c.expected) << c.existing << " / " << c.incoming;
}

TEST(ActionChecks, SupportedTypesAndChains) {
  PdfBuilder b;
  b.SetPage("");
  b.Set(10, "<< /S /Launch /F (x) >>");
  b.Set(11, "<< /S /JavaScript /JS (anything) >>");
  b.Set(12, "<< /S /URI >>");
  b.Set(13, "<< /S /GoToR /D [3 /Fit] /F (x.pdf) >>");
  b.Set(14, "<< /S /GoToR /D [-1 /Fit] /F (x.pdf) >>");
  b.Set(15, "<< /S /GoToR /D (named) /F (x.pdf) >>");
  b.Set(16, "<< /S /Launch /Next 17 0 R >>");
  b.Set(17, "<< /S /URI /URI (http://a) >>");
  b.Set(18, "<< /S /URI /URI (http://a) >>");
  b.Set(19, "<< /S /GoTo3DView >>");
  // Go-to: a page of the document, a page of no document's tree, an empty
  // destination, a destination that cannot be read.
  b.Set(20, "<< /S /GoTo /D [3 0 R /Fit] >>");
  b.Set(21, "<< /S /GoTo /D [22 0 R /Fit] >>");
  b.Set(22, "<< /Type /Page /MediaBox [0 0 10 10] >>");
  b.Set(23, "<< /S /GoTo /D [] >>");
  b.Set(24, "<< /S /GoTo >>");
  OpenedPdf pdf(b);
  auto obj = [&](int n) { return static_cast<SDF::Obj*>(pdf.m_doc->GetSDFDoc()->GetObj(UInt32(n))); };
  EXPECT_TRUE(IsUnsupportedActionType(obj(10)));
  EXPECT_TRUE(IsUnsupportedActionType(obj(19)));
  EXPECT_FALSE(IsUnsupportedActionType(obj(11)));
  EXPECT_TRUE(IsUnsupportedActionType(obj(12)));
  EXPECT_FALSE(IsUnsupportedActionType(obj(13)));
  EXPECT_TRUE(IsUnsupportedActionType(obj(14)));
  EXPECT_FALSE(IsUnsupportedActionType(obj(15)));
  EXPECT_FALSE(IsUnsupportedActionType(obj(20)));
  EXPECT_TRUE(IsUnsupportedActionType(obj(21)));
  EXPECT_FALSE(IsUnsupportedActionType(obj(23)));
  EXPECT_TRUE(IsUnsupportedActionType(obj(24)));
  EXPECT_TRUE(AreActionChainsEquivalent(obj(16), obj(18), true));
  EXPECT_FALSE(AreActionChainsEquivalent(obj(11), obj(18), true));
  EXPECT_TRUE(AreActionChainsEquivalent(nullptr, nullptr, true));
}

TEST(ActionChecks, ChainsThatLoopEnd) {
  PdfBuilder b;
  b.SetPage("");
  b.Set(10, "<< /S /URI /URI (a) /Next 11 0 R >>");
  b.Set(11, "<< /S /URI /URI (a) /Next 10 0 R >>");
  b.Set(12, "<< /S /Launch /Next 13 0 R >>");
  b.Set(13, "<< /S /Launch /Next 12 0 R >>");
  OpenedPdf pdf(b);
  auto obj = [&](int n) { return static_cast<SDF::Obj*>(pdf.m_doc->GetSDFDoc()->GetObj(UInt32(n))); };
  EXPECT_TRUE(AreActionChainsEquivalent(obj(10), obj(11), true));
  EXPECT_TRUE(AreActionChainsEquivalent(obj(12), nullptr, true));
}

TEST(DAFont, NameAndSize) {
  PdfBuilder b;
  b.SetPage("");
  b.Set(10, "(/Arial Bold 10 Tf 0 g)");
  b.Set(11, "(1 0 0 rg /Helv 12 Tf)");
  OpenedPdf pdf(b);
  double size = 0;
  EXPECT_EQ(ParseDAFontNameAndSize(pdf.m_doc->GetSDFDoc()->GetObj(10), size), "Arial Bold");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(ParseDAFontNameAndSize(pdf.m_doc->GetSDFDoc()->GetObj(11), size), "Helv");
  EXPECT_EQ(size, 12);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
