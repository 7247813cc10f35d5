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
#include "Image/HDPhotoFrame.h"
#include "Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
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

UInt32 Get16(const Bytes& b, size_t at) { return UInt32(b.at(at)) | (UInt32(b.at(at + 1)) << 8); }
UInt32 Get32(const Bytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }
void Put16(Bytes& b, size_t at, UInt32 v) {
  b.at(at) = UChar(v);
  b.at(at + 1) = UChar(v >> 8);
}
void Put32(Bytes& b, size_t at, UInt32 v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Where the link to the next directory of the one at `dir` lies.
size_t LinkOf(const Bytes& b, size_t dir) { return dir + 2 + 12 * Get16(b, dir); }

// Where the link of the chain's last directory lies.
size_t LastLink(const Bytes& b) {
  size_t dir = Get32(b, 4);
  for (int guard = 0; guard < 1000 && Get32(b, LinkOf(b, dir)) != 0; ++guard) dir = Get32(b, LinkOf(b, dir));
  return LinkOf(b, dir);
}

// The single-frame files chained into one container, frames in order: each
// later file's bytes after its 8-byte header go at the end, the offsets in
// its directory moved by where they land, and the chain's last link points
// at its directory.
Bytes JoinFrames(const std::vector<Bytes>& files) {
  static const UInt32 kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  Bytes out = files.at(0);
  for (size_t k = 1; k < files.size(); ++k) {
    Bytes next = files[k];
    if (out.size() & 1) out.push_back(0);
    const UInt32 shift = UInt32(out.size()) - 8;
    const size_t dir = Get32(next, 4);
    for (UInt32 i = 0; i < Get16(next, dir); ++i) {
      const size_t e = dir + 2 + 12 * i;
      const UInt32 tag = Get16(next, e), type = Get16(next, e + 2);
      // Directories of their own would need their offsets moved too.
      EXPECT_TRUE(tag != WMP_tagEXIFMetadata && tag != WMP_tagGPSInfoMetadata);
      if (tag == WMP_tagImageOffset || tag == WMP_tagAlphaOffset ||
          (type < 13 && kTypeSizes[type] * Get32(next, e + 4) > 4)) {
        Put32(next, e + 8, Get32(next, e + 8) + shift);
      }
    }
    Put32(out, LastLink(out), UInt32(dir + shift));
    out.insert(out.end(), next.begin() + 8, next.end());
  }
  return out;
}

// A copy of the directory at `dir` (so a frame of the same coded data) put
// at the end of the chain.
void AppendDirectory(Bytes& file, size_t dir) {
  if (file.size() & 1) file.push_back(0);
  const size_t at = file.size();
  const size_t length = 2 + 12 * Get16(file, dir);
  Bytes copy(file.begin() + static_cast<std::ptrdiff_t>(dir),
             file.begin() + static_cast<std::ptrdiff_t>(dir + length));
  copy.insert(copy.end(), 4, 0);
  Put32(file, LastLink(file), UInt32(at));
  file.insert(file.end(), copy.begin(), copy.end());
}

const Bytes kRed = {200, 10, 10}, kGreen = {10, 200, 10}, kBlue = {10, 10, 200};

// A lossless 24bppRGB frame of one colour.
Bytes Frame(const Bytes& colour, I32 width, I32 height, const Bytes& profile = {}) {
  return MakeJxr(GUID_PKPixelFormat24bppRGB, width, height, Repeat(colour, width * height), U32(width * 3), profile);
}

// The pixel at column `x`, row `y` of an 8-bit RGB image.
Bytes PixelAt(const Image& img, int x, int y) {
  const size_t at = (size_t(y) * size_t(img.GetWidth()) + size_t(x)) * 3;
  return Bytes(img.Samples().begin() + static_cast<std::ptrdiff_t>(at),
               img.Samples().begin() + static_cast<std::ptrdiff_t>(at + 3));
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

TEST(HDPhotoImportTest, TheLastFrameOfSeveralComesOut) {
  const Bytes red = Frame(kRed, 4, 4), green = Frame(kGreen, 6, 2), blue = Frame(kBlue, 8, 6);
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    I32 width, height;
    Bytes colour;
  };
  const Case cases[] = {
      {"red, blue", {red, blue}, 8, 6, kBlue},
      {"red, green, blue", {red, green, blue}, 8, 6, kBlue},
      {"blue, green, red", {blue, green, red}, 4, 4, kRed},
      {"blue, red, green", {blue, red, green}, 6, 2, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = JoinFrames(c.frames);
    EXPECT_EQ(c.frames.size(), HDPhotoFrameOffsets(file.data(), file.size()).size());
    auto img = Decode(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(c.width, img->GetWidth());
    EXPECT_EQ(c.height, img->GetHeight());
    EXPECT_EQ(c.colour, PixelAt(*img, 0, 0));
    EXPECT_EQ(c.colour, PixelAt(*img, c.width - 1, c.height - 1));
  }
  // A single frame's chain is itself.
  EXPECT_EQ(std::vector<UInt32>{Get32(red, 4)}, HDPhotoFrameOffsets(red.data(), red.size()));

  // The profile is the last frame's own, or none when only another frame
  // has one.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(srgb, nullptr, &size);
  Bytes profile(size);
  cmsSaveProfileToMem(srgb, profile.data(), &size);
  cmsCloseProfile(srgb);
  auto img = Decode(JoinFrames({red, Frame(kBlue, 8, 6, profile)}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kICCBased, img->GetColorSpaceKind());
  EXPECT_EQ(profile, img->ICCBytes());
  EXPECT_EQ(kBlue, PixelAt(*img, 3, 3));
  img = Decode(JoinFrames({Frame(kRed, 4, 4, profile), blue}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_TRUE(img->ICCBytes().empty());
  // The caller's profile replaces the last frame's own.
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE own = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsSaveProfileToMem(own, nullptr, &size);
  Bytes callers(size);
  cmsSaveProfileToMem(own, callers.data(), &size);
  cmsCloseProfile(own);
  ASSERT_NE(profile, callers);
  const Bytes profiled = JoinFrames({red, Frame(kBlue, 8, 6, profile)});
  std::unique_ptr<Filters::Filter> src =
      std::make_unique<Filters::ExtBufInputFilter>(profiled.data(), UInt32(profiled.size()));
  std::unique_ptr<Filters::Filter> icc =
      std::make_unique<Filters::ExtBufInputFilter>(callers.data(), UInt32(callers.size()));
  img = Image::Create(src, &icc, ImportOptions{});
  ASSERT_TRUE(img);
  EXPECT_EQ(callers, img->ICCBytes());
  EXPECT_EQ(8, img->GetWidth());

  // Embedded in a document, the image is the last frame too.
  const std::string pdf = testing::OnePage("", "<< >>");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  const Bytes file = JoinFrames({red, green, blue});
  SDF::Obj* image = PDF::CreateImageFromFile(
      doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(file.data(), UInt32(file.size())));
  ASSERT_TRUE(image);
  EXPECT_EQ(8, image->FindObj("Width")->GetNumber());
  EXPECT_EQ(6, image->FindObj("Height")->GetNumber());
}

TEST(HDPhotoImportTest, HostileFrameChainsEndWithTheFramesRead) {
  const Bytes two = JoinFrames({Frame(kRed, 4, 4), Frame(kBlue, 8, 6)});
  const UInt32 first = Get32(two, 4);
  const UInt32 second = Get32(two, LinkOf(two, first));
  const UInt32 size = UInt32(two.size());
  ASSERT_GT(second, first);
  size_t image_entry = 0;
  for (UInt32 i = 0; i < Get16(two, second); ++i) {
    if (Get16(two, second + 2 + 12 * i) == WMP_tagImageOffset) image_entry = second + 2 + 12 * i;
  }
  ASSERT_NE(0u, image_entry);
  struct Case {
    const char* name;
    size_t at;
    UInt32 value;
    bool wide;  // a 32-bit field, else 16-bit
    size_t frames;
    Bytes colour;
  };
  const Case cases[] = {
      {"the first links to itself", LinkOf(two, first), first, true, 1, kRed},
      {"the second links back to the first", LinkOf(two, second), first, true, 2, kBlue},
      {"the second links to itself", LinkOf(two, second), second, true, 2, kBlue},
      {"a link past the end", LinkOf(two, first), size + 100, true, 1, kRed},
      {"a link of the largest offset", LinkOf(two, first), 0xFFFFFFFF, true, 1, kRed},
      {"a link into the header", LinkOf(two, first), 3, true, 1, kRed},
      {"a link to the last two bytes", LinkOf(two, first), size - 2, true, 1, kRed},
      {"a link to coded data", LinkOf(two, first), Get32(two, image_entry + 8), true, 1, kRed},
      {"a directory of 65535 entries", second, 0xFFFF, false, 1, kRed},
      {"a directory of no entries", second, 0, false, 1, kRed},
      {"coded data past the end", image_entry + 8, size + 10, true, 1, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = two;
    if (c.wide) {
      Put32(file, c.at, c.value);
    } else {
      Put16(file, c.at, c.value);
    }
    EXPECT_EQ(c.frames, HDPhotoFrameOffsets(file.data(), file.size()).size());
    auto img = Decode(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(c.colour, PixelAt(*img, 0, 0));
  }

  // A first directory out of the file is no chain: the decoder refuses it.
  Bytes lost = two;
  Put32(lost, 4, size + 10);
  EXPECT_TRUE(HDPhotoFrameOffsets(lost.data(), lost.size()).empty());
  EXPECT_THROW(Decode(lost), Common::Exception);
  EXPECT_TRUE(HDPhotoFrameOffsets(lost.data(), 7).empty());

  // A long chain is followed as far as the cap: `reds` red frames, then a
  // blue one, which is read only while it is within the cap.
  auto chain_of = [&](UInt32 reds) {
    Bytes chain = two;
    Put32(chain, LinkOf(chain, first), 0);
    for (UInt32 i = 1; i < reds; ++i) AppendDirectory(chain, first);
    AppendDirectory(chain, second);
    return chain;
  };
  for (const UInt32 reds : {kMaxHDPhotoFrames - 1, kMaxHDPhotoFrames}) {
    SCOPED_TRACE(reds);
    const Bytes chain = chain_of(reds);
    EXPECT_EQ(size_t(kMaxHDPhotoFrames), HDPhotoFrameOffsets(chain.data(), chain.size()).size());
    auto img = Decode(chain);
    ASSERT_TRUE(img);
    EXPECT_EQ(reds < kMaxHDPhotoFrames ? kBlue : kRed, PixelAt(*img, 0, 0));
  }
}

TEST(HDPhotoImportTest, ATrailingFrameCutShortGivesWayToTheFrameBefore) {
  // The last frame's directory and the start of its coded data are in the
  // file; the rest of its data is cut off. The frame before it comes out.
  const Bytes red = Frame(kRed, 4, 4), green = Frame(kGreen, 6, 4), blue = Frame(kBlue, 64, 48);
  struct Case {
    const char* name;
    std::vector<Bytes> frames;
    Bytes colour;
    I32 width;
  };
  const Case cases[] = {{"two frames", {red, blue}, kRed, 4}, {"three frames", {red, green, blue}, kGreen, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = JoinFrames(c.frames);
    const std::vector<UInt32> dirs = HDPhotoFrameOffsets(file.data(), file.size());
    ASSERT_EQ(c.frames.size(), dirs.size());
    size_t coded = 0;
    for (UInt32 i = 0; i < Get16(file, dirs.back()); ++i) {
      const size_t e = dirs.back() + 2 + 12 * i;
      if (Get16(file, e) == WMP_tagImageOffset) coded = Get32(file, e + 8);
    }
    ASSERT_GT(coded, dirs.back());
    ASSERT_LT(coded + 8, file.size());
    file.resize(coded + 8);
    // The cut frame still counts: its directory and data offset are sound.
    EXPECT_EQ(c.frames.size(), HDPhotoFrameOffsets(file.data(), file.size()).size());
    auto img = Decode(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(c.width, img->GetWidth());
    EXPECT_EQ(c.colour, PixelAt(*img, 0, 0));
    EXPECT_EQ(c.colour, PixelAt(*img, c.width - 1, 3));
  }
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
