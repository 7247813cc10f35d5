#include "PDF/ElementBBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentTestKit.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

struct Box {
  bool ok;
  double x1, y1, x2, y2;
};

// The box of every element of the page, in order; marked content and state
// elements included.
std::vector<Box> BoxesOf(const std::string& content) {
  PdfBuilder pdf;
  pdf.SetPage("/Contents 4 0 R /Resources 5 0 R");
  pdf.SetStream(4, "", content);
  pdf.Set(5,
          "<< /Font << /F1 6 0 R /F3 9 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R >>"
          " /Shading << /Sh1 10 0 R >> >>");
  pdf.Set(6,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 66 /Widths [1000 2000]"
          " /FontDescriptor << /Ascent 0 /Descent 0 >> >>");
  pdf.SetStream(7, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                "x");
  pdf.SetStream(8, "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "");
  pdf.Set(9,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 -100 1000 900] /FontMatrix [0.001 0 0 0.001 0 0]"
          " /FirstChar 65 /LastChar 65 /Widths [1000] /CharProcs << >> /Encoding << /Differences [65 /a] >> >>");
  pdf.Set(10, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 11 0 R /BBox [1 2 3 4] >>");
  pdf.Set(11, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  std::vector<Box> out;
  while (Element* e = reader.Next()) {
    Rect r(-7, -7, -7, -7);
    Box b;
    b.ok = GetElementBBox(*e, r);
    if (e->GetType() == Element::e_text && e->GetGState()) {
      // A reader that read the font once gets the same box.
      Rect again(-7, -7, -7, -7);
      EXPECT_EQ(GetTextBBox(*e, ReadTextBoxFont(e->GetGState()->GetFontDict()), again), b.ok);
      if (b.ok) {
        EXPECT_EQ(again.x1, r.x1);
        EXPECT_EQ(again.y1, r.y1);
        EXPECT_EQ(again.x2, r.x2);
        EXPECT_EQ(again.y2, r.y2);
      }
    }
    b.x1 = r.x1;
    b.y1 = r.y1;
    b.x2 = r.x2;
    b.y2 = r.y2;
    out.push_back(b);
  }
  reader.End();
  return out;
}

void ExpectBox(const Box& b, double x1, double y1, double x2, double y2) {
  EXPECT_TRUE(b.ok);
  EXPECT_NEAR(b.x1, x1, 1e-6);
  EXPECT_NEAR(b.y1, y1, 1e-6);
  EXPECT_NEAR(b.x2, x2, 1e-6);
  EXPECT_NEAR(b.y2, y2, 1e-6);
}

TEST(ElementBBoxTest, StrokedPathsWidenByTheirJoins) {
  const struct {
    const char* content;
    double x1, y1, x2, y2;
  } cases[] = {
      {"2 w 0 j 10 M 0 0 10 10 re S", -1, -1, 11, 11},
      {"2 w 0 j 10 M 0 0 m 10 10 l S", -1, -1, 11, 11},
      {"2 w 0 j 10 M 0 0 m 10 0 l 5 8 l h S", -10, -10, 20, 18},
      {"2 w 1 j 0 0 m 10 0 l 5 8 l h S", -1, -1, 11, 9},
      {"0 0 m 10 0 l 5 8 l f", 0, 0, 10, 8},
      {"2 0 0 3 5 5 cm 0 0 10 10 re f", 5, 5, 25, 35},
      {"0 0 m 1 5 9 5 10 0 c f", 0, 0, 10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::vector<Box> boxes = BoxesOf(c.content);
    ASSERT_FALSE(boxes.empty());
    const Box& b = boxes.back().ok ? boxes.back() : boxes[boxes.size() - 2];
    ExpectBox(b, c.x1, c.y1, c.x2, c.y2);
  }
  // Width 0: a hair wider after the transform.
  ExpectBox(BoxesOf("0 w 0 0 10 10 re S")[0], -0.001, -0.001, 10.001, 10.001);
}

TEST(ElementBBoxTest, ImagesFormsShadingsAndText) {
  const std::vector<Box> boxes =
      BoxesOf("q 100 0 0 50 10 20 cm /Im1 Do Q /Fm1 Do /Sh1 sh /P BMC EMC"
              " BT /F1 10 Tf (AB) Tj ET BT /F3 10 Tf 5 5 Td (A) Tj ET");
  // q image Q form shading BMC EMC BT text ET BT newline text ET
  ASSERT_GE(boxes.size(), 12u);
  ExpectBox(boxes[1], 10, 20, 110, 70);
  ExpectBox(boxes[3], -50, 0, 0, 100);
  ExpectBox(boxes[4], 1, 2, 3, 4);
  EXPECT_FALSE(boxes[5].ok);
  EXPECT_EQ(boxes[5].x2, 0);
  // Ascent and descent both 0 read as 950 and -350; AB advances 30.
  size_t text = 0;
  for (size_t i = 6; i < boxes.size() && !text; ++i) {
    if (boxes[i].ok) text = i;
  }
  ASSERT_NE(text, 0u);
  ExpectBox(boxes[text], 0, -3.5, 30, 9.5);
  // The Type 3 text: FontBBox scaled by the size, at the pen (5, 5).
  ExpectBox(boxes[boxes.size() - 2], 5, 4, 15, 14);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
