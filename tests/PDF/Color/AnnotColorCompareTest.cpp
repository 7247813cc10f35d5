#include "PDF/Color/AnnotColorCompare.h"

#include <gtest/gtest.h>

#include <memory>

#include "Common/ColorPoint.h"
#include "PDF/ColorSpace.h"
#include "PDF/ContentTestKit.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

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
  EXPECT_TRUE(ColorArraysEqual(o.Get(6), o.Get(7)));
  EXPECT_FALSE(ColorArraysEqual(o.Get(8), o.Get(9)));
  EXPECT_FALSE(ColorArraysEqual(o.Get(4), o.Get(7)));
}

TEST(AnnotColorCompareTest, AppearanceCharacteristics) {
  Objects o;
  EXPECT_TRUE(AppearanceCharacteristicsEqual(o.Get(10), o.Get(11)));
  EXPECT_FALSE(AppearanceCharacteristicsEqual(o.Get(12), o.Get(11)));
  EXPECT_FALSE(AppearanceCharacteristicsEqual(o.Get(11), o.Get(13)));
  EXPECT_TRUE(AppearanceCharacteristicsEqual(nullptr, o.Get(13)));
}

TEST(AnnotColorCompareTest, HexTextTruncatesChannels) {
  EXPECT_EQ(ColorToHex(ColorPoint(1, 0.5, 0), ColorSpace::CreateDeviceRGB()), "#FF7F00");
  const double red[3] = {1, 0, 0};
  EXPECT_TRUE(SameRGB(ColorSpace::CreateDeviceRGB(), ColorPoint(1, 0.004, 0), red));
  EXPECT_FALSE(SameRGB(ColorSpace::CreateDeviceGray(), ColorPoint(1), red));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
