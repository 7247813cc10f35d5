// Colours as device pixel bytes: rounding, byte order, premultiplication,
// spot planes and palette entries.
#include <gtest/gtest.h>

#include <vector>

#include "Common/ColorPoint.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/Color/ColorModeGuard.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "PDF/Image/DevicePixel.h"

namespace kyv {
namespace PDF {
namespace {

using Bytes = std::vector<Byte>;

// Returns the colour bytes followed by the alpha byte. When ConvertColorToPixel reports a plane
// count, that sets the length; when it returns 0, `channels` does. The 0xEE fill (238) matches no
// expected value in these tests, so a byte left unwritten shows up as a mismatch.
Bytes Pixel(const ColorSpace& cs, const ColorPoint& c, double opacity, UInt32 channels, bool complement = false,
            bool spot = false) {
  Bytes out(9, 0xEE);
  const UInt32 n = ConvertColorToPixel(cs, c, opacity, channels, complement, spot, 8, out.data());
  out.resize((n ? n : channels) + 1);
  return out;
}

TEST(DevicePixel, ColoursBecomeRoundedPremultipliedBytes) {
  kyv::testing::ColorModeGuard off(kColorManagementOff);
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceRGB(), ColorPoint(1, 0, 0), 1, 1), (Bytes{76, 255}));
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceGray(), ColorPoint(0.5), 1, 3), (Bytes{128, 128, 128, 255}));
  // Three-channel pixels are stored blue first: 0.2 becomes 51 and leads, and the full red comes
  // last before alpha.
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceRGB(), ColorPoint(1, 0, 0.2), 1, 3), (Bytes{51, 0, 255, 255}));
  // Half opacity gives alpha 128, and each white component is scaled by it from 255 to 128.
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceRGB(), ColorPoint(1, 1, 1), 0.5, 3), (Bytes{128, 128, 128, 128}));
  // CMYK is copied, plain (subtractive premultiply) or complemented.
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceCMYK(), ColorPoint(0.1, 0.2, 0.3, 0.4), 1, 4),
            (Bytes{26, 51, 77, 102, 255}));
  // Each byte is 255 minus its plain counterpart above: 26 becomes 229 and 102 becomes 153.
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceCMYK(), ColorPoint(0.1, 0.2, 0.3, 0.4), 1, 4, true),
            (Bytes{229, 204, 178, 153, 255}));
  // Zero opacity clears every byte. The subtractive formula alone would give 255 - 0 = 255 here,
  // so alpha 0 is a case of its own.
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceCMYK(), ColorPoint(0, 0, 0, 1), 0, 4), (Bytes{0, 0, 0, 0, 0}));
}

TEST(DevicePixel, CMYKIsCopiedEvenWithColourManagement) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  EXPECT_EQ(Pixel(ColorSpace::CreateDeviceCMYK(), ColorPoint(1, 0, 0, 0), 1, 4), (Bytes{255, 0, 0, 0, 255}));
}

TEST(DevicePixel, SpotPlanesIndexedAndNone) {
  kyv::testing::ColorModeGuard off(kColorManagementOff);
  // Objects are numbered from 1 in list order, so `5 0 R` in the DeviceN array means the function
  // stream at the end. Inserting an entry shifts both that reference and the Ref calls.
  kyv::testing::ObjectTextDoc doc({
      "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>]",
      "[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
      "[/Indexed /DeviceRGB 1 <000000 FF8000>]",
      "[/DeviceN [/A /B] /DeviceGray 5 0 R]",
      kyv::testing::Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ pop }"),
  });
  const ColorSpace gold(doc.Ref(1));
  EXPECT_EQ(Pixel(gold, ColorPoint(0.5), 1, 4, false, true), (Bytes{127, 255}));
  // Tints premultiply subtractively, as plain CMYK does.
  EXPECT_EQ(Pixel(gold, ColorPoint(1), 0.5, 4, false, true), (Bytes{255, 128}));
  // No tint at alpha 128 gives 255 - MulDiv255(255, 128) = 127, while the full tint above stays at
  // 255.
  EXPECT_EQ(Pixel(gold, ColorPoint(0), 0.5, 4, false, true), (Bytes{127, 128}));
  // Without spot planes the alternate paints.
  EXPECT_EQ(Pixel(gold, ColorPoint(1), 1, 4), (Bytes{0, 51, 255, 0, 255}));
  // The None colorant leaves no mark, so only the alpha byte is checked, and it must be 0 despite
  // full opacity.
  EXPECT_EQ(Pixel(ColorSpace(doc.Ref(2)), ColorPoint(1), 1, 3).back(), 0);
  EXPECT_EQ(Pixel(ColorSpace(doc.Ref(3)), ColorPoint(1), 1, 3), (Bytes{0, 128, 255, 255}));
  const ColorSpace n2(doc.Ref(4));
  // Two colorants give two planes plus alpha, three bytes in all, although `channels` is 3. The
  // tint 0.25 is 63.75 and is stored as 63.
  EXPECT_EQ(Pixel(n2, ColorPoint(1, 0.25), 1, 3, false, true), (Bytes{255, 63, 255}));
}

TEST(DevicePixel, PremultiplyVectorAndByteLoopsAgree) {
  // The alphas cover both ends of the range, their neighbours and two middle values. Thirteen
  // colour bytes are not a multiple of 4 or 8, so blocks of those sizes leave a remainder to
  // handle singly.
  for (UInt32 a : {0u, 1u, 77u, 128u, 254u, 255u}) {
    for (bool additive : {true, false}) {
      Bytes px(14);
      for (size_t i = 0; i < 13; ++i) px[i] = Byte(i * 19 + 3);
      px[13] = Byte(a);
      // The copy is taken before Premultiply changes `px` in place. It also carries the alpha at
      // index 13, so the comparison checks that this byte is left alone.
      Bytes want = px;
      for (size_t i = 0; i < 13; ++i) {
        want[i] = a == 0 ? 0 : additive ? Byte(MulDiv255(px[i], a)) : Byte(255 - MulDiv255(255 - px[i], a));
      }
      Premultiply(px.data(), 13, additive);
      EXPECT_EQ(px, want) << a << " " << additive;
    }
  }
  EXPECT_EQ(MulDiv255(255, 128), 128u);
  EXPECT_EQ(MulDiv255(255, 255), 255u);
}

TEST(DevicePixel, PaletteEntries) {
  kyv::testing::ColorModeGuard off(kColorManagementOff);
  Bytes e(4);
  PaletteEntry(ColorSpace(), 10, 4, e.data());
  // With a default-constructed ColorSpace, entry 10 becomes 255 - 10 = 245 in all four channels.
  EXPECT_EQ(e, (Bytes{245, 245, 245, 245}));
  kyv::testing::ObjectTextDoc doc({"[/Indexed /DeviceRGB 1 <000000 FF8000>]"});
  PaletteEntry(ColorSpace(doc.Ref(1)), 1, 3, e.data());
  // Only three channels were requested, so the fourth byte of the reused buffer is left out of the
  // comparison.
  EXPECT_EQ(Bytes(e.begin(), e.begin() + 3), (Bytes{0, 128, 255}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
