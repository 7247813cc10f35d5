// ICC images convert to rows as Little CMS converts their samples, in both
// output colours, from 8-bit and from 4-bit data.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CMS/CMSBase.h"
#include "CMS/LittleCMS.h"
#include "CMS/ColorProfileSettings.h"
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

// Embedded profiles come back as one profile per content, and a profile pair
// as one transform: pages and images share them.
TEST(ImageIccRows, ProfilesAndTransformsShared) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  CMS::CMSPtr cms = CMS::GetCMS();
  ASSERT_NE(cms, nullptr);
  const std::string srgb = SRGBProfile();
  const auto* data = reinterpret_cast<const Byte*>(srgb.data());
  CMS::ProfilePtr a = cms->OpenProfileFromMemory(data, srgb.size());
  CMS::ProfilePtr b = cms->OpenProfileFromMemory(data, srgb.size());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Other content is another profile.
  std::string other = srgb;
  other[other.size() - 1] ^= 1;
  CMS::ProfilePtr c = cms->OpenProfileFromMemory(reinterpret_cast<const Byte*>(other.data()), other.size());
  if (c) {
    EXPECT_NE(c, a);
  }
  CMS::ProfilePtr cmyk = cms->GetCMYKProfile();
  ASSERT_NE(cmyk, nullptr);
  CMS::TransformPtr t1 = cms->CreateTransform(*a, *cmyk);
  CMS::TransformPtr t2 = cms->CreateTransform(*b, *cmyk);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1, t2);
  EXPECT_NE(cms->CreateTransform(*cmyk, *a), t1);
  // Two ICCBased spaces of one document over the same profile data share it.
  kyv::testing::ObjectTextDoc doc({kyv::testing::Stream("<< /N 3 >>", srgb), "[/ICCBased 1 0 R]",
                                   kyv::testing::Stream("<< /N 3 >>", srgb), "[/ICCBased 3 0 R]"});
  ColorSpace first(doc.Ref(2)), second(doc.Ref(4));
  ASSERT_EQ(first.GetType(), ColorSpace::kICCBased);
  ASSERT_EQ(second.GetType(), ColorSpace::kICCBased);
  const Byte px[3] = {10, 200, 30};
  Byte o1[4], o2[4];
  first.Convert2CMYK(px, 3, o1);
  second.Convert2CMYK(px, 3, o2);
  EXPECT_EQ(std::vector<Byte>(o1, o1 + 4), std::vector<Byte>(o2, o2 + 4));
}

// A row of a large image converts exactly as the same pixels in one long run
// (the optimised transform), whatever the row width; a row of a small image
// exactly as a short run.
TEST(ImageIccRows, LargeImageRowsUseTheWholeRunTransform) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  CMS::CMSPtr cms = CMS::GetCMS();
  ASSERT_NE(cms, nullptr);
  const std::string srgb = SRGBProfile();
  kyv::testing::ObjectTextDoc doc({kyv::testing::Stream("<< /N 3 >>", srgb), "[/ICCBased 1 0 R]"});
  CMS::ProfilePtr src = cms->OpenProfileFromMemory(reinterpret_cast<const Byte*>(srgb.data()), srgb.size());
  ASSERT_NE(src, nullptr);
  CMS::TransformPtr t = cms->CreateTransform(*src, *cms->GetCMYKProfile());
  ASSERT_NE(t, nullptr);
  constexpr Int32 kWidth = 64;
  std::vector<Byte> row(size_t(kWidth) * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte((i * 37 + i / 3 * 11) & 0xFF);
  // The row repeated into a run long enough for the optimised form.
  constexpr size_t kCopies = 1024;
  std::vector<Byte> run;
  for (size_t k = 0; k < kCopies; ++k) run.insert(run.end(), row.begin(), row.end());
  std::vector<Byte> long_out(run.size() / 3 * 4);
  t->TransformBytes(run.data(), run.size(), long_out.data());
  std::vector<Byte> short_out(row.size() / 3 * 4);
  t->TransformBytes(row.data(), row.size(), short_out.data());

  for (Int32 height : {1, 2048}) {
    SCOPED_TRACE(height);
    ImageRowSetup s;
    s.width = kWidth;
    s.height = height;
    s.cs = ColorSpace(doc.Ref(2));
    ImageRowConverter conv(s, RowLayout::kCMYK);
    std::vector<Byte> out(conv.GetOutputRowBytes());
    conv.ConvertRow(row.data(), out.data());
    const std::vector<Byte> want =
        height > 1 ? std::vector<Byte>(long_out.begin(), long_out.begin() + out.size()) : short_out;
    EXPECT_EQ(out, want);
  }
  // Outside an image, a short run stays on the unoptimised form.
  EXPECT_EQ(CMS::BulkRunPixels(), 0u);
}

// Colours converted through the unoptimised pipeline (single colours, short
// runs) go through Little CMS once per distinct colour and transform, with
// the pipeline's own bytes: repeats, adjacent or not, and single points are
// looked up; two transforms never take each other's results.
TEST(ImageIccRows, ShortRunsConvertEachColourOnce) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  CMS::CMSPtr cms = CMS::GetCMS();
  ASSERT_NE(cms, nullptr);
  CMS::ProfilePtr cmyk = cms->GetCMYKProfile();
  CMS::ProfilePtr gray = cms->GetGrayProfile();
  ASSERT_NE(cmyk, nullptr);
  ASSERT_NE(gray, nullptr);
  CMS::TransformPtr to_rgb = cms->GetCMYK2RGBTransform();
  CMS::TransformPtr to_gray = cms->CreateTransform(*cmyk, *gray);
  ASSERT_NE(to_rgb, nullptr);
  ASSERT_NE(to_gray, nullptr);

  // Reference: the pipeline itself, pixel by pixel.
  const std::vector<Byte> cmyk_data = GetBuiltinCMYKProfileData();
  cmsHPROFILE src = cmsOpenProfileFromMem(cmyk_data.data(), cmsUInt32Number(cmyk_data.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE g = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
  cmsHTRANSFORM ref_rgb = cmsCreateTransform(src, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, flags);
  cmsHTRANSFORM ref_gray = cmsCreateTransform(src, TYPE_CMYK_8, g, TYPE_GRAY_8, INTENT_PERCEPTUAL, flags);
  ASSERT_NE(ref_rgb, nullptr);
  ASSERT_NE(ref_gray, nullptr);

  // Three colours in a run of 96: runs, and repeats far apart.
  const Byte colours[3][4] = {{13, 171, 7, 3}, {201, 9, 77, 41}, {0, 0, 0, 0}};
  constexpr size_t kPixels = 96;
  std::vector<Byte> run(kPixels * 4);
  for (size_t i = 0; i < kPixels; ++i) {
    const Byte* c = colours[(i / 5 + i % 2) % 3];
    std::copy(c, c + 4, run.begin() + std::ptrdiff_t(i * 4));
  }
  std::vector<Byte> want_rgb(kPixels * 3), want_gray(kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    cmsDoTransform(ref_rgb, &run[i * 4], &want_rgb[i * 3], 1);
    cmsDoTransform(ref_gray, &run[i * 4], &want_gray[i], 1);
  }

  const UInt64 before = CMS::PipelinePixelsForTesting();
  std::vector<Byte> rgb(kPixels * 3), g8(kPixels);
  to_rgb->TransformBytes(run.data(), run.size(), rgb.data());
  EXPECT_EQ(rgb, want_rgb);
  EXPECT_LE(CMS::PipelinePixelsForTesting() - before, 3u);
  to_gray->TransformBytes(run.data(), run.size(), g8.data());
  EXPECT_EQ(g8, want_gray);
  EXPECT_LE(CMS::PipelinePixelsForTesting() - before, 6u);

  // Again, and as single colours: nothing new goes through the pipeline.
  const UInt64 second = CMS::PipelinePixelsForTesting();
  to_rgb->TransformBytes(run.data(), run.size(), rgb.data());
  EXPECT_EQ(rgb, want_rgb);
  for (const auto& c : colours) {
    const double in[4] = {c[0] / 255.0 + 1e-9, c[1] / 255.0 + 1e-9, c[2] / 255.0 + 1e-9, c[3] / 255.0 + 1e-9};
    double out[3];
    to_rgb->TransformPoint(in, out);
    Byte want[3];
    cmsDoTransform(ref_rgb, c, want, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], want[k] / 255.0) << k;
  }
  EXPECT_EQ(CMS::PipelinePixelsForTesting(), second);

  // In place (ink to ink, four bytes each way): a pixel like the one before
  // it is told by the input, not by the row already overwritten.
  CMS::TransformPtr to_cmyk = cms->CreateTransform(*cmyk, *cmyk);
  ASSERT_NE(to_cmyk, nullptr);
  // Each colour is followed by its own result, which is what the previous
  // pixel's place holds once converted.
  std::vector<Byte> pairs;
  for (const auto& c : colours) {
    Byte once[4];
    to_cmyk->TransformBytes(c, 4, once);
    pairs.insert(pairs.end(), c, c + 4);
    pairs.insert(pairs.end(), once, once + 4);
  }
  std::vector<Byte> apart(pairs.size()), in_place = pairs;
  to_cmyk->TransformBytes(pairs.data(), pairs.size(), apart.data());
  to_cmyk->TransformBytes(in_place.data(), in_place.size(), in_place.data());
  EXPECT_EQ(in_place, apart);

  cmsDeleteTransform(ref_rgb);
  cmsDeleteTransform(ref_gray);
  cmsCloseProfile(src);
  cmsCloseProfile(srgb);
  cmsCloseProfile(g);
}

// A long run of few colours (a flat fill or a separation as an image) goes
// through the optimised form once per run of like pixels, with the bytes of
// converting each pixel; in place too, and runs too short to gather are
// converted pixel by pixel as before.
TEST(ImageIccRows, LongRunsConvertOncePerRunOfLikePixels) {
  kyv::testing::ColorModeGuard on(kColorManagementLittleCMS);
  CMS::CMSPtr cms = CMS::GetCMS();
  ASSERT_NE(cms, nullptr);
  CMS::ProfilePtr cmyk = cms->GetCMYKProfile();
  ASSERT_NE(cmyk, nullptr);
  CMS::TransformPtr to_rgb = cms->GetCMYK2RGBTransform();
  CMS::TransformPtr to_cmyk = cms->CreateTransform(*cmyk, *cmyk);
  ASSERT_NE(to_rgb, nullptr);
  ASSERT_NE(to_cmyk, nullptr);

  const Byte colours[3][4] = {{13, 171, 7, 3}, {201, 9, 77, 41}, {0, 0, 0, 255}};
  constexpr size_t kPixels = 3 * CMS::kOptimiseRunPixels;
  constexpr size_t kRun = 1000;
  // The colours in runs, and the colours changing at every pixel (each pixel
  // through the optimised form: the reference).
  std::vector<Byte> runs(kPixels * 4), mixed(kPixels * 4);
  for (size_t i = 0; i < kPixels; ++i) {
    const Byte* c = colours[(i / kRun) % 3];
    std::copy(c, c + 4, runs.begin() + std::ptrdiff_t(i * 4));
    const Byte* m = colours[i % 3];
    std::copy(m, m + 4, mixed.begin() + std::ptrdiff_t(i * 4));
  }
  const size_t run_count = (kPixels + kRun - 1) / kRun;

  for (CMS::TransformPtr t : {to_rgb, to_cmyk}) {
    const size_t out_comps = size_t(t->GetOutputComps());
    SCOPED_TRACE(out_comps);
    std::vector<Byte> want(kPixels * out_comps);
    UInt64 before = CMS::OptimisedPixelsForTesting();
    t->TransformBytes(mixed.data(), mixed.size(), want.data());
    EXPECT_EQ(CMS::OptimisedPixelsForTesting() - before, kPixels);

    std::vector<Byte> got(kPixels * out_comps);
    before = CMS::OptimisedPixelsForTesting();
    t->TransformBytes(runs.data(), runs.size(), got.data());
    // Each run once, or twice where it is split between pieces.
    EXPECT_GE(CMS::OptimisedPixelsForTesting() - before, run_count);
    EXPECT_LE(CMS::OptimisedPixelsForTesting() - before, 2 * run_count);
    for (size_t i = 0; i < kPixels; ++i) {
      const size_t ref = (i / kRun) % 3;  // the same colour's place in `mixed`
      ASSERT_TRUE(std::equal(got.begin() + std::ptrdiff_t(i * out_comps),
                             got.begin() + std::ptrdiff_t((i + 1) * out_comps),
                             want.begin() + std::ptrdiff_t(ref * out_comps)))
          << i;
    }
    if (out_comps == 4) {
      std::vector<Byte> in_place = runs;
      t->TransformBytes(in_place.data(), in_place.size(), in_place.data());
      EXPECT_EQ(in_place, got);
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
