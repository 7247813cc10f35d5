// ICC images convert to rows as Little CMS converts their samples, in both
// output colours, from 8-bit and from 4-bit data.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "PDF/ColorProfileSettings.h"
#include "PDF/Color/ColorModeGuard.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "PDF/Image/ImageRowConverter.h"

namespace kyv {
namespace PDF {
namespace {

std::string SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<Byte> Direct(const std::string& srgb, const std::vector<Byte>& rgb, bool cmyk) {
  const std::vector<Byte> cmyk_profile = GetBuiltinCMYKProfileData();
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmyk ? cmsOpenProfileFromMem(cmyk_profile.data(), cmsUInt32Number(cmyk_profile.size()))
                         : cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, dst, cmyk ? TYPE_CMYK_8 : TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<Byte> out(rgb.size() / 3 * (cmyk ? 4 : 3));
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  return out;
}

TEST(ImageIccRows, MatchLittleCMS) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  ASSERT_NE(CMS::GetCMS(), nullptr);
  const std::string srgb = SRGBProfile();
  kyv::testing::ObjectTextDoc doc({kyv::testing::Stream("<< /N 3 >>", srgb), "[/ICCBased 1 0 R]"});
  ImageRowSetup s;
  s.width = 4;
  s.cs = ColorSpace(doc.Ref(2));
  ASSERT_EQ(s.cs.GetType(), ColorSpace::kICCBased);
  const std::vector<Byte> rgb = {255, 0, 0, 10, 200, 30, 128, 128, 128, 0, 0, 255};
  for (bool cmyk : {false, true}) {
    SCOPED_TRACE(cmyk ? "cmyk" : "rgb");
    const std::vector<Byte> want = Direct(srgb, rgb, cmyk);
    ImageRowConverter conv(s, cmyk ? RowLayout::kCMYK : RowLayout::kRGB);
    std::vector<Byte> out(conv.GetOutputRowBytes());
    conv.ConvertRow(rgb.data(), out.data());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(out[i], want[i], 1) << i;
  }
  // 4-bit samples are scaled by 17 before the profile sees them.
  ImageRowSetup s4 = s;
  s4.bpc = 4;
  s4.width = 2;
  const std::vector<Byte> packed = {0xF0, 0x0A, 0x28, 0x88};
  const std::vector<Byte> scaled = {255, 0, 0, 170, 34, 136};
  const std::vector<Byte> want = Direct(srgb, scaled, true);
  ImageRowConverter conv(s4, RowLayout::kCMYKA);
  std::vector<Byte> out(conv.GetOutputRowBytes());
  conv.ConvertRow(packed.data(), out.data());
  for (size_t p = 0; p < 2; ++p) {
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(out[p * 5 + c], want[p * 4 + c], 1) << p << " " << c;
    EXPECT_EQ(out[p * 5 + 4], 255);
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
