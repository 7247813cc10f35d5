// HD Photo files made with jxrlib's own encoder, lossless, then read back.
// jxrlib's headers come last: they define min and max.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "support/PageFixture.h"

#include <JXRGlue.h>
#undef min
#undef max

namespace kyv {
namespace Img {
namespace {

using Bytes = std::vector<UChar>;

// `height` rows of `stride` bytes in `format`, written to a file and read
// back whole.
Bytes MakeJxr(const PKPixelFormatGUID& format, I32 width, I32 height, Bytes pixels, U32 stride,
              const Bytes& profile = {}) {
  char name[] = "/tmp/kyv_jxr_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  PKImageEncode* encoder = nullptr;
  struct WMPStream* stream = nullptr;
  PKCreateFactory(&factory, PK_SDK_VERSION);
  PKCreateCodecFactory(&codecs, WMP_SDK_VERSION);
  factory->CreateStreamFromFilename(&stream, name, "wb");
  codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder));
  PKPixelInfo info;
  info.pGUIDPixFmt = &format;
  PixelFormatLookup(&info, LOOKUP_FORWARD);
  CWMIStrCodecParam param;
  std::memset(&param, 0, sizeof param);
  param.cfColorFormat = info.cfColorFormat == Y_ONLY || info.cfColorFormat == CMYK ||
                                info.cfColorFormat == NCOMPONENT
                            ? info.cfColorFormat
                            : YUV_444;
  param.bdBitDepth = BD_LONG;
  param.bfBitstreamFormat = FREQUENCY;
  param.bProgressiveMode = TRUE;
  param.olOverlap = OL_NONE;
  param.sbSubband = SB_ALL;
  param.uAlphaMode = (info.grBit & PK_pixfmtHasAlpha) ? 2 : 0;
  param.uiDefaultQPIndex = 1;
  param.uiDefaultQPIndexAlpha = 1;
  encoder->Initialize(encoder, stream, &param, sizeof param);
  encoder->SetPixelFormat(encoder, format);
  encoder->SetSize(encoder, width, height);
  encoder->SetResolution(encoder, 150, 150);
  if (!profile.empty()) encoder->SetColorContext(encoder, profile.data(), U32(profile.size()));
  encoder->WritePixels(encoder, U32(height), pixels.data(), stride);
  encoder->Release(&encoder);
  codecs->Release(&codecs);
  factory->Release(&factory);
  Bytes out;
  std::FILE* f = std::fopen(name, "rb");
  if (f) {
    UChar buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  std::remove(name);
  return out;
}

std::unique_ptr<Image> Decode(const Bytes& b) { return Image::Create(b.data(), b.size()); }

// Eight identical pixels of `pixel`.
Bytes Repeat(const Bytes& pixel, int count = 16) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

Bytes FirstPixel(const Image& img, size_t bytes) {
  return Bytes(img.Samples().begin(), img.Samples().begin() + bytes);
}

TEST(HDPhotoImportTest, PixelFormatsBecomeTheCommonLayout) {
  // 24bppBGR: the samples come out red first.
  auto img = Decode(MakeJxr(GUID_PKPixelFormat24bppBGR, 4, 4, Repeat({10, 20, 200}), 12));
  ASSERT_TRUE(img);
  EXPECT_EQ(kHDPhoto, img->GetType());
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_EQ(8, img->GetBitsPerComponent());
  EXPECT_EQ(4, img->GetWidth());
  EXPECT_NEAR(150, img->GetDPIX(), 0.01);
  EXPECT_EQ(Bytes({200, 20, 10}), FirstPixel(*img, 3));
  EXPECT_EQ(48u, img->Samples().size());

  // 48bppRGB: 16 bits, most significant byte first.
  img = Decode(MakeJxr(GUID_PKPixelFormat48bppRGB, 4, 4, Repeat({0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}), 24));
  ASSERT_TRUE(img);
  EXPECT_EQ(16, img->GetBitsPerComponent());
  EXPECT_EQ(Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), FirstPixel(*img, 6));

  // 565 with every field full: 248, 252, 248.
  img = Decode(MakeJxr(GUID_PKPixelFormat16bppRGB565, 4, 4, Repeat({0xFF, 0xFF}), 8));
  ASSERT_TRUE(img);
  EXPECT_EQ(8, img->GetBitsPerComponent());
  EXPECT_EQ(Bytes({248, 252, 248}), FirstPixel(*img, 3));

  // 64bppRGBHalf of 1.0 (0x3C00) with its padding sample: 255 each, 3
  // samples a pixel.
  img = Decode(MakeJxr(GUID_PKPixelFormat64bppRGBHalf, 4, 4, Repeat({0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0, 0}), 32));
  ASSERT_TRUE(img);
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_EQ(Bytes({255, 255, 255}), FirstPixel(*img, 3));
  EXPECT_EQ(48u, img->Samples().size());
  // 2.0 (0x4000) and -1.0 (0xBC00) are limited, not wrapped.
  img = Decode(MakeJxr(GUID_PKPixelFormat64bppRGBHalf, 4, 4, Repeat({0x00, 0x40, 0x00, 0xBC, 0x00, 0x38, 0, 0}), 32));
  ASSERT_TRUE(img);
  EXPECT_EQ(Bytes({255, 0, 127}), FirstPixel(*img, 3));

  // 8-bit gray.
  img = Decode(MakeJxr(GUID_PKPixelFormat8bppGray, 4, 4, Repeat({77}), 4));
  ASSERT_TRUE(img);
  EXPECT_EQ(kGray, img->GetColorSpaceKind());
  EXPECT_EQ(Bytes({77}), FirstPixel(*img, 1));

  // 32bppBGRA keeps its alpha; premultiplied PBGRA is divided by it.
  img = Decode(MakeJxr(GUID_PKPixelFormat32bppBGRA, 4, 4, Repeat({10, 20, 30, 128}), 16));
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->HasAlpha());
  EXPECT_EQ(4, img->GetNumComps());
  EXPECT_EQ(Bytes({30, 20, 10, 128}), FirstPixel(*img, 4));
  img = Decode(MakeJxr(GUID_PKPixelFormat32bppPBGRA, 4, 4, Repeat({0, 32, 64, 128}), 16));
  ASSERT_TRUE(img);
  EXPECT_EQ(Bytes({127, 63, 0, 128}), FirstPixel(*img, 4));

  // Five channels without a profile: CMYK from the first four.
  img = Decode(MakeJxr(GUID_PKPixelFormat40bpp5Channels, 4, 4, Repeat({1, 2, 3, 4, 5}), 20));
  ASSERT_TRUE(img);
  EXPECT_EQ(kCMYK, img->GetColorSpaceKind());
  EXPECT_EQ(4, img->GetNumComps());
  EXPECT_EQ(Bytes({1, 2, 3, 4}), FirstPixel(*img, 4));
}

TEST(HDPhotoImportTest, ProfilesOfTheCallerAndTheFile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  Bytes profile(size);
  cmsSaveProfileToMem(srgb, profile.data(), &size);
  cmsCloseProfile(srgb);
  const Bytes file = MakeJxr(GUID_PKPixelFormat24bppRGB, 4, 4, Repeat({1, 2, 3}), 12);
  std::unique_ptr<Filters::Filter> src = std::make_unique<Filters::ExtBufInputFilter>(file.data(), UInt32(file.size()));
  std::unique_ptr<Filters::Filter> icc = std::make_unique<Filters::ExtBufInputFilter>(profile.data(), UInt32(profile.size()));
  auto img = Image::Create(src, &icc, ImportOptions{});
  ASSERT_TRUE(img);
  EXPECT_EQ(kICCBased, img->GetColorSpaceKind());
  EXPECT_EQ(profile, img->ICCBytes());
  // Without one: no profile.
  img = Decode(file);
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_THROW(img->GetICCProfile(), Common::Exception);
  // A profiled five-channel file becomes RGB through its profile... which
  // must describe five channels; an sRGB profile cannot, and fails cleanly.
  const Bytes five = MakeJxr(GUID_PKPixelFormat40bpp5Channels, 4, 4, Repeat({1, 2, 3, 4, 5}), 20, profile);
  try {
    img = Decode(five);
    ASSERT_TRUE(img);
    EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  } catch (const Common::Exception& e) {
    EXPECT_STREQ("Import HDPhoto: Cannot create transformation", e.GetMessage());
  }
}

TEST(HDPhotoImportTest, DamagedFilesFailCleanly) {
  Bytes file = MakeJxr(GUID_PKPixelFormat24bppRGB, 4, 4, Repeat({1, 2, 3}), 12);
  ASSERT_GT(file.size(), 40u);
  for (size_t cut : {size_t(4), size_t(16), file.size() / 2}) {
    Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      Decode(part);
    } catch (const Common::Exception&) {
    }
  }
  Bytes junk = {'I', 'I', 0xBC, 1, 0, 0, 0, 0};
  EXPECT_THROW(Decode(junk), Common::Exception);
  // Damaged coded data (some of which makes jxrlib itself crash): every
  // outcome is an image or the library's exception.
  const Bytes rgb = MakeJxr(GUID_PKPixelFormat32bppBGRA, 20, 20, Repeat({1, 2, 3, 4}, 400), 80);
  unsigned seed = 12345;
  int decoded = 0, refused = 0, unrecognised = 0;
  for (int m = 0; m < 300; ++m) {
    Bytes damaged = rgb;
    for (int j = 0; j < 1 + m % 8; ++j) {
      seed = seed * 1103515245 + 12345;
      damaged[(seed >> 8) % damaged.size()] ^= static_cast<UChar>(seed >> 3);
    }
    try {
      if (Decode(damaged)) {
        ++decoded;
      } else {
        ++unrecognised;  // the signature itself was hit
      }
    } catch (const Common::Exception&) {
      ++refused;
    }
  }
  EXPECT_EQ(decoded + refused + unrecognised, 300);
  EXPECT_GT(refused, 0);
}

TEST(HDPhotoImportTest, EmbedsAsAnImage) {
  const std::string pdf = testing::OnePage("", "<< >>");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  const Bytes file = MakeJxr(GUID_PKPixelFormat24bppRGB, 4, 4, Repeat({200, 100, 50}), 12);
  SDF::Obj* image = PDF::CreateImageFromFile(
      doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(file.data(), UInt32(file.size())));
  ASSERT_TRUE(image);
  EXPECT_STREQ("FlateDecode", image->FindObj("Filter")->GetName());
  EXPECT_STREQ("DeviceRGB", image->FindObj("ColorSpace")->GetName());
  EXPECT_EQ(150, image->FindObj("HRes")->GetNumber());
}

}  // namespace
}  // namespace Img
}  // namespace kyv
