/*
 * Encodes small red and green pictures in memory, stores them as parts of an OPC package, and
 * checks what LoadPictureWithEffects leaves in a NamedBufferStorage under the key it is given.
 * Results are read back from the storage and, where pixels matter, decoded again, so the checks
 * cover format, samples and alpha together. Loads within one test share one storage, so their
 * order counts: the last load of the first test succeeds only because an earlier one filled the
 * same key. The other tests cover refused pictures, the pixel limit and palette transparency.
 */
#include "OOXML/Common/PictureCache.h"

#include <gtest/gtest.h>

#include "Filters/ImageWriters.h"
#include "Image/Image.h"
#include "OPC/Package.h"
#include "OPC/Part.h"

namespace kyv {
namespace OOXML {
namespace {

class Grayscale : public iColorMapping {
public:
  void Apply(UInt8 rgba[4]) const override {
    // The weights add up to 100, so the result stays within 0 to 255. The red sample 250, 10, 10
    // gives (7500 + 590 + 110) / 100 = 82.
    const UInt8 g = static_cast<UInt8>((rgba[0] * 30 + rgba[1] * 59 + rgba[2] * 11) / 100);
    rgba[0] = rgba[1] = rgba[2] = g;
  }
  std::string Describe() const override { return "grayscl"; }
  bool CanMakeTransparent() const override { return false; }
};

// The thresholds leave room for JPEG loss: red is encoded as 250, 10, 10 and may drift a little,
// yet stays above 200 and below 60. Green pixels keep the alpha they came with.
class HalfTransparentRed : public iColorMapping {
public:
  void Apply(UInt8 rgba[4]) const override {
    if (rgba[0] > 200 && rgba[1] < 60) rgba[3] = 128;
  }
  std::string Describe() const override { return "clrChange"; }
  bool CanMakeTransparent() const override { return true; }
};

// Rows are packed without padding, the left half red and the right half green. A fourth component,
// if asked for, is 0 throughout.
std::vector<UChar> RedGreenRows(UInt32 w, UInt32 h, UInt32 comps) {
  // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
  std::vector<UChar> rows(static_cast<size_t>(w) * h * comps);
  for (UInt32 y = 0; y < h; ++y) {
    for (UInt32 x = 0; x < w; ++x) {
      UChar* p = &rows[(static_cast<size_t>(y) * w + x) * comps];
      p[0] = x < w / 2 ? 250 : 10;
      p[1] = x < w / 2 ? 10 : 250;
      p[2] = 10;
      if (comps == 4) p[3] = 0;
    }
  }
  return rows;
}

std::vector<UChar> Jpeg(int colour_type = 1) {
  // The component count also sets the row stride passed below: 32 * 3 = 96 bytes, or 32 * 4 = 128
  // for colour type 2.
  const UInt32 comps = colour_type == 2 ? 4 : 3;
  std::vector<UChar> rows = RedGreenRows(32, 16, comps);
  std::vector<UChar> out;
  Filters::JPEG::JPEGCompress(out, rows.data(), 16, 32, 32 * comps, colour_type, 90, 72, false);
  return out;
}

std::vector<UChar> Png() {
  std::vector<UChar> rows = RedGreenRows(32, 16, 3);
  std::vector<UChar> out;
  Filters::PNG::PNGCompress(out, rows.data(), 16, 32, 32 * 3, 2, 8, nullptr, 72, nullptr, 0, -1);
  return out;
}

// Add uses the new part without a null check, so each test gives a package distinct part names.
struct Pictures {
  OPC::Package package;
  void Add(const char* name, const std::vector<UChar>& bytes) {
    package.AddPart(name, "", OPC::Package::kFail)->SetBytes(bytes.data(), bytes.size());
  }
};

std::unique_ptr<Img::Image> Decode(const std::vector<UInt8>& bytes) { return Img::Image::Create(bytes.data(), bytes.size()); }

// The decoded samples, also of decoders that decode on request.
std::vector<UChar> Pixels(const Img::Image& image) {
  // Empty samples mean that the picture must be decoded through its filter. Without a filter the
  // result is empty, which the callers catch by asserting the size before they index.
  if (!image.Samples().empty()) return image.Samples();
  std::unique_ptr<Filters::Filter> data = image.GetDecodedData();
  return data ? Img::ReadWholeFilter(*data) : std::vector<UChar>();
}

TEST(PictureCacheTest, PhotographsPngsAndEffects) {
  Pictures p;
  const std::vector<UChar> jpeg = Jpeg();
  p.Add("/media/photo.jpeg", jpeg);
  p.Add("/media/flat.png", Png());
  NamedBufferStorage storage;
  // A photograph without effects keeps its bytes.
  ASSERT_TRUE(LoadPictureWithEffects("/media/photo.jpeg", p.package, "/media/photo.jpeg", nullptr, 0, storage));
  // Comparing bytes and not pixels also catches a needless second compression, which a pixel check
  // with a tolerance would let through.
  EXPECT_EQ(storage.GetBuffer("/media/photo.jpeg"), std::vector<UInt8>(jpeg.begin(), jpeg.end()));

  Grayscale gray;
  const iColorMapping* effects[] = {&gray};
  // The same part is stored under a second key, so the version with the effect does not replace
  // the plain one.
  ASSERT_TRUE(LoadPictureWithEffects("/media/photo.jpeg", p.package, "grayscl//media/photo.jpeg", effects, 1, storage));
  auto grey = Decode(storage.GetBuffer("grayscl//media/photo.jpeg"));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->GetType(), Img::kJPEG);
  const std::vector<UChar> grey_pixels = Pixels(*grey);
  ASSERT_GE(grey_pixels.size(), 3u);
  const UChar* px = grey_pixels.data();
  // JPEG is lossy, so equal channels may come back slightly apart.
  EXPECT_NEAR(px[0], px[1], 6);
  EXPECT_NEAR(px[1], px[2], 6);

  ASSERT_TRUE(LoadPictureWithEffects("/media/flat.png", p.package, "/media/flat.png", nullptr, 0, storage));
  auto png = Decode(storage.GetBuffer("/media/flat.png"));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->GetType(), Img::kPNG);
  const std::vector<UChar> png_pixels = Pixels(*png);
  ASSERT_EQ(png_pixels.size(), 32u * 16u * png->GetNumComps());
  EXPECT_EQ(png_pixels[0], 250);
  // Pixel 31 is the last of the first row and lies in the green half; + 1 picks its green sample.
  // PNG is lossless, so the value must be exact.
  EXPECT_EQ(png_pixels[31 * png->GetNumComps() + 1], 250);

  // A transparent effect on a photograph makes a PNG with alpha.
  HalfTransparentRed red;
  const iColorMapping* see_through[] = {&red};
  ASSERT_TRUE(LoadPictureWithEffects("/media/photo.jpeg", p.package, "clrChange//media/photo.jpeg", see_through, 1,
                                     storage));
  auto alpha = Decode(storage.GetBuffer("clrChange//media/photo.jpeg"));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetType(), Img::kPNG);
  EXPECT_TRUE(alpha->HasAlpha());
  const std::vector<UChar> alpha_pixels = Pixels(*alpha);
  ASSERT_GE(alpha_pixels.size(), 4u);
  // The first pixel is red, so the effect set its alpha, the fourth sample, to 128.
  EXPECT_EQ(alpha_pixels[3], 128);

  // Stored once: a second use needs no part at all.
  p.package.RemovePart(p.package.GetPart("/media/flat.png"));
  EXPECT_TRUE(LoadPictureWithEffects("/media/flat.png", p.package, "/media/flat.png", nullptr, 0, storage));
  EXPECT_NE(storage.GetDataForPath("/media/flat.png"), nullptr);
  EXPECT_EQ(storage.GetDataForPath("unknown"), nullptr);
}

TEST(PictureCacheTest, RefusedPictures) {
  Pictures p;
  p.Add("/media/cmyk.jpeg", Jpeg(2));
  p.Add("/media/a.emf", {1, 2, 3});
  p.Add("/media/b.EMF", {1, 2, 3});
  // The eight signature bytes are right but no complete chunk follows, so the picture looks like a
  // PNG and still cannot be decoded.
  p.Add("/media/broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  p.Add("/media/big.png", Png());
  NamedBufferStorage storage;
  for (const char* name : {"/media/cmyk.jpeg", "/media/a.emf", "/media/b.EMF", "/media/broken.png", "/media/none.png"}) {
    EXPECT_FALSE(LoadPictureWithEffects(name, p.package, name, nullptr, 0, storage)) << name;
    // A refused picture must leave no entry behind, not even a partial one.
    EXPECT_TRUE(storage.GetBuffer(name).empty()) << name;
  }
  // The limits are shared by the whole process, so they are saved here and put back before the
  // last load. The check in between is an EXPECT, so a failure there does not skip the restore.
  const PictureLimits saved = PictureLimits::Get();
  PictureLimits small;
  // The picture has 32 * 16 = 512 pixels, well above 100.
  small.max_pixels = 100;
  PictureLimits::Set(small);
  EXPECT_FALSE(LoadPictureWithEffects("/media/big.png", p.package, "/media/big.png", nullptr, 0, storage));
  PictureLimits::Set(saved);
  // The same key loads once the limit is back, so a refusal is not remembered.
  EXPECT_TRUE(LoadPictureWithEffects("/media/big.png", p.package, "/media/big.png", nullptr, 0, storage));
}

TEST(PictureCacheTest, PaletteTransparencyIsKept) {
  const UChar palette[6] = {255, 0, 0, 0, 0, 255};
  // One alpha value for each palette entry: index 0, red, is fully transparent and index 1, blue,
  // is opaque.
  const UChar alpha[2] = {0, 255};
  std::vector<UChar> rows(8 * 4);
  // The width of 8 is even, so each row starts with index 0 and the columns alternate.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 2;
  std::vector<UChar> png;
  Filters::PNG::PNGCompress(png, rows.data(), 4, 8, 8, 4, 8, palette, 72, alpha, 2, -1);
  Pictures p;
  p.Add("/media/pal.png", png);
  NamedBufferStorage storage;
  ASSERT_TRUE(LoadPictureWithEffects("/media/pal.png", p.package, "/media/pal.png", nullptr, 0, storage));
  auto out = Decode(storage.GetBuffer("/media/pal.png"));
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->HasAlpha());
  const std::vector<UChar> pixels = Pixels(*out);
  ASSERT_GE(pixels.size(), 8u);
  EXPECT_EQ(pixels[3], 0);
  // The second pixel starts at sample 4 and has index 1, so its blue and alpha are both 255.
  EXPECT_EQ(pixels[4 + 2], 255);
  EXPECT_EQ(pixels[4 + 3], 255);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
