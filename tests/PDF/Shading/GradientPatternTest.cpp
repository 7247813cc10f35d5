/*
 * Checks that a gradient description becomes a PDF shading pattern with the right geometry and
 * stitched colour functions, and that a tiling pattern's matrix follows a brush origin. Each test
 * builds its own small document, since the calls work on objects inside one. Results are read back
 * from the dictionaries, not from pixels, so the key layout itself is under test.
 */
#include "PDF/Shading/GradientPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "PDF/ContentTestKit.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// A null array gives an empty list, so an absent entry shows as a failed comparison.
std::vector<double> Numbers(SDF::Obj* array) {
  std::vector<double> out;
  for (int i = 0; array && i < array->Size(); ++i) out.push_back(array->GetAt(i)->GetNumber());
  return out;
}

struct Doc {
  Doc() {
    PdfBuilder b;
    b.SetPage("");
    b.Set(4, "<< /PatternType 1 /BBox [0 0 30 20] /Matrix [2 0 0 2 5 5] >>");
    b.Set(5, "<< /PatternType 1 /BBox [0 0 0.5 20] >>");
    pdf = std::make_unique<OpenedPdf>(b);
  }
  SDF::SDFDoc* Get() { return pdf->m_doc->GetSDFDoc(); }
  std::unique_ptr<OpenedPdf> pdf;
};

TEST(GradientPatternTest, StopsBecomeAStitchingFunction) {
  Doc doc;
  FlowGradient g;
  g.kind = 1;
  // Forty of these make one unit, and y counts downwards: 40 and 80 from (100, 700) give (101,
  // 698). The last two are offsets from that point, so 400 and 0 end the axis at (111, 698).
  g.v[0] = 40;
  g.v[1] = 80;
  g.v[2] = 400;
  g.v[3] = 0;
  g.stops = {{0.2, 0xFFFF8000}, {0.5, 0x33000000}, {0.9, 0xFF0000FF}};
  PatternColor colour = WriteGradientPattern(doc.Get(), 100, 700, g, false);
  SDF::Obj* pattern = colour.GetSDFObj();
  ASSERT_NE(pattern, nullptr);
  SDF::Obj* shading = pattern->FindObj("Shading");
  EXPECT_EQ(shading->FindObj("ShadingType")->GetNumber(), 2);
  EXPECT_EQ(Numbers(shading->FindObj("Coords")), (std::vector<double>{101, 698, 111, 698}));
  SDF::Obj* function = shading->FindObj("Function");
  // Three stops cut the range into four pieces, one before the first stop and one after the last.
  // Piece 1 therefore starts at the first stop's colour, where 0x80 / 255 = 0.50196.
  EXPECT_EQ(Numbers(function->FindObj("Bounds")), (std::vector<double>{0.2, 0.5, 0.9}));
  EXPECT_EQ(function->FindObj("Functions")->Size(), 4);
  EXPECT_EQ(Numbers(function->FindObj("Encode")), (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 1}));
  const std::vector<double> c0 = Numbers(function->FindObj("Functions")->GetAt(1)->FindObj("C0"));
  ASSERT_EQ(c0.size(), 3u);
  EXPECT_EQ(c0[0], 1);
  EXPECT_NEAR(c0[1], 0.50196, 1e-5);
  EXPECT_EQ(c0[2], 0);

  PatternColor alpha = WriteGradientPattern(doc.Get(), 100, 700, g, true);
  SDF::Obj* af = alpha.GetSDFObj()->FindObj("Shading")->FindObj("Function");
  // Piece 2 starts at the stop with alpha 0x33: 51 / 255 = 0.2, written to all three components as
  // a grey.
  EXPECT_EQ(Numbers(af->FindObj("Functions")->GetAt(2)->FindObj("C0")),
            (std::vector<double>{0.2, 0.2, 0.2}));
}

TEST(GradientPatternTest, FewStopsAndRadialGradients) {
  Doc doc;
  FlowGradient g;
  g.kind = 0;
  g.v[0] = 40;
  g.v[1] = 40;
  g.v[2] = 3;
  g.v[3] = 400;
  g.stops = {{0.5, 0xFF00FF00}};
  // The third value, a radius of 3, is taken unscaled, while the outer radius is 400 / 40 = 10.
  SDF::Obj* shading = WriteGradientPattern(doc.Get(), 10, 10, g, false).GetSDFObj()->FindObj("Shading");
  EXPECT_EQ(shading->FindObj("ShadingType")->GetNumber(), 3);
  EXPECT_EQ(Numbers(shading->FindObj("Coords")), (std::vector<double>{11, 9, 3, 11, 9, 10}));
  SDF::Obj* functions = shading->FindObj("Function")->FindObj("Functions");
  for (int i = 0; i < functions->Size(); ++i) {
    EXPECT_EQ(Numbers(functions->GetAt(i)->FindObj("C0")), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(Numbers(functions->GetAt(i)->FindObj("C1")), (std::vector<double>{0, 1, 0}));
  }
  g.stops.clear();
  EXPECT_NE(WriteGradientPattern(doc.Get(), 0, 0, g, false).GetSDFObj(), nullptr);
}

TEST(GradientPatternTest, BrushOriginsWrapIntoTheTile) {
  Doc doc;
  SDF::Obj* pattern = doc.Get()->GetObj(4);
  // The origin wraps into the 30 x 20 box before scaling: 65 becomes 5, then 10; -5 becomes 15,
  // then 30. The old translation 5 5 is replaced.
  EXPECT_TRUE(AdjustBrushOrigin(pattern, 65, -5, 2));
  EXPECT_EQ(Numbers(pattern->FindObj("Matrix")), (std::vector<double>{2, 0, 0, 2, 10, 30}));
  // A tile that truncates to 0 leaves the matrix alone.
  SDF::Obj* thin = doc.Get()->GetObj(5);
  EXPECT_TRUE(AdjustBrushOrigin(thin, 7, 7, 1));
  EXPECT_EQ(thin->FindObj("Matrix"), nullptr);
  EXPECT_FALSE(AdjustBrushOrigin(nullptr, 1, 1, 1));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
