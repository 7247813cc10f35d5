/*
 * Checks the bounding boxes computed for page elements and the shortcut that maps a rectangle
 * through an upright matrix. The first two tests pass a content stream to BoxesOf, which builds a
 * one-page PDF, reads it and returns one Box per element, so expectations depend on element order.
 * The last test needs no PDF: it compares TransformUprightRect with TransformRect over a grid of
 * matrices and rectangles.
 */
#include "PDF/ElementBBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

// The outcome for one element: ok is what GetElementBBox returned, and the corners are whatever it
// left in the rectangle, kept on failure too so that a test can check them.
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
  // A is 1000 units wide and B 2000, so (AB) at size 10 advances 10 + 20 = 30.
  pdf.Set(6,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 66 /Widths [1000 2000]"
          " /FontDescriptor << /Ascent 0 /Descent 0 >> >>");
  pdf.SetStream(7, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                "x");
  // The matrix is a quarter turn, (x, y) to (-y, x), so the 100 by 50 box becomes x -50 to 0 and y
  // 0 to 100.
  pdf.SetStream(8, "/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]", "");
  pdf.Set(9,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 -100 1000 900] /FontMatrix [0.001 0 0 0.001 0 0]"
          " /FirstChar 65 /LastChar 65 /Widths [1000] /CharProcs << >> /Encoding << /Differences [65 /a] >> >>");
  // The expected box is this BBox, not the extent of Coords, which differs from it.
  pdf.Set(10, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 11 0 R /BBox [1 2 3 4] >>");
  pdf.Set(11, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  OpenedPdf doc(pdf);
  ElementReaderImpl reader;
  reader.Begin(doc.Page1());
  std::vector<Box> out;
  while (Element* e = reader.Next()) {
    // No expected box has -7 as a side, so a rectangle the call failed to write shows up in the
    // results.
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

// Half the line width is added on every side, times the miter limit where a mitred path has
// slanting joins. With width 2 and limit 10, the triangle grows by 1 * 10, so x 0 to 10 becomes
// -10 to 20; with round joins it grows by 1. The rectangle and the single line also grow by 1
// only. Filled paths do not grow, and a curve is boxed by its control points: the last case
// reaches y 5 although the curve itself peaks at 3.75.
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
  // An image fills the unit square, so the matrix gives x 10 to 10 + 100 and y 20 to 20 + 50.
  ExpectBox(boxes[1], 10, 20, 110, 70);
  ExpectBox(boxes[3], -50, 0, 0, 100);
  ExpectBox(boxes[4], 1, 2, 3, 4);
  EXPECT_FALSE(boxes[5].ok);
  // A refused element has its rectangle zeroed, not left at the starting -7.
  EXPECT_EQ(boxes[5].x2, 0);
  // Ascent and descent both 0 read as 950 and -350; AB advances 30.
  size_t text = 0;
  // The search starts past the shading, whose box is also ok; 0 can then stand for "not found".
  for (size_t i = 6; i < boxes.size() && !text; ++i) {
    if (boxes[i].ok) text = i;
  }
  ASSERT_NE(text, 0u);
  // At size 10, -350 and 950 thousandths become -3.5 and 9.5.
  ExpectBox(boxes[text], 0, -3.5, 30, 9.5);
  // The Type 3 text: FontBBox scaled by the size, at the pen (5, 5).
  ExpectBox(boxes[boxes.size() - 2], 5, 4, 15, 14);
}

// An upright matrix maps a box by two corners; every bit is what the four
// corners give, zeros' signs and values past the finite included. A turn,
// a skew or a translation of -0 goes the four corners' way, and so does a
// side that is not finite.
TEST(ElementBBoxTest, AnUprightBoxIsTheFourCornersBoxToTheBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double m[6];
    bool upright;
  } matrices[] = {
      {{1, 0, 0, 1, 0, 0}, true},         {{12, 0, 0, 12, 90.1, 708.8}, true}, {{-1, 0, 0, 1, 0, 0}, true},
      {{1, 0, 0, -1, 0, 792}, true},      {{1, -0.0, -0.0, 1, 0, 0}, true},    {{-2, 0, -0.0, -3, -5, -7}, true},
      {{0, 0, 0, 0, 0, 0}, true},         {{-0.0, 0, 0, -0.0, 0, 0}, true},    {{1e300, 0, 0, 1e300, 1, 1}, true},
      {{inf, 0, 0, 1, 0, 0}, true},       {{nan, 0, 0, 1, 0, 0}, true},        {{1, 0, 0, 1, nan, inf}, true},
      {{1, 0, 0, 1, -0.0, 0}, false},     {{1, 0, 0, 1, 0, -0.0}, false},      {{0, 1, -1, 0, 10, 20}, false},
      {{1, 0.5, 0, 1, 0, 0}, false},      {{1, 0, 1e-300, 1, 0, 0}, false},
  };
  // Both zeros, subnormals and values near the largest double are here because rounding, signs and
  // overflow could set the two ways apart: 1e308 scaled by 12 is already infinite.
  const double sides[] = {0, -0.0, 1, -1, 2.5, -3.5, 1e-310, -1e-310, 1e308, -1e308, inf, -inf, nan};
  for (const auto& c : matrices) {
    const Common::Matrix2D m(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
    ASSERT_EQ(MapsUpright(m), c.upright) << c.m[0] << ' ' << c.m[1] << ' ' << c.m[2] << ' ' << c.m[3] << ' '
                                         << c.m[4] << ' ' << c.m[5];
    // The shortcut is only defined for matrices MapsUpright accepts; for the others the refusal is
    // the whole check.
    if (!c.upright) continue;
    for (double x1 : sides) {
      for (double y1 : sides) {
        // The second corner may equal the first or lie on either side of it, so empty and reversed
        // rectangles are covered too.
        for (double x2 : {x1, 0.0, -0.0, 7.25, -inf}) {
          for (double y2 : {y1, 0.0, -0.0, -2.0, nan}) {
            const Rect r(x1, y1, x2, y2);
            Rect two(-1, -2, -3, -4);
            const bool mapped = TransformUprightRect(m, r, two);
            // Only the rectangle's sides decide whether the shortcut applies; an infinite or NaN
            // matrix entry does not make it refuse.
            const bool finite = std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
            ASSERT_EQ(mapped, finite) << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2;
            if (!mapped) continue;
            const Rect four = TransformRect(m, r);
            const double got[4] = {two.x1, two.y1, two.x2, two.y2};
            const double want[4] = {four.x1, four.y1, four.x2, four.y2};
            // Bytes are compared because == would take 0 and -0 as equal and would fail on a NaN
            // that both ways produce.
            ASSERT_EQ(std::memcmp(got, want, sizeof got), 0)
                << "matrix " << c.m[0] << ' ' << c.m[3] << ' ' << c.m[4] << ' ' << c.m[5] << ", rect " << x1 << ' '
                << y1 << ' ' << x2 << ' ' << y2 << ": " << got[0] << ' ' << got[1] << ' ' << got[2] << ' ' << got[3]
                << " for " << want[0] << ' ' << want[1] << ' ' << want[2] << ' ' << want[3];
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
