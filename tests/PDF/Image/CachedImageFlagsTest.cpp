// What a cached image says of its image before decoding it: the flags that
// choose the conversion and the mask, the colour space the samples are
// converted from, and the channels of the converted pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ImageWriters.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/Image.h"
#include "PDF/Render/ImageRenderer.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "tests/PDF/ContentTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using C = CachedImage;

// Encodes a one-component picture for the JPEG cases. The samples are i * 7 cut to a byte, so they
// wrap: sample 36 is 252 and sample 37 is 3. At 16 x 16 the 256 samples take each byte value
// exactly once, as 7 is odd.
std::string GrayJpeg(UInt32 w, UInt32 h) {
  std::vector<UChar> gray(size_t(w) * h);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = UChar(i * 7);
  std::vector<UChar> jpeg;
  // The height is passed before the width. Swapping them goes unnoticed with the square pictures
  // used here, but not with others.
  Filters::JPEG::JPEGCompress(jpeg, gray.data(), h, w, w, 0, 90, 72, false);
  return std::string(jpeg.begin(), jpeg.end());
}

// One row of the table below, filled by position: a field added or moved shifts the values of
// every row. The defaults in the middle do not shorten a row, because flags and the fields after
// it have to be given.
struct FlagCase {
  const char* name;
  std::string dict;  // object 6, the image
  std::string data;
  // False asks for the mask of object 6 instead of the image itself. The expected values in that
  // row then describe object 7 or 9.
  bool is_image = true;
  bool overprint = false;
  UInt32 output_channels = 3;
  UInt32 flags;
  // Channels of a converted pixel, which may differ from both components and output_channels. Gray
  // with a colour key has 1 component and 4 channels; two inks keep 2 channels with overprint and
  // become 4 without.
  UInt32 channels;
  ColorSpace::Type space;  // of the samples converted
  UInt32 components;
  // When set, constructing the description has to throw with exactly this text, and the zeros
  // given for flags, channels and components are not compared. It stands last so that the other
  // rows can leave it out.
  const char* error = nullptr;
};

TEST(CachedImageFlags, EachKindOfImageGetsItsFlagsSpaceAndChannels) {
  // Leaves out the colour space, which each row appends. A 2 x 2 image at 8 bits takes 4 bytes per
  // component, hence 12 bytes for RGB and 8 for two inks. The row with 3 bits names
  // BitsPerComponent a second time, and its expected error depends on the later value being the
  // one used.
  const std::string rgb8 = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 ";
  const std::string cmyk8 = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 ";
  const std::vector<FlagCase> cases = {
      {"gray, 1 bit", "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x55", true, false, 3,
       C::kGray | C::kOneBit, 1, ColorSpace::kDeviceGray, 1},
      {"CalGray, 8 bits", "/Width 1 /Height 1 /ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /BitsPerComponent 8",
       "\x80", true, false, 3, C::kGray, 1, ColorSpace::kCalGray, 1},
      {"indexed over RGB", rgb8 + "/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>]", "\0\1\1\0", true, false,
       3, C::kIndexed, 3, ColorSpace::kDeviceRGB, 3},
      {"indexed over gray", rgb8 + "/ColorSpace [/Indexed /DeviceGray 1 <00FF>]", "\0\1\1\0", true, false, 3,
       C::kIndexed | C::kGray, 1, ColorSpace::kDeviceGray, 1},
      {"RGB, soft mask with a black Matte", rgb8 + "/ColorSpace /DeviceRGB /SMask 7 0 R /Interpolate true",
       std::string(12, 'x'), true, false, 3, C::kSoftMaskRGB | C::kMatteZero | C::kInterpolate, 3,
       ColorSpace::kDeviceRGB, 3},
      {"RGB, soft mask with a red Matte", rgb8 + "/ColorSpace /DeviceRGB /SMask 8 0 R", std::string(12, 'x'), true,
       false, 3, C::kSoftMaskRGB, 3, ColorSpace::kDeviceRGB, 3},
      {"CMYK, soft mask", cmyk8 + "/ColorSpace /DeviceCMYK /SMask 7 0 R", std::string(16, 'x'), true, false, 4, 0,
       4, ColorSpace::kDeviceCMYK, 4},
      {"gray, colour key", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", "abcd",
       true, false, 3, C::kGray | C::kColorKey, 4, ColorSpace::kDeviceGray, 1},
      {"gray 1 bit, colour key", "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Mask [0 0]",
       "\x55", true, false, 3, C::kGray | C::kColorKey, 4, ColorSpace::kDeviceGray, 1},
      {"RGB, stencil mask", rgb8 + "/ColorSpace /DeviceRGB /Mask 9 0 R", std::string(12, 'x'), true, false, 3,
       C::kStencilMask, 3, ColorSpace::kDeviceRGB, 3},
      {"image mask", "/Width 8 /Height 1 /ImageMask true", "\x55", true, false, 3, C::kImageMask | C::kOneBit, 1,
       ColorSpace::kDeviceGray, 1},
      {"a soft mask as child", rgb8 + "/ColorSpace /DeviceRGB /SMask 7 0 R", std::string(12, 'x'), false, false, 3,
       C::kChildMask | C::kGray, 1, ColorSpace::kDeviceGray, 1},
      {"a stencil /Mask as child", rgb8 + "/ColorSpace /DeviceRGB /Mask 9 0 R", std::string(12, 'x'), false,
       false, 3, C::kImageMask | C::kOneBit, 1, ColorSpace::kDeviceGray, 1},
      {"two inks drawn with overprint",
       rgb8 + "/ColorSpace [/DeviceN [/Spot1 /Spot2] /DeviceCMYK 10 0 R]", std::string(8, 'x'), true, true, 4,
       C::kOverprint, 2, ColorSpace::kDeviceN, 2},
      {"two inks without overprint", rgb8 + "/ColorSpace [/DeviceN [/Spot1 /Spot2] /DeviceCMYK 10 0 R]",
       std::string(8, 'x'), true, false, 4, 0, 4, ColorSpace::kDeviceN, 2},
      {"Separation None", rgb8 + "/ColorSpace [/Separation /None /DeviceGray 11 0 R]", std::string(4, 'x'), true, false,
       3, C::kNoneColorant, 3, ColorSpace::kSeparation, 1},
      {"JPEG of one component declared RGB",
       "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", GrayJpeg(16, 16), true,
       false, 3, C::kGrayJpeg | C::kGray, 1, ColorSpace::kDeviceGray, 1},
      {"JPEG of one component declared gray",
       "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", GrayJpeg(16, 16),
       true, false, 3, C::kGray, 1, ColorSpace::kDeviceGray, 1},
      {"JPEG whose data is damaged",
       "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", "not a JPEG", true,
       false, 3, 0, 3, ColorSpace::kDeviceRGB, 3},
      {"3 bits per component", rgb8 + "/ColorSpace /DeviceRGB /BitsPerComponent 3", std::string(3, 'x'), true,
       false, 3, 0, 0, ColorSpace::kDeviceRGB, 0, "Disallowed bit depth"},
      {"no mask to describe", rgb8 + "/ColorSpace /DeviceRGB", std::string(12, 'x'), false, false, 3, 0, 0,
       ColorSpace::kDeviceRGB, 0, "Image has no mask"},
  };
  // Each row gets a document of its own, since object 6 differs. Objects 7 to 11 are written
  // whether or not the row refers to them.
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PdfBuilder pdf;
    pdf.SetPage("");
    pdf.SetStream(6, c.dict, c.data);
    const std::string mask = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 ";
    // Zeros written both as integers and as a real: the Matte counts as zero by value, not by how
    // it is spelled. Object 9 below has no Matte, and object 8 has a nonzero first entry, so
    // neither may give kMatteZero.
    pdf.SetStream(7, mask + "/Matte [0 0.0 0]", "abcd");
    pdf.SetStream(8, mask + "/Matte [1 0 0]", "abcd");
    // Two pixels a row at one bit, each row padded to a byte: 0x40 starts with the bits 01 and
    // 0x80 with 10.
    pdf.SetStream(9, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true", "\x40\x80");
    // Tint transform for the two inks: it drops both inputs and pushes four zeros, one for each
    // CMYK component, matching the two Domain pairs and four Range pairs.
    pdf.SetStream(10, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{pop pop 0 0 0 0}");
    // An empty program leaves its one input on the stack as the one output, which is what the
    // Separation over DeviceGray needs.
    pdf.SetStream(11, "/FunctionType 4 /Domain [0 1] /Range [0 1]", "{}");
    testing::OpenedPdf opened(pdf);
    SDF::Obj* stream = opened.m_doc->GetSDFDoc()->GetObj(6)->GetDirect(true);
    // A failure here returns from the whole test, so the rows after it are not run.
    ASSERT_TRUE(stream && stream->IsStream());
    const Image image(stream);
    if (c.error) {
      try {
        CachedImage described(image, c.output_channels, c.is_image, c.overprint);
        // Reached only if the constructor returns, which would otherwise let a row expecting an
        // error pass silently.
        ADD_FAILURE() << "no exception";
      } catch (const Common::Exception& e) {
        EXPECT_EQ(std::string(e.GetMessage()), c.error);
      }
      continue;
    }
    const CachedImage described(image, c.output_channels, c.is_image, c.overprint);
    EXPECT_EQ(described.GetFlags(), c.flags) << std::hex << described.GetFlags();
    EXPECT_EQ(described.GetChannelCount(), c.channels);
    EXPECT_EQ(described.GetColorSpace().GetType(), c.space);
    EXPECT_EQ(described.GetComponentCount(), c.components);
    EXPECT_EQ(described.GetOutputChannels(), c.output_channels);
    // The width is compared with that of the key object, so for a child it is the mask's width
    // that counts and not that of object 6.
    EXPECT_EQ(described.GetWidth(), UInt32(Image(described.GetKeyObject()).GetImageWidth()));
    if (c.is_image) {
      EXPECT_EQ(described.GetKeyObject(), stream);
      // The declared family, whatever the samples convert from.
      EXPECT_EQ(described.GetFamily(), Int32(image.GetImageColorSpace().GetType()));
    } else {
      // Holds for the stencil in object 9 too, which declares no colour space at all.
      EXPECT_NE(described.GetKeyObject(), stream) << "a child mask is keyed by its mask";
      EXPECT_EQ(described.GetFamily(), Int32(ColorSpace::kDeviceGray));
    }
  }
}

// The held flag belongs to the range last set, not to the widest one ever held. Narrowing keeps
// the flag but also shrinks the range it stands for, so going back to the earlier range clears it.
TEST(CachedImageFlags, ALevelRangeOutsideTheOneHeldClearsTheHeldFlag) {
  testing::PdfBuilder pdf;
  pdf.SetPage("");
  pdf.SetStream(6, "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(64 * 64, 'x'));
  testing::OpenedPdf opened(pdf);
  CachedImage described(Image(opened.m_doc->GetSDFDoc()->GetObj(6)->GetDirect(true)), 3, true, false);
  EXPECT_EQ(described.GetLowestLevel(), 0u);
  EXPECT_EQ(described.GetHighestLevel(), 0u);
  // The range has to be set before it is marked as held: the mark covers the levels current at
  // that moment, here 1 to 3.
  described.SetLevelRange(1, 3);
  described.SetLevelsHeld();
  struct Step {
    UInt32 lo, hi;
    bool held;
  };
  // Inside the range held, then wider at either end.
  for (const Step& s : {Step{1, 3, true}, Step{2, 3, true}, Step{1, 3, false}}) {
    // The steps build on one another. 1..3 equals the range held, 2..3 lies inside it, and the
    // final 1..3 is then wider than 2..3 at the low end, so the flag goes although those levels
    // were marked at the start.
    described.SetLevelRange(s.lo, s.hi);
    EXPECT_EQ(described.Has(CachedImage::kLevelsHeld), s.held) << s.lo << ".." << s.hi;
    EXPECT_EQ(described.GetLowestLevel(), s.lo);
    EXPECT_EQ(described.GetHighestLevel(), s.hi);
  }
  // The range is 1..3 again but no longer marked, so it is marked anew before the high end is
  // tried.
  described.SetLevelsHeld();
  described.SetLevelRange(1, 4);
  EXPECT_FALSE(described.Has(CachedImage::kLevelsHeld)) << "a higher level than held";
  EXPECT_THROW(described.Decode(CachedImage::Options()), Common::Exception) << "a description decodes nothing";
  EXPECT_EQ(described.GetLevelCount(), 0);
}

TEST(CachedImageFlags, TheCacheDescribesEachUseOnceUnderItsOwnKey) {
  testing::PdfBuilder pdf;
  pdf.SetPage("");
  const std::string rgb = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 ";
  // 6 has a soft mask, 7, which is also drawn as an image of its own.
  pdf.SetStream(6, rgb + "/ColorSpace /DeviceRGB /SMask 7 0 R", std::string(12, 'x'));
  // Interpolate is set on the mask alone, so finding kInterpolate for the mask of 6 shows that the
  // flag is read from 7.
  pdf.SetStream(7, rgb + "/ColorSpace /DeviceGray /Interpolate true", "abcd");
  pdf.SetStream(8, rgb + "/ColorSpace /DeviceRGB /BitsPerComponent 3", std::string(3, 'x'));
  testing::OpenedPdf opened(pdf);
  SDF::Obj* image = opened.m_doc->GetSDFDoc()->GetObj(6)->GetDirect(true);
  SDF::Obj* mask = opened.m_doc->GetSDFDoc()->GetObj(7)->GetDirect(true);
  using Cache = Render::DecodedImageCache;
  // The two choices are added to the object's key: 1 for overprint and 2 for use as a mask. One
  // object thus has four keys in a row, and its description as an image cannot be returned for its
  // use as a mask.
  const UInt64 plain = Cache::DescriptionKey(mask, true, false);
  EXPECT_EQ(Cache::DescriptionKey(mask, true, true), plain + 1) << "the overprint variant";
  EXPECT_EQ(Cache::DescriptionKey(mask, false, false), plain + 2) << "the object as another image's mask";
  EXPECT_EQ(Cache::DescriptionKey(mask, false, true), plain + 3);

  // Declared after the document, so it is destroyed first, while the objects it was asked about
  // still exist.
  Cache cache;
  struct Use {
    SDF::Obj* object;
    bool is_image, overprint;
    UInt32 output_channels;
    UInt32 flags, channels;
    UInt64 made;  // descriptions made so far
  };
  // The order matters, as made is a running total over one cache. A total equal to the row before
  // means the description was found, and one higher means it was made: the two requests with 4
  // channels give 5 and 6, then 3 channels stays at 6.
  const Use uses[] = {
      {image, true, false, 3, C::kSoftMaskRGB, 3, 1},
      {image, true, false, 3, C::kSoftMaskRGB, 3, 1},  // found again
      {image, true, true, 3, C::kSoftMaskRGB | C::kOverprint, 3, 2},
      {image, false, false, 3, C::kChildMask | C::kGray | C::kInterpolate, 1, 3},  // 7 as 6's mask
      {mask, true, false, 3, C::kGray | C::kInterpolate, 1, 4},                    // 7 itself
      {mask, true, false, 3, C::kGray | C::kInterpolate, 1, 4},
      // Kept for 3 channels, asked for with 4: a one-off, the kept facts
      // stay and are found again.
      {image, true, false, 4, C::kSoftMaskRGB, 4, 5},
      {image, true, false, 4, C::kSoftMaskRGB, 4, 6},
      {image, true, false, 3, C::kSoftMaskRGB, 3, 6},
  };
  int i = 0;
  for (const Use& u : uses) {
    SCOPED_TRACE(i++);
    const Cache::ImageFacts facts = cache.Describe(u.object, u.is_image, u.output_channels, u.overprint);
    EXPECT_EQ(facts.flags, u.flags) << std::hex << facts.flags;
    EXPECT_EQ(facts.channels, u.channels);
    EXPECT_EQ(facts.output_channels, u.output_channels);
    EXPECT_EQ(cache.Descriptions(), u.made);
  }
  // A description that fails keeps nothing and fails again.
  SDF::Obj* bad = opened.m_doc->GetSDFDoc()->GetObj(8)->GetDirect(true);
  // The second round shows that the first failure left nothing behind that a later call could
  // return as a valid description.
  for (int k = 0; k < 2; ++k) EXPECT_THROW(cache.Describe(bad, true, 3, false), Common::Exception);
  // Object 7 has no mask of its own, so describing it as an image succeeds above while asking for
  // its mask throws.
  EXPECT_THROW(cache.Describe(mask, false, 3, false), Common::Exception) << "no mask";
  // Still the total of the last row: the three failed calls are not counted.
  EXPECT_EQ(cache.Descriptions(), 6u);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
