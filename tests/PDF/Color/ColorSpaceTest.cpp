/*
 * Checks how PDF colour spaces are built from objects and how they convert to gray, RGB and CMYK,
 * one point at a time and in rows of bytes. Most tests write a few PDF objects as text, open them
 * as a document, build a ColorSpace from an object number and compare results through the Convert
 * and ConvertBytes helpers. The colour-management mode is shared by the whole process, so a test
 * whose numbers depend on it holds a ColorModeGuard while it converts. With the mode off, results
 * follow fixed formulas and alternates; with Little CMS on, they come from profiles and are
 * checked with wider tolerances.
 */
#include "PDF/ColorSpace.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorModeGuard.h"
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/DeviceN.h"
#include "PDF/Color/ICC.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/ComplianceErrorSet.h"
#include "SDF/Name.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::ColorModeGuard;
using kyv::testing::ObjectTextDoc;
using kyv::testing::ObjText;
using kyv::testing::Stream;

enum Target { kGray, kRGB, kCMYK };

// Runs the point form of a conversion and returns just the target's components. The output starts
// at -1, outside the range of the colours expected here, so a component the conversion fails to
// write shows up as a mismatch.
std::vector<double> Convert(const ColorSpace& cs, std::vector<double> in, Target target) {
  ColorPoint point;
  point.SetNumComps(int(in.size()));
  for (size_t i = 0; i < in.size(); ++i) point.Set(int(i), in[i]);
  ColorPoint out(-1, -1, -1, -1);
  switch (target) {
    case kGray:
      cs.Convert2Gray(point, out);
      return {out.Get(0)};
    case kRGB:
      cs.Convert2RGB(point, out);
      return {out.Get(0), out.Get(1), out.Get(2)};
    default:
      cs.Convert2CMYK(point, out);
      return {out.Get(0), out.Get(1), out.Get(2), out.Get(3)};
  }
}

// Runs the row form of a conversion. The length passed is in bytes, not pixels, and the pixel
// count is rounded down. Four extra bytes of 0xEE follow the expected output and are returned too,
// so comparing the whole vector also shows that nothing was written past the end. Three CMYK bytes
// make 0 pixels, and just the four marker bytes come back.
std::vector<int> ConvertBytes(const ColorSpace& cs, std::vector<int> in, Target target) {
  std::vector<Byte> src(in.begin(), in.end());
  const size_t pixels = src.size() / size_t(cs.GetComponentNum());
  const size_t n = target == kGray ? 1 : (target == kRGB ? 3 : 4);
  std::vector<Byte> dst(pixels * n + 4, 0xEE);
  if (target == kGray) cs.Convert2Gray(src.data(), src.size(), dst.data());
  if (target == kRGB) cs.Convert2RGB(src.data(), src.size(), dst.data());
  if (target == kCMYK) cs.Convert2CMYK(src.data(), src.size(), dst.data());
  return std::vector<int>(dst.begin(), dst.end());
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                const std::string& what) {
  // A size mismatch leaves this helper before the loop could index past the end of the shorter
  // vector; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " #" << i;
}

// Builds a colour space from object 1 and returns the exception's message, or an empty string when
// building succeeds. The document lives just for this call, so the space is dropped with it.
std::string ErrorOf(const std::vector<ObjText>& objects) {
  ObjectTextDoc doc(objects);
  try {
    ColorSpace cs(doc.Get(1));
    return "";
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
}

TEST(ColorSpaceTest, DeviceConversionsWithoutColourManagement) {
  ColorModeGuard off(kColorManagementOff);
  struct Case {
    ColorSpace cs;
    std::vector<double> in;
    Target target;
    std::vector<double> out;
  };
  const ColorSpace gray = ColorSpace::CreateDeviceGray();
  const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  // RGB to CMYK takes black as the smallest complement and subtracts it from the others: 0.2 gray
  // has complements of 0.8, so K is 0.8 and C, M and Y are 0. CMYK to RGB blends between fixed ink
  // colours: half cyan gives green (1 + 0.6784) / 2 = 0.8392. Gray weighs red, green and blue by
  // 0.299, 0.587 and 0.114, which add up to 1.
  const Case cases[] = {
      {rgb, {1, 0, 0}, kCMYK, {0, 1, 1, 0}},
      {rgb, {0.2, 0.2, 0.2}, kCMYK, {0, 0, 0, 0.8}},
      {gray, {0.25}, kCMYK, {0, 0, 0, 0.75}},
      {gray, {0.25}, kRGB, {0.25, 0.25, 0.25}},
      {cmyk, {0, 0, 0, 0}, kRGB, {1, 1, 1}},
      {cmyk, {0, 0, 0, 1}, kRGB, {0.1373, 0.1216, 0.1255}},
      {cmyk, {1, 0, 0, 0}, kRGB, {0, 0.6784, 0.9373}},
      {cmyk, {0.5, 0, 0, 0}, kRGB, {0.5, 0.8392, 0.96865}},
      {cmyk, {0, 0, 0, 1}, kGray, {0}},
      {cmyk, {1, 1, 1, 0}, kGray, {0}},
      {cmyk, {0, 0, 0, 0.25}, kGray, {0.75}},
      {rgb, {1, 1, 1}, kGray, {1}},
      {rgb, {1, 0, 0}, kGray, {0.299}},
      {rgb, {0, 1, 0}, kGray, {0.587}},
      {rgb, {0, 0, 1}, kGray, {0.114}},
      // Outside 0..1 the gray is not clamped.
      {rgb, {2, 2, 2}, kGray, {2}},
      {gray, {0.4}, kGray, {0.4}},
  };
  for (const Case& c : cases) {
    ExpectNear(Convert(c.cs, c.in, c.target), c.out, 1e-9, "case");
  }
}

TEST(ColorSpaceTest, DeviceByteRowsWithoutColourManagement) {
  ColorModeGuard off(kColorManagementOff);
  const ColorSpace gray = ColorSpace::CreateDeviceGray();
  const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  // The byte rows follow the same formulas as the points: gray 200 becomes black 255 - 200 = 55,
  // and gray 0 becomes full black.
  EXPECT_EQ(ConvertBytes(gray, {0, 200}, kCMYK), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 55, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ConvertBytes(gray, {7}, kRGB), (std::vector<int>{7, 7, 7, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ConvertBytes(rgb, {255, 0, 0, 51, 51, 51}, kCMYK),
            (std::vector<int>{0, 255, 255, 0, 0, 0, 0, 204, 0xEE, 0xEE, 0xEE, 0xEE}));
  // 0.299 * 255 is 76.245, which gives 76. The same value stands for the gray of pure red in later
  // tests.
  EXPECT_EQ(ConvertBytes(rgb, {255, 0, 0}, kGray)[0], 76);
  // Two equal pixels: one conversion, the same bytes twice.
  const std::vector<int> two = ConvertBytes(cmyk, {0, 0, 0, 255, 0, 0, 0, 255}, kRGB);
  EXPECT_EQ((std::vector<int>(two.begin(), two.begin() + 6)), (std::vector<int>{35, 31, 32, 35, 31, 32}));
}

TEST(ColorSpaceTest, CMYKRowCountsWholePixelsOnly) {
  ColorModeGuard off(kColorManagementOff);
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  // Three bytes are less than a pixel: nothing is written; seven bytes are
  // one pixel, and the partial second one is never read.
  EXPECT_EQ(ConvertBytes(cmyk, {0, 0, 0}, kRGB), (std::vector<int>{0xEE, 0xEE, 0xEE, 0xEE}));
  std::vector<Byte> src = {0, 0, 0, 0, 9, 9, 9};
  // The buffer has room for two pixels and more, so a second pixel made from the three leftover
  // bytes would show among the markers.
  std::vector<Byte> dst(8, 0xEE);
  cmyk.Convert2RGB(src.data(), src.size(), dst.data());
  EXPECT_EQ(dst, (std::vector<Byte>{255, 255, 255, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(ColorSpaceTest, FamiliesFromNamesArraysAndStreams) {
  struct Case {
    std::vector<ObjText> objects;
    ColorSpace::Type type;
    int components;
  };
  // Object 1 is the space under test and the others are what it refers to. The component count
  // comes from a different place in each family: an Indexed space has 1 whatever its base, a
  // Pattern reports its underlying space's 3, ICCBased takes /N, and DeviceN counts its colorant
  // names.
  const Case cases[] = {
      {{"/G"}, ColorSpace::kDeviceGray, 1},
      {{"/RGB"}, ColorSpace::kDeviceRGB, 3},
      {{"/CMYK"}, ColorSpace::kDeviceCMYK, 4},
      {{"[/DeviceRGB]"}, ColorSpace::kDeviceRGB, 3},
      {{"[/I /DeviceRGB 1 <FF000000FF00>]"}, ColorSpace::kIndexed, 1},
      {{"[/Pattern /DeviceRGB]"}, ColorSpace::kPattern, 3},
      {{"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"}, ColorSpace::kCalGray, 1},
      {{"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"}, ColorSpace::kCalRGB, 3},
      {{"[/Lab << /WhitePoint [0.9505 1 1.089] >>]"}, ColorSpace::kLab, 3},
      {{Stream("<< /N 3 >>", "x")}, ColorSpace::kICCBased, 3},
      {{"[/ICCBased 2 0 R]", Stream("<< /N 4 >>", "x")}, ColorSpace::kICCBased, 4},
      {{"[/Separation /Spot /DeviceCMYK 2 0 R]", "<< /FunctionType 2 /Domain [0 1] /C1 [1 0 0 0] /N 1 >>"},
       ColorSpace::kSeparation, 1},
      {{"[/DeviceN [/A /B] /DeviceGray 2 0 R]", Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add }")},
       ColorSpace::kDeviceN, 2},
  };
  for (const Case& c : cases) {
    ObjectTextDoc doc(c.objects);
    ColorSpace cs(doc.Get(1));
    EXPECT_EQ(cs.GetType(), c.type) << c.objects[0].text;
    EXPECT_EQ(cs.GetComponentNum(), c.components) << c.objects[0].text;
    // Classifying the object without building a space must give the same family as the built one.
    EXPECT_EQ(Color::ClassifyColorSpace(doc.Get(1)), c.type) << c.objects[0].text;
  }
  // Names are matched with case, so /devicergb is unknown. An unknown family inside an array gives
  // the same message.
  EXPECT_EQ(ErrorOf({"/devicergb"}), "Unknown color space.");
  EXPECT_EQ(ErrorOf({"[/Foo]"}), "Unknown color space.");
  EXPECT_EQ(ErrorOf({"[/CalGray << /Gamma 2 >>]"}), "The dictionary does not contain required key: WhitePoint");
}

TEST(ColorSpaceTest, OneImplementationPerObjectPerDocument) {
  ObjectTextDoc doc({"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "[/Indexed 1 0 R 0 <000000>]"});
  ColorSpace direct(doc.Get(1));
  ColorSpace through_ref(doc.Ref(1));
  // The comparison is by pointer: reaching the object directly, through a reference or as another
  // space's base must yield one shared implementation, so tables and transforms made lazily are
  // made once per object.
  EXPECT_EQ(direct.GetImpl(), through_ref.GetImpl());
  ColorSpace indexed(doc.Get(2));
  EXPECT_EQ(indexed.GetBaseColorSpace().GetImpl(), direct.GetImpl());
  // A function cached under the object first makes the colour space corrupt.
  ObjectTextDoc mixed({"<< /FunctionType 2 /Domain [0 1] /N 1 /WhitePoint [1 1 1] >>"});
  // The function has to be built first, because it is its cached entry that the colour space then
  // finds under the same object.
  Function f(mixed.Get(1));
  try {
    ColorSpace cs(mixed.Get(1));
    ADD_FAILURE();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Corrupt CS");
  }
}

TEST(ColorSpaceTest, NullHandleAndOperationsAFamilyDoesNotAnswer) {
  // The cast chooses the constructor that takes an object. Building from null does not throw; the
  // handle stays empty, and asking for its type is what throws.
  ColorSpace none(static_cast<SDF::Obj*>(nullptr));
  EXPECT_EQ(none.GetSDFObj(), nullptr);
  try {
    none.GetType();
    ADD_FAILURE();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "NULL ColorSpace");
  }
  const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
  try {
    rgb.GetHighVal();
    ADD_FAILURE();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "GetHighVal() can't be applied to this type of color space.");
  }
  // Unlike GetHighVal, these getters answer with an empty handle or a null pointer when the family
  // has no base, alternate or channel map, so callers have to test the result.
  EXPECT_EQ(rgb.GetBaseColorSpace().GetImpl(), nullptr);
  EXPECT_EQ(rgb.GetAlternateColorSpace().GetImpl(), nullptr);
  EXPECT_EQ(rgb.GetCmykChannelMap(), nullptr);
  EXPECT_STREQ(rgb.GetSDFObj()->GetName(), "DeviceRGB");
  // A pattern's colours are patterns: nothing is written.
  ColorPoint out(0.5, 0.5, 0.5, 0.5);
  ColorSpace::CreatePattern().Convert2RGB(ColorPoint(1, 1, 1, 1), out);
  EXPECT_EQ(out, ColorPoint(0.5, 0.5, 0.5, 0.5));
}

TEST(ColorSpaceTest, CalibratedAndLabWithoutColourManagement) {
  ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]",
                     "[/CalGray << /WhitePoint [0.9642 1 0.8249] /Gamma 2 >>]",
                     "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1 1 1] >>]",
                     "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]",
                     "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -50 50] >>]"});
  ColorSpace cal_gray(doc.Get(1));
  ExpectNear(Convert(cal_gray, {1}, kRGB), {1, 1, 1}, 1e-6, "A = 1");
  ExpectNear(Convert(cal_gray, {0}, kRGB), {0, 0, 0}, 1e-9, "A = 0");
  // With no gamma given, 0.25 comes out as 0.5, its square root. In the next space /Gamma 2 first
  // squares 0.5 to 0.25, and the same step brings it back to 0.5.
  ExpectNear(Convert(cal_gray, {0.25}, kRGB), {0.5, 0.5, 0.5}, 1e-6, "A = 0.25");
  ColorSpace gamma2(doc.Get(2));
  ExpectNear(Convert(gamma2, {0.5}, kRGB), {0.5, 0.5, 0.5}, 1e-6, "gamma 2");
  ColorSpace cal_rgb(doc.Get(3));
  // Gray is weighed directly from the calibrated components, so red gives exactly 0.299. CMYK, in
  // contrast, is derived from the converted RGB by the complement formula, which the next lines
  // rebuild by hand.
  ExpectNear(Convert(cal_rgb, {1, 0, 0}, kGray), {0.299}, 1e-12, "CalRGB gray");
  const std::vector<double> red = Convert(cal_rgb, {1, 0, 0}, kRGB);
  const std::vector<double> red_cmyk = Convert(cal_rgb, {1, 0, 0}, kCMYK);
  const double k = std::min({1 - red[0], 1 - red[1], 1 - red[2]});
  ExpectNear(red_cmyk, {1 - red[0] - k, 1 - red[1] - k, 1 - red[2] - k, k}, 1e-12, "CalRGB CMYK");
  ColorSpace lab(doc.Get(4));
  ExpectNear(Convert(lab, {100, 0, 0}, kRGB), {1, 1, 1}, 1e-3, "Lab white");
  std::vector<double> low, range;
  // The second vector holds the width of each range, not its upper end: a and b start at -100 and
  // span 200, so they end at 100. These are the values when the dictionary has no /Range.
  lab.InitComponentRanges(low, range);
  EXPECT_EQ(low, (std::vector<double>{0, -100, -100}));
  EXPECT_EQ(range, (std::vector<double>{100, 200, 200}));
  ColorSpace narrow(doc.Get(5));
  // The /Range of -50 to 50 cuts an a of 80 down to 50 before converting, so both points give the
  // same colour.
  ExpectNear(Convert(narrow, {50, 80, 0}, kRGB), Convert(narrow, {50, 50, 0}, kRGB), 1e-12, "a clamped");
}

TEST(ColorSpaceTest, IndexedTablesAndFaults) {
  ColorModeGuard off(kColorManagementOff);
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"[/Indexed /DeviceGray 255 <00>]", ""},
      {"[/Indexed /DeviceGray 256 <00>]", "Indexed hival can be no greater than 255"},
      // A negative high value throws as one above 255 does.
      {"[/Indexed /DeviceGray -1 <00>]", "Indexed hival can be no greater than 255"},
      {"[/Indexed /DeviceRGB 1 <FF00000000>]", ""},
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", ""},
      {"[/Indexed /DeviceRGB 1 /Foo]", "Lookup table string too short for Indexed ColorSpace"},
  };
  // A lookup string may be shorter than the table needs: <00> for 256 entries builds without an
  // error. A lookup that is a name rather than a string or stream gives the "too short" message.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf({ObjText(c.text)}), c.error) << c.text;

  // A lookup shorter than the table keeps zeros where it ends.
  ObjectTextDoc doc({"[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFF>]",
                     "[/Indexed /DeviceRGB 1 3 0 R]", Stream("<< >>", std::string("\xff\x80\x00", 3))});
  // A high value of 3 over RGB needs 4 * 3 = 12 bytes and the string has 11. Entry 3 is therefore
  // FF FF followed by a kept zero, which is yellow.
  ColorSpace indexed(doc.Get(1));
  EXPECT_EQ(indexed.GetHighVal(), 3);
  EXPECT_EQ(indexed.GetBaseCompNum(), 3);
  ExpectNear(Convert(indexed, {1.4}, kRGB), {0, 1, 0}, 1e-12, "1.4 is index 1");
  ExpectNear(Convert(indexed, {1.6}, kRGB), {0, 0, 1}, 1e-12, "1.6 is index 2");
  ExpectNear(Convert(indexed, {3}, kRGB), {1, 1, 0}, 1e-12, "padded entry");
  ExpectNear(Convert(indexed, {9}, kRGB), {0, 0, 0}, 1e-12, "above hival");
  // An index above the high value depends on the form used: the point form above gives black for
  // 9, while the row form gives 255 0 0 here, the same as the pixel for index 0.
  EXPECT_EQ(ConvertBytes(indexed, {0, 9}, kRGB), (std::vector<int>{255, 0, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ConvertBytes(indexed, {0, 1}, kGray)[0], 76);
  EXPECT_EQ(ConvertBytes(indexed, {2}, kCMYK), (std::vector<int>{255, 255, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  // The stream has 3 of the 6 bytes needed. Entry 0 reads FF 80 00 and entry 1 stays all zero, so
  // it is black.
  ColorSpace from_stream(doc.Get(2));
  ExpectNear(Convert(from_stream, {0}, kRGB), {1, 128 / 255.0, 0}, 1e-12, "stream lookup");
  ExpectNear(Convert(from_stream, {1}, kRGB), {0, 0, 0}, 1e-12, "short stream");
}

TEST(ColorSpaceTest, ReplacingABaseOrAlternateChangesTheRows) {
  ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({"[/Indexed /DeviceRGB 0 <FF0000>]", "[/Separation /S /DeviceRGB 3 0 R]",
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>",
                     "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1 1 1] >>]"});
  ColorSpace indexed(doc.Get(1));
  ColorSpace separation(doc.Get(2));
  // These conversions must run before the replacement. They make the spaces produce a CMYK row
  // through DeviceRGB first, so anything kept from that has to be dropped for the later rows to
  // come out right.
  EXPECT_EQ(ConvertBytes(indexed, {0}, kCMYK)[1], 255);
  EXPECT_EQ(ConvertBytes(separation, {255}, kCMYK)[1], 255);
  ColorSpace replacement(doc.Get(4));
  // Replacement works on the inner space: the Indexed space's base and the Separation's alternate
  // are swapped because their type is DeviceRGB. The outer handles stay valid and are used again
  // below.
  ColorSpace::ReplaceColorSpaceOfType(indexed, replacement, ColorSpace::kDeviceRGB);
  ColorSpace::ReplaceColorSpaceOfType(separation, replacement, ColorSpace::kDeviceRGB);
  EXPECT_EQ(indexed.GetBaseColorSpace().GetType(), ColorSpace::kCalRGB);
  EXPECT_EQ(separation.GetAlternateColorSpace().GetType(), ColorSpace::kCalRGB);
  const std::vector<double> want = Convert(replacement, {1, 0, 0}, kCMYK);
  const std::vector<int> rows[] = {ConvertBytes(indexed, {0}, kCMYK), ConvertBytes(separation, {255}, kCMYK)};
  for (const std::vector<int>& row : rows) {
    // Both inputs stand for red in the inner space, palette entry FF0000 and full tint, so both
    // rows must match the replacement's own red, within one byte step of rounding.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(row[i], want[i] * 255, 1) << i;
  }
}

TEST(ColorSpaceTest, SeparationThroughItsAlternate) {
  ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({"[/Separation /All /DeviceCMYK 4 0 R]", "[/Separation /Magenta /DeviceCMYK 4 0 R]",
                     "[/Separation /Spot /DeviceRGB 5 0 R]",
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>",
                     "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>"});
  ColorSpace all(doc.Get(1));
  EXPECT_TRUE(all.IsAll());
  // For the colorant All the tint function is bypassed: the tint goes to all four inks and is
  // taken from 1 for gray and RGB. Object 4 would have given magenta alone.
  ExpectNear(Convert(all, {0.25}, kGray), {0.75}, 1e-12, "All gray");
  ExpectNear(Convert(all, {0.25}, kRGB), {0.75, 0.75, 0.75}, 1e-12, "All RGB");
  ExpectNear(Convert(all, {0.25}, kCMYK), {0.25, 0.25, 0.25, 0.25}, 1e-12, "All CMYK");
  ColorSpace magenta(doc.Get(2));
  ASSERT_NE(magenta.GetChannelCmykMap(), nullptr);
  // The two maps count differently. The channel map holds the CMYK index, here 1 for magenta. The
  // CMYK map holds the channel number plus one, so that 0 can mean no channel; channel 0 is stored
  // as 1.
  EXPECT_EQ(magenta.GetChannelCmykMap()[0], 1);
  EXPECT_EQ(magenta.GetCmykChannelMap()[1], 1);
  ExpectNear(Convert(magenta, {1}, kRGB), {0.9255, 0, 0.549}, 1e-9, "Magenta");
  ColorSpace spot(doc.Get(3));
  EXPECT_EQ(spot.GetChannelCmykMap(), nullptr);
  EXPECT_EQ(spot.GetTintFunction().GetType(), 2);
  // The type 2 function with /N 1 blends linearly from /C0 to /C1: at 0.5, green goes from 1 to 0
  // and stops at 0.5. In the byte row below, tint 255 is red and tint 0 is white.
  ExpectNear(Convert(spot, {0.5}, kRGB), {1, 0.5, 0.5}, 1e-12, "spot");
  EXPECT_EQ(ConvertBytes(spot, {255, 0}, kRGB), (std::vector<int>{255, 0, 0, 255, 255, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ConvertBytes(spot, {255}, kGray)[0], 76);
}

TEST(ColorSpaceTest, DeviceNChannelsColorantsAndMixing) {
  ColorModeGuard off(kColorManagementOff);
  const std::string tint = "<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>";
  std::string names33;
  for (int i = 0; i < 33; ++i) names33 += "/C" + std::to_string(i) + " ";
  // A space with 33 colorant names is refused while it is being built.
  EXPECT_EQ(ErrorOf({"[/DeviceN [" + names33 + "] /DeviceGray 2 0 R]", "/Identity"}),
            "Corrupt DeviceN ColorSpace - too many channels");

  ObjectTextDoc doc({"[/DeviceN [/Spot /Black /Cyan] /DeviceCMYK 5 0 R]",
                     "[/DeviceN [/None /None] /DeviceCMYK 5 0 R]",
                     "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 5 0 R << /Colorants << >> >>]",
                     "[/DeviceN [/Cyan /Spot1] /DeviceCMYK 5 0 R]",
                     Stream(tint, "{ pop pop pop 0 0 0 1 }"),
                     "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 5 0 R << /Colorants << >> /MixingHints << /Solidities << /Cyan 1 >> >> >>]"});
  ColorSpace three(doc.Get(1));
  ASSERT_NE(three.GetChannelCmykMap(), nullptr);
  // Spot has no process ink and gets -1, Black is index 3 and Cyan index 0. Seen from CMYK, cyan
  // is channel 2, stored as 3, and black is channel 1, stored as 2; magenta and yellow have no
  // channel and hold 0.
  EXPECT_EQ((std::vector<int>(three.GetChannelCmykMap(), three.GetChannelCmykMap() + 3)), (std::vector<int>{-1, 3, 0}));
  EXPECT_EQ((std::vector<int>(three.GetCmykChannelMap(), three.GetCmykChannelMap() + 4)), (std::vector<int>{3, 0, 0, 2}));
  // Without colorants the tint transform and the alternate convert.
  ExpectNear(Convert(three, {0.3, 0.2, 0.1}, kRGB), {0.1373, 0.1216, 0.1255}, 1e-9, "tint transform");
  // The tint program ignores its inputs and returns full black, so both pixels become 35 31 32,
  // the byte form of the device formula's black.
  EXPECT_EQ(ConvertBytes(three, {1, 2, 3, 1, 2, 3}, kRGB),
            (std::vector<int>{35, 31, 32, 35, 31, 32, 0xEE, 0xEE, 0xEE, 0xEE}));
  ColorSpace none(doc.Get(2));
  // The answer is true for a space whose colorants are all named None, and false for one without
  // such names.
  EXPECT_TRUE(none.IsNone());
  EXPECT_FALSE(three.IsNone());

  ColorSpace process(doc.Get(3));
  // The colorant list is not reached through the ColorSpace handle here, so the test goes to the
  // implementation behind it.
  auto* impl = dynamic_cast<Color::DeviceN*>(process.GetImpl());
  ASSERT_NE(impl, nullptr);
  // The /Colorants dictionary is present but empty. Cyan and Magenta still get entries, each with
  // full ink in its own CMYK position. Object 4 has no such dictionary, and its list stays empty.
  ASSERT_EQ(impl->GetColorants().size(), 2u);
  EXPECT_EQ(impl->GetColorants()[0].cmyk, ColorPoint(1, 0, 0, 0));
  EXPECT_EQ(impl->GetColorants()[1].cmyk, ColorPoint(0, 1, 0, 0));
  // Tints 1 and 1 mix as the product of the two device conversions.
  ExpectNear(Convert(process, {1, 1}, kRGB), {0 * 0.9255, 0.6784 * 0, 0.9373 * 0.549}, 1e-9, "mix");
  // In CMYK the tints simply land in their own inks, 1 in cyan and 0.5 in magenta, without going
  // through the tint program, which would have given black.
  ExpectNear(Convert(process, {1, 0.5}, kCMYK), {1, 0.5, 0, 0}, 1e-12, "mix CMYK");
  ColorSpace spot(doc.Get(4));
  EXPECT_TRUE(dynamic_cast<Color::DeviceN*>(spot.GetImpl())->GetColorants().empty());
  // This space differs from object 3 in giving Cyan a solidity of 1. A cyan tint of 0.2 then
  // already brings gray and all three RGB channels to 0.
  ColorSpace solid(doc.Get(6));
  ExpectNear(Convert(solid, {0.2, 0}, kGray), {0}, 1e-12, "solidity 1");
  ExpectNear(Convert(solid, {0.2, 0}, kRGB), {0, 0, 0}, 1e-12, "solidity 1");
  ColorPoint init;
  three.InitColor(init);
  // The initial colour of a DeviceN space is full tint, checked here on its last channel.
  EXPECT_EQ(init.Get(2), 1.0);
}

// Building a space also builds its base or alternate, so a space that leads back to itself would
// recurse without end. The cases cover a direct loop through a base, an alternate and an ICC
// /Alternate, and a loop of two DeviceN spaces; each must end in an exception.
TEST(ColorSpaceTest, ColourSpacesThatReferToThemselvesFailToBuild) {
  EXPECT_EQ(ErrorOf({"[/Indexed 1 0 R 0 <00>]"}), "Color spaces are nested too deeply.");
  EXPECT_EQ(ErrorOf({"[/Separation /S 1 0 R 2 0 R]", "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}),
            "Color spaces are nested too deeply.");
  EXPECT_EQ(ErrorOf({"[/DeviceN [/A] 2 0 R 3 0 R]", "[/DeviceN [/B] 1 0 R 3 0 R]", "/Identity"}),
            "Color spaces are nested too deeply.");
  EXPECT_EQ(ErrorOf({"[/ICCBased 2 0 R]", Stream("<< /N 1 /Alternate 1 0 R >>", "x")}),
            "Color spaces are nested too deeply.");
}

TEST(ColorSpaceTest, TransferFunctions) {
  ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({"/DeviceCMYK", "[3 0 R 3 0 R]", "<< /FunctionType 2 /Domain [0 1] /N 1 >>",
                     Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add }"), "[4 0 R]",
                     "[3 0 R 3 0 R 3 0 R 7 0 R]", "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
                     "<< >>", "<< >>"});
  // Builds DeviceCMYK with the given object as transfer function and returns the message, or an
  // empty string when it works. The third argument, which the space later reports as its own
  // object, is null here.
  auto error = [&doc](UInt32 transfer) -> std::string {
    try {
      ColorSpace cs(doc.Get(1), doc.Get(transfer), nullptr);
      return "";
    } catch (const Common::Exception& e) {
      return e.GetMessage();
    }
  };
  EXPECT_EQ(error(2), "Transfer function array must have 4 members");
  // Object 5 is an array with one function that takes two inputs. It is the function's number of
  // inputs that is reported, not the length of the array.
  EXPECT_EQ(error(5), "Transfer function must have cardinality of 1");
  ColorSpace identity(doc.Get(1), doc.Get(3), doc.Get(8));
  EXPECT_EQ(identity.GetType(), ColorSpace::kDeviceCMYK);
  EXPECT_EQ(identity.GetComponentNum(), 4);
  EXPECT_EQ(identity.GetSDFObj(), doc.Get(8));
  // The point form goes through 8 bits even with an identity function. 0.3 * 255 = 76.5 is cut to
  // 76, but black ends at 26: it is carried as its complement, 0.9 * 255 = 229.5, cut to 229, and
  // 255 - 229 = 26.
  ExpectNear(Convert(identity, {0.2, 0.3, 0.4, 0.1}, kCMYK), {51 / 255.0, 76 / 255.0, 102 / 255.0, 26 / 255.0}, 1e-9, "identity");
  // Four functions: black goes through the fourth (an inverting curve)
  // applied to 255 - K.
  ColorSpace four(doc.Get(1), doc.Get(6), doc.Get(9));
  const std::vector<int> bytes = ConvertBytes(four, {10, 20, 30, 40}, kCMYK);
  // C, M and Y pass through identity functions. Black 40 enters as 255 - 40 = 215, the inverting
  // curve makes it 40, and turning it back gives 255 - 40 = 215.
  EXPECT_EQ((std::vector<int>(bytes.begin(), bytes.begin() + 4)), (std::vector<int>{10, 20, 30, 255 - 40}));
}

// An sRGB profile as an ICCBased stream, and a conversion checked against
// Little CMS called directly.
std::string SRGBProfileBytes() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS just reports the size needed. The string must have that length
  // before the second call fills it.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(ColorSpaceTest, ICCBasedHeaderAndAlternates) {
  const std::string srgb = SRGBProfileBytes();
  // A bare 128-byte ICC header with just two fields set: the colour space signature at offset 16
  // and the profile file signature "acsp" at offset 36. The two variants each spoil one of them,
  // the first with a two-colour space, the second with a wrong file signature.
  std::string cmyk_header(128, '\0');
  std::memcpy(&cmyk_header[16], "CMYK", 4);
  std::memcpy(&cmyk_header[36], "acsp", 4);
  std::string two_header = cmyk_header;
  std::memcpy(&two_header[16], "2CLR", 4);
  std::string unsigned_header = cmyk_header;
  std::memcpy(&unsigned_header[36], "xxxx", 4);
  // Streams without N are named through [/ICCBased stream] arrays.
  ObjectTextDoc doc({"[/ICCBased 10 0 R]", "[/ICCBased 11 0 R]", "[/ICCBased 12 0 R]", "[/ICCBased 13 0 R]",
                     Stream("<< /N 4 >>", unsigned_header), Stream("<< /N 2 /Alternate 7 0 R >>", "x"),
                     "[/DeviceN [/A /B] /DeviceGray 8 0 R]", Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add }"),
                     Stream("<< /N 2 >>", "x"), Stream("<< >>", srgb), Stream("<< >>", cmyk_header),
                     Stream("<< >>", two_header), Stream("<< >>", unsigned_header)});
  // Without /N the count comes from the header: 3 for the RGB profile and 4 for the CMYK
  // signature. The header alone is enough, as object 11 has no profile data after it.
  EXPECT_EQ(ColorSpace(doc.Get(1)).GetComponentNum(), 3);
  EXPECT_EQ(ColorSpace(doc.Get(2)).GetComponentNum(), 4);
  auto error = [&doc](UInt32 num) -> std::string {
    try {
      ColorSpace cs(doc.Get(num));
      return "";
    } catch (const Common::Exception& e) {
      return e.GetMessage();
    }
  };
  EXPECT_EQ(error(3), "ICCBased color profile is malformed");
  EXPECT_EQ(error(4), "ICCBased color profile is malformed");
  EXPECT_EQ(error(5), "");  // with N no header is read
  EXPECT_EQ(error(6), "");  // N 2 with an alternate
  // Object 9 has the same /N 2 as object 6 but no /Alternate, and that makes the difference
  // between an error and a usable space.
  EXPECT_EQ(error(9), "N in ICC must be 1, 3, or 4");
  ColorSpace two(doc.Get(6));
  ColorPoint untouched(0.5, 0.5, 0.5, 0.5);
  // For this two-component space InitColor leaves the point as it was, so a caller has to set its
  // own starting values.
  two.InitColor(untouched);
  EXPECT_EQ(untouched, ColorPoint(0.5, 0.5, 0.5, 0.5));
  std::vector<double> low, range;
  ColorSpace(doc.Get(1)).InitComponentRanges(low, range);
  EXPECT_EQ(low, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(range, (std::vector<double>{1, 1, 1}));
}

TEST(ColorSpaceTest, ICCBasedFollowsItsAlternateWithoutColourManagement) {
  ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({Stream("<< /N 3 /Alternate /DeviceRGB >>", SRGBProfileBytes())});
  ColorSpace icc(doc.Get(1));
  // The stream holds a usable sRGB profile, but with management off the result must equal
  // DeviceRGB's to within 1e-12, so the profile plays no part.
  ExpectNear(Convert(icc, {0.2, 0.4, 0.6}, kCMYK), Convert(ColorSpace::CreateDeviceRGB(), {0.2, 0.4, 0.6}, kCMYK),
             1e-12, "alternate");
}

TEST(ColorSpaceTest, ICCBasedAgreesWithLittleCMS) {
  ColorModeGuard on(kColorManagementLittleCMS);
  // Without an engine the space would fall back to its alternate and the comparison below would be
  // testing a formula, so the test stops here.
  ASSERT_NE(CMS::GetCMS(), nullptr);
  const std::string srgb = SRGBProfileBytes();
  ObjectTextDoc doc({Stream("<< /N 3 >>", srgb)});
  ColorSpace icc(doc.Get(1));
  std::vector<Byte> row = {255, 0, 0, 10, 200, 30, 128, 128, 128};
  // Three RGB pixels of 3 bytes become three CMYK pixels of 4 bytes.
  std::vector<Byte> ours(12);
  icc.Convert2CMYK(row.data(), row.size(), ours.data());

  // The same conversion straight through Little CMS: the embedded sRGB to
  // the built-in CMYK output profile, perceptual, 8 bits.
  const std::vector<Byte> cmyk_profile = GetBuiltinCMYKProfileData();
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMem(cmyk_profile.data(), cmsUInt32Number(cmyk_profile.size()));
  cmsHTRANSFORM transform = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  std::vector<Byte> direct(12);
  cmsDoTransform(transform, row.data(), direct.data(), 3);
  cmsDeleteTransform(transform);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  for (size_t i = 0; i < direct.size(); ++i) EXPECT_NEAR(ours[i], direct[i], 1) << i;
  // Red goes to a CMYK red, not to the complement formula's 0 255 255 0.
  EXPECT_GT(ours[1], 200);
  EXPECT_GT(ours[2], 200);
  // The point form quantises to 8 bits and comes back in steps of 1/255.
  const std::vector<double> point = Convert(icc, {1, 0, 0}, kCMYK);
  // The first four bytes of the direct result belong to the first pixel, red, which is the point
  // converted here. The last check then asks that cyan be a whole number of 255ths.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(point[i] * 255, direct[i], 1) << i;
  EXPECT_NEAR(point[0] * 255, std::round(point[0] * 255), 1e-9);
}

TEST(ColorSpaceTest, DeviceSpacesUseTheBackEndWhenColourManagementIsOn) {
  // The spaces are made before colour management is switched on and are used in both modes, so the
  // mode must be looked up at conversion time and not fixed when a space is built.
  const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
  const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
  std::vector<double> managed;
  {
    // The inner block ends this guard's life and so switches management off again. The "off again"
    // check after the block depends on that.
    ColorModeGuard on(kColorManagementLittleCMS);
    ASSERT_NE(CMS::GetCMS(), nullptr);
    managed = Convert(cmyk, {1, 0, 0, 0}, kRGB);
    // Rows and points agree.
    const std::vector<int> row = ConvertBytes(cmyk, {255, 0, 0, 0}, kRGB);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(row[size_t(i)], managed[size_t(i)] * 255, 1);
    const std::vector<int> to_cmyk = ConvertBytes(rgb, {255, 0, 0}, kCMYK);
    EXPECT_GT(to_cmyk[3], -1);
    EXPECT_LT(to_cmyk[0], 60);   // red has little cyan
    EXPECT_GT(to_cmyk[1], 200);  // and much magenta
  }
  // The process cyan of the output profile is not the formula's.
  EXPECT_FALSE(std::fabs(managed[1] - 0.6784) < 1e-6 && std::fabs(managed[2] - 0.9373) < 1e-6);
  EXPECT_GT(managed[2], 0.8);
  ExpectNear(Convert(cmyk, {1, 0, 0, 0}, kRGB), {0, 0.6784, 0.9373}, 1e-9, "off again");
  // Mode 1 has no engine here and behaves as off.
  ColorModeGuard system(kColorManagementSystem);
  EXPECT_EQ(CMS::GetCMS(), nullptr);
  ExpectNear(Convert(cmyk, {1, 0, 0, 0}, kRGB), {0, 0.6784, 0.9373}, 1e-9, "mode 1");
}

TEST(ColorSpaceTest, UnusableProfilesAreRecordedOnlyInCheckedDocuments) {
  ColorModeGuard on(kColorManagementLittleCMS);
  std::string cmyk_profile;
  {
    const std::vector<Byte> data = GetBuiltinCMYKProfileData();
    cmyk_profile.assign(data.begin(), data.end());
  }
  const std::vector<ObjText> objects = {Stream("<< /N 3 >>", "not a profile"), Stream("<< /N 3 >>", cmyk_profile)};
  // The second argument opens the document as a checked one. The errors are read before a
  // conversion has run, so building the spaces is enough to record them.
  ObjectTextDoc checked(objects, 1);
  ColorSpace broken(checked.Get(1));
  // This profile is readable, but it is a CMYK one in a stream that claims three components. It
  // cannot be used either, and the space converts like DeviceRGB.
  ColorSpace mismatched(checked.Get(2));
  auto& errors = checked.Doc()->GetImpl()->GetComplianceErrors();
  EXPECT_TRUE(errors.Has(232));
  EXPECT_TRUE(errors.Has(233));
  // Both fall back to their alternates.
  ExpectNear(Convert(mismatched, {0.2, 0.5, 0.7}, kCMYK), Convert(ColorSpace::CreateDeviceRGB(), {0.2, 0.5, 0.7}, kCMYK),
             1e-12, "alternate");
  ObjectTextDoc plain(objects);
  ColorSpace quiet(plain.Get(1));
  ExpectNear(Convert(quiet, {0, 0, 0}, kGray), {0}, 1e-12, "alternate gray");
  // The same broken stream in a document opened without that argument still falls back, but leaves
  // no record.
  EXPECT_FALSE(plain.Doc()->GetImpl()->GetComplianceErrors().Has(232));
}

TEST(ColorSpaceTest, LabThroughTheBackEnd) {
  ColorModeGuard on(kColorManagementLittleCMS);
  ObjectTextDoc doc({"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]"});
  ColorSpace lab(doc.Get(1));
  ExpectNear(Convert(lab, {100, 0, 0}, kRGB), {1, 1, 1}, 0.02, "white");
  ExpectNear(Convert(lab, {0, 0, 0}, kRGB), {0, 0, 0}, 0.02, "black");
  // In a row, L, a and b are bytes spread over their ranges. L 255 is 100, and 128 lies about half
  // a step above the middle of -100 to 100, near 0.4, so the pixel is almost white.
  const std::vector<int> row = ConvertBytes(lab, {255, 128, 128}, kRGB);
  for (int i = 0; i < 3; ++i) EXPECT_GT(row[size_t(i)], 245);
}

TEST(ColorSpaceTest, RowsMatchPointsForEveryFamily) {
  for (Int32 mode : {kColorManagementOff, kColorManagementLittleCMS}) {
    ColorModeGuard guard(mode);
    ObjectTextDoc doc({"[/Indexed /DeviceCMYK 1 <00000000 FF800000>]", "[/Separation /S /DeviceCMYK 3 0 R]",
                       "<< /FunctionType 2 /Domain [0 1] /C1 [0.2 0.4 0 0.1] /N 1 >>",
                       "[/DeviceN [/A /B] /DeviceRGB 5 0 R]",
                       Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 1 index 1 index add }"),
                       "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]"});
    // Objects 3 and 5 are the tint functions of their neighbours, not colour spaces, so they are
    // left out.
    for (UInt32 num : {1u, 2u, 4u, 6u}) {
      ColorSpace cs(doc.Get(num));
      const int n = cs.GetComponentNum();
      std::vector<int> bytes;
      for (int p = 0; p < 3; ++p) {
        // Indexed pixels alternate between 0 and 1 to stay within the two palette entries. For the
        // others, pixel 2 of a three-component space gets 160, 200 and 240.
        for (int i = 0; i < n; ++i) bytes.push_back(num == 1 ? (p + i) % 2 : (p * 80 + i * 40) % 256);
      }
      for (Target target : {kGray, kRGB, kCMYK}) {
        const std::vector<int> row = ConvertBytes(cs, bytes, target);
        const size_t out_n = target == kGray ? 1 : (target == kRGB ? 3 : 4);
        for (int p = 0; p < 3; ++p) {
          std::vector<double> point;
          for (int i = 0; i < n; ++i) {
            const int b = bytes[size_t(p * n + i)];
            // An index is passed to the point form as it is, while other components are scaled
            // from bytes to 0..1.
            point.push_back(num == 1 ? b : b / 255.0);
          }
          const std::vector<double> want = Convert(cs, point, target);
          for (size_t i = 0; i < out_n; ++i) {
            // The two forms may round or cut differently, which is worth one byte step; the extra
            // 0.01 absorbs floating-point error.
            EXPECT_NEAR(row[p * out_n + i], want[i] * 255, 1.01)
                << "object " << num << " mode " << mode << " target " << target << " pixel " << p;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

#include "PDF/Color/DefaultSpaceLookup.h"

namespace kyv {
namespace PDF {
namespace {

TEST(ColorSpaceTest, DefaultSpacesStandInForDeviceFamiliesWhenTheyFit) {
  ObjectTextDoc doc({"<< /ColorSpace << /DefaultRGB [/Lab << /WhitePoint [1 1 1] >>] "
                     "/DefaultGray [/Indexed /DeviceGray 1 <00FF>] /DefaultCMYK [/ICCBased 2 0 R] >> >>",
                     Stream("<< /N 4 >>", "x"),
                     "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
                     "/DefaultGray [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /DefaultCMYK /DeviceRGB >> >>"});
  // The component count alone does not decide: Lab has three components but may not replace
  // DeviceRGB, nor may Indexed replace DeviceGray. An ICCBased space with four components fits
  // DeviceCMYK, while DeviceRGB given as its default does not. A refused, or absent, default gives
  // an empty handle, so the caller keeps the device space.
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(1), ColorSpace::kDeviceRGB).GetImpl(), nullptr);
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(1), ColorSpace::kDeviceGray).GetImpl(), nullptr);
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(1), ColorSpace::kDeviceCMYK).GetType(), ColorSpace::kICCBased);
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(3), ColorSpace::kDeviceRGB).GetType(), ColorSpace::kCalRGB);
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(3), ColorSpace::kDeviceGray).GetType(), ColorSpace::kCalGray);
  EXPECT_EQ(Color::FindDefaultColorSpace(doc.Get(3), ColorSpace::kDeviceCMYK).GetImpl(), nullptr);
  EXPECT_EQ(Color::FindDefaultColorSpace(nullptr, ColorSpace::kDeviceRGB).GetImpl(), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

#include <thread>

namespace kyv {
namespace PDF {
namespace {

// Rendering threads share one space per object: the lazily made transforms
// and tables must come out the same on every thread.
TEST(ColorSpaceTest, ThreadsConvertingThroughSharedSpacesAgree) {
  ColorModeGuard on(kColorManagementLittleCMS);
  ObjectTextDoc doc({Stream("<< /N 3 >>", SRGBProfileBytes()), "[/Indexed 1 0 R 1 <FF000000FF00>]",
                     "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]"});
  // The spaces are built before the threads start, but nothing is converted yet, so the first
  // conversions, which make the transforms and tables, happen on several threads at once.
  const ColorSpace spaces[] = {ColorSpace(doc.Get(1)), ColorSpace(doc.Get(2)), ColorSpace(doc.Get(3))};
  std::vector<Byte> row(3 * 512);
  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte(i * 7 % 2 == 0 ? i % 256 : 1);
  // One slot per thread and space, all made beforehand. Each thread writes just to its own slots
  // at t * 3 + s, so the outer vector never grows under the threads and needs no lock.
  std::vector<std::vector<Byte>> results(4 * 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int s = 0; s < 3; ++s) {
        const ColorSpace cs = spaces[s];
        std::vector<Byte> out(512 * 4);
        // The count is in bytes. The Indexed space uses one byte per pixel, the other two use
        // three, so all of them yield 512 pixels and fill the 512 * 4 bytes of output.
        const UInt64 count = s == 1 ? 512 : row.size();
        cs.Convert2CMYK(row.data(), count, out.data());
        results[size_t(t * 3 + s)] = out;
      }
    });
  }
  // The results may be read, and the document and mode guard may go away, once all threads have
  // finished.
  for (std::thread& thread : threads) thread.join();
  for (int t = 1; t < 4; ++t) {
    // Thread 0's output is the reference. The bytes must be identical, with no tolerance, because
    // all threads ran the same conversion.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(results[size_t(t * 3 + s)], results[size_t(s)]) << t << " " << s;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
