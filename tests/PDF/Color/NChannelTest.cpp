/*
 * Builds a six-channel colour space from ink names and checks it from three sides: the array and
 * attributes behind it, its conversion of a tint to CMYK, and its tint function evaluated
 * directly. The page's resources already hold a Separation for one of the names, so reuse can be
 * checked as well.
 */
#include "PDF/Color/NChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "PDF/ContentTestKit.h"
#include "PDF/Function/Function.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Color {
namespace {

TEST(NChannelTest, ProcessChannelsMixIntoCmykAndSpotsBecomeColorants) {
  testing::PdfBuilder b;
  b.SetPage("/Resources << /ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK 5 0 R] >> >>");
  // Full tint gives magenta 1. The object number, 5, is how the reuse check below recognises this
  // function.
  b.Set(5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>");
  testing::OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  // The empty name at index 5 comes out as the colorant Color5.
  const std::vector<std::string> names = {"Cyan", "Magenta", "Yellow", "Black", "Spot", ""};
  ColorSpace cs = CreateNChannelColorSpace(doc, names, nullptr);
  ASSERT_FALSE(cs.IsNull());
  EXPECT_EQ(cs.GetType(), ColorSpace::kDeviceN);
  EXPECT_EQ(cs.GetComponentNum(), 6);
  SDF::Obj* array = cs.GetSDFObj();
  ASSERT_NE(array, nullptr);
  // In a DeviceN array the tint function is item 3 and the attributes dictionary item 4.
  SDF::Obj* attributes = array->GetAt(4);
  EXPECT_STREQ(attributes->FindObj("Subtype")->GetName(), "NChannel");
  SDF::Obj* colorants = attributes->FindObj("Colorants");
  ASSERT_NE(colorants->FindObj("Spot"), nullptr);
  ASSERT_NE(colorants->FindObj("Color5"), nullptr);
  EXPECT_EQ(colorants->FindObj("Cyan"), nullptr);
  // The document's own Spot separation is reused.
  EXPECT_EQ(colorants->FindObj("Spot")->GetAt(3)->GetObjNum(), 5u);
  EXPECT_EQ(attributes->FindObj("Process")->FindObj("Components")->Size(), 4);

  ColorPoint tint;
  tint.SetNumComps(6);
  // Spot inks off: only the process channels show.
  const double values[6] = {0.2, 0.4, 0, 0.5, 0, 0};
  for (int i = 0; i < 6; ++i) tint[i] = values[i];
  ColorPoint cmyk;
  cs.Convert2CMYK(tint, cmyk);
  EXPECT_NEAR(cmyk[0], 0.2, 1e-6);
  EXPECT_NEAR(cmyk[1], 0.4, 1e-6);
  EXPECT_NEAR(cmyk[2], 0, 1e-6);
  EXPECT_NEAR(cmyk[3], 0.5, 1e-6);

  // The alternate's function mixes the process channels and clips to 0..1;
  // the spot channels add nothing without a Lab colour.
  Function tint_transform(array->GetAt(3));
  // Both spot channels are full here, yet magenta must stay 0.9: adding the Spot function's own
  // magenta of 1 would clip it to 1.
  const double in[6] = {0.2, 0.9, 0.3, 0.5, 1, 1};
  // Starts outside 0..1, so an output that Eval left unwritten would fail.
  double out[4] = {-1, -1, -1, -1};
  tint_transform.Eval(in, out);
  EXPECT_NEAR(out[0], 0.2, 1e-6);
  EXPECT_NEAR(out[1], 0.9, 1e-6);
  EXPECT_NEAR(out[2], 0.3, 1e-6);
  EXPECT_NEAR(out[3], 0.5, 1e-6);
}

}  // namespace
}  // namespace Color
}  // namespace PDF
}  // namespace kyv
