// Image description, row conversion to every layout, the byte normaliser,
// the stackable filters and cached images with their levels.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageRowConverter.h"
#include "PDF/Color/ColorModeGuard.h"
#include "PDF/Color/ObjectTextDoc.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::ObjectTextDoc;
using kyv::testing::Stream;
using Bytes = std::vector<Byte>;

// Objects every row case can refer to by number.
const std::vector<kyv::testing::ObjText>& RowObjects() {
  // Object numbers are positions in this list counted from 1, and the tests below use them as bare
  // numbers. New entries belong at the end, since one put in the middle would silently renumber
  // those after it.
  static const std::vector<kyv::testing::ObjText> objects = {
      /* 1 */ "[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]",
      /* 2 */ "[/Indexed /DeviceRGB 1 <000000 FFFFFF>]",
      /* 3 */ "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]",
      /* 4 */ "[1 0]",
      /* 5 */ "[3 0]",
      /* 6 */ "[1 0 1 0 1 0]",
      /* 7 */ "[10 20]",
      /* 8 */ "[10 20 30]",
      /* 9 */ "[0 10 0 10 0 10]",
      /* 10 */ "[/DeviceN [/A /B] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]",
      /* 11 */ "[0 0 5 5]",
      /* 12 */ "[0 300]",
      /* 13 */ "[0 0]",
      /* 14 */ "[10]",
      /* 15 */ "[0 0 0 0 0 0]",
      /* 16 */ "[1 2]",
  };
  return objects;
}

struct RowCase {
  const char* name;
  int cs;  // object number, or -1 Gray, -2 RGB, -3 CMYK
  Int32 width;
  Int32 bpc;
  bool mask;
  int decode;  // object number or 0
  int key;     // object number or 0
  // With this set, a pixel inside the key loses its colour as well as its alpha: gray 15 under the
  // key [10 20] gives 0 0 0 0, while without it gray 10 gives 10 10 10 0.
  bool clear_masked;
  RowLayout layout;
  // Samples are packed from the high bit down and the row is padded to a whole byte, so ten 1-bit
  // pixels take two bytes and the last six bits are padding.
  Bytes packed;
  Bytes expected;
};

// Negative codes pick a device space and need no document. Any other number goes to doc.Ref, so it
// has to be one of the objects from RowObjects.
ColorSpace SpaceOf(ObjectTextDoc& doc, int cs) {
  if (cs == -1) return ColorSpace::CreateDeviceGray();
  if (cs == -2) return ColorSpace::CreateDeviceRGB();
  if (cs == -3) return ColorSpace::CreateDeviceCMYK();
  return ColorSpace(doc.Ref(UInt32(cs)));
}

TEST(ImageRows, TableOfRowsToEveryLayout) {
  // The expected bytes hold for conversion with colour management off, so the guard has to stay in
  // scope through every ConvertRow call.
  kyv::testing::ColorModeGuard guard(kColorManagementOff);
  ObjectTextDoc doc(RowObjects());
  using L = RowLayout;
  // 0x1B is the 2-bit samples 0, 1, 2, 3, which scale by 85 to 0, 85, 170, 255 in gray. The decode
  // array [3 0] turns them into the indices 3, 2, 1, 0, so the palette comes out white, blue,
  // green, red. Index 200 in a palette of four is held at 3. Colour keys compare the sample before
  // scaling, both ends included: [1 2] removes the 2-bit grays 85 and 170. In a stencil a 0 paints
  // and a 1 does not, so 0x40 gives an opaque pixel, then a clear one, and [1 0] swaps them.
  const std::vector<RowCase> cases = {
      {"gray8 rgb", -1, 3, 8, false, 0, 0, false, L::kRGB, {0, 128, 255}, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
      {"gray1 width 10 rgb", -1, 10, 1, false, 0, 0, false, L::kRGB, {0xB0, 0x40},
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
      {"gray1 decode inverted", -1, 3, 1, false, 4, 0, false, L::kRGB, {0xA0}, {0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"gray2 scaled", -1, 4, 2, false, 0, 0, false, L::kRGB, {0x1B},
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"gray4 odd width", -1, 3, 4, false, 0, 0, false, L::kRGB, {0x0F, 0x80}, {0, 0, 0, 255, 255, 255, 136, 136, 136}},
      {"gray16 high byte", -1, 2, 16, false, 0, 0, false, L::kRGB, {0x12, 0xAB, 0xFF, 0x00}, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}},
      {"gray8 cmyk", -1, 2, 8, false, 0, 0, false, L::kCMYK, {0, 255}, {0, 0, 0, 255, 0, 0, 0, 0}},
      {"gray8 devicen", -1, 2, 8, false, 4, 0, false, L::kDeviceN, {0, 200}, {255, 55}},
      {"rgb8 rgb", -2, 2, 8, false, 0, 0, false, L::kRGB, {255, 0, 0, 1, 2, 3}, {255, 0, 0, 1, 2, 3}},
      {"rgb8 bgr", -2, 2, 8, false, 0, 0, false, L::kBGR, {255, 0, 0, 1, 2, 3}, {0, 0, 255, 3, 2, 1}},
      {"rgb8 rgba", -2, 1, 8, false, 0, 0, false, L::kRGBA, {255, 0, 0}, {255, 0, 0, 255}},
      {"rgb8 bgra", -2, 1, 8, false, 0, 0, false, L::kBGRA, {255, 0, 0}, {0, 0, 255, 255}},
      {"rgb decode inverted", -2, 1, 8, false, 6, 0, false, L::kRGB, {255, 0, 100}, {0, 255, 155}},
      {"rgb16", -2, 1, 16, false, 0, 0, false, L::kRGB, {0xAB, 0xCD, 0x01, 0x02, 0xFF, 0xFF}, {0xAB, 0x01, 0xFF}},
      {"rgb4", -2, 1, 4, false, 0, 0, false, L::kRGB, {0xF0, 0x80}, {255, 0, 136}},
      {"rgb no key", -2, 2, 8, false, 0, 0, false, L::kRGBA, {5, 5, 5, 5, 50, 5}, {5, 5, 5, 255, 5, 50, 5, 255}},
      {"rgb key alpha", -2, 2, 8, false, 0, 9, false, L::kRGBA, {5, 5, 5, 5, 50, 5}, {5, 5, 5, 0, 5, 50, 5, 255}},
      {"cmyk identity", -3, 1, 8, false, 0, 0, false, L::kCMYK, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"cmyk devicen alpha", -3, 1, 8, false, 0, 0, false, L::kDeviceNA, {10, 20, 30, 40}, {10, 20, 30, 40, 255}},
      {"indexed2", 1, 4, 2, false, 0, 0, false, L::kRGB, {0x1B},
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      {"indexed2 decode reversed", 1, 4, 2, false, 5, 0, false, L::kRGB, {0x1B},
       {255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0}},
      {"indexed8 above hival", 1, 2, 8, false, 0, 0, false, L::kRGB, {1, 200}, {0, 255, 0, 255, 255, 255}},
      {"indexed16", 2, 3, 16, false, 0, 0, false, L::kRGB, {0, 0, 0, 1, 0xFF, 0xFF},
       {0, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"indexed devicen", 1, 2, 8, false, 0, 0, false, L::kDeviceN, {2, 0}, {0, 0, 255, 255, 0, 0}},
      {"indexed bgra key", 1, 2, 8, false, 0, 13, false, L::kBGRA, {0, 1}, {0, 0, 255, 0, 0, 255, 0, 255}},
      {"separation8", 3, 2, 8, false, 0, 0, false, L::kRGB, {0, 255}, {255, 255, 255, 255, 0, 0}},
      {"separation16", 3, 2, 16, false, 0, 0, false, L::kRGB, {0, 0, 0xFF, 0xFF}, {255, 255, 255, 255, 0, 0}},
      {"separation1", 3, 2, 1, false, 0, 0, false, L::kRGB, {0x40}, {255, 255, 255, 255, 0, 0}},
      {"separation devicen", 3, 2, 8, false, 0, 0, false, L::kDeviceN, {0, 255}, {0, 255}},
      {"devicen2 devicen", 10, 2, 8, false, 0, 0, false, L::kDeviceN, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"gray key", -1, 4, 8, false, 0, 7, false, L::kRGBA, {5, 10, 20, 21},
       {5, 5, 5, 255, 10, 10, 10, 0, 20, 20, 20, 0, 21, 21, 21, 255}},
      {"gray key cleared", -1, 2, 8, false, 0, 7, true, L::kRGBA, {5, 15}, {5, 5, 5, 255, 0, 0, 0, 0}},
      {"gray key cmyka", -1, 2, 8, false, 0, 7, false, L::kCMYKA, {0, 15}, {0, 0, 0, 255, 255, 0, 0, 0, 240, 0}},
      {"key too short ignored", -1, 2, 8, false, 0, 14, false, L::kRGBA, {5, 15}, {5, 5, 5, 255, 15, 15, 15, 255}},
      {"key entries past the components ignored", -1, 3, 8, false, 0, 8, false, L::kRGBA, {5, 15, 25},
       {5, 5, 5, 255, 15, 15, 15, 0, 25, 25, 25, 255}},
      {"indexed keyed as if by its base", 1, 3, 8, false, 0, 15, false, L::kRGBA, {0, 1, 2},
       {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255}},
      {"gray2 key in sample units, its first pair", -1, 4, 2, false, 0, 11, false, L::kRGBA, {0x1B},
       {0, 0, 0, 0, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"gray2 key range in sample units", -1, 4, 2, false, 0, 16, false, L::kRGBA, {0x1B},
       {0, 0, 0, 255, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 255}},
      // Opaque four-byte pixels looked up whole.
      {"gray8 bgra", -1, 3, 8, false, 0, 0, false, L::kBGRA, {0, 128, 255},
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"gray2 rgba", -1, 4, 2, false, 0, 0, false, L::kRGBA, {0x1B},
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"gray16 bgra", -1, 2, 16, false, 0, 0, false, L::kBGRA, {0x12, 0xAB, 0xFF, 0x00},
       {0x12, 0x12, 0x12, 255, 0xFF, 0xFF, 0xFF, 255}},
      {"indexed8 bgra above hival", 1, 2, 8, false, 0, 0, false, L::kBGRA, {0, 200}, {0, 0, 255, 255, 255, 255, 255, 255}},
      {"indexed2 rgba decode reversed", 1, 4, 2, false, 5, 0, false, L::kRGBA, {0x1B},
       {255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"separation8 bgra", 3, 2, 8, false, 0, 0, false, L::kBGRA, {0, 255}, {255, 255, 255, 255, 0, 0, 255, 255}},
      {"stencil rgb", -1, 2, 1, true, 0, 0, false, L::kRGB, {0x40}, {0, 0, 0, 255, 255, 255}},
      {"stencil rgba", -1, 2, 1, true, 0, 0, false, L::kRGBA, {0x40}, {0, 0, 0, 255, 0, 0, 0, 0}},
      {"stencil rgba inverted", -1, 2, 1, true, 4, 0, false, L::kRGBA, {0x40}, {0, 0, 0, 0, 0, 0, 0, 255}},
      {"stencil cmyka", -1, 2, 1, true, 0, 0, false, L::kCMYKA, {0x40}, {0, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
      {"stencil ignores its colour space", -2, 2, 1, true, 0, 0, false, L::kBGRA, {0x40}, {0, 0, 0, 255, 0, 0, 0, 0}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRowSetup s;
    s.width = c.width;
    s.height = 1;
    s.bpc = c.bpc;
    s.is_mask = c.mask;
    s.cs = SpaceOf(doc, c.cs);
    s.decode = c.decode ? doc.Get(UInt32(c.decode)) : nullptr;
    s.color_key = c.key ? doc.Get(UInt32(c.key)) : nullptr;
    s.clear_masked = c.clear_masked;
    ImageRowConverter conv(s, c.layout);
    // Has to be fatal: the buffer below is sized from expected, so converting after a mismatch
    // could write past its end. It also ends the test, leaving the later cases unrun.
    ASSERT_EQ(conv.GetOutputRowBytes(), c.expected.size());
    // 0xEE appears in no expected row, so a byte the conversion leaves unwritten shows up as a
    // difference.
    Bytes out(c.expected.size(), 0xEE);
    conv.ConvertRow(c.packed.data(), out.data());
    EXPECT_EQ(out, c.expected);
  }
}

// RGB rows of every width up to 40 (whole steps of four pixels and the
// pixels left over) onto the layouts with and without alpha and turned
// round, and with a colour key: each pixel is its own three bytes.
TEST(ImageRows, RgbRowsOfEveryWidthKeepEachPixel) {
  kyv::testing::ColorModeGuard guard(kColorManagementOff);
  ObjectTextDoc doc(RowObjects());
  struct Layout {
    RowLayout layout;
    bool bgr, alpha;
  };
  const Layout layouts[] = {{RowLayout::kBGRA, true, true},
                            {RowLayout::kRGBA, false, true},
                            {RowLayout::kBGR, true, false},
                            {RowLayout::kRGB, false, false}};
  for (const Layout& l : layouts)
    for (bool keyed : {false, true})
      for (Int32 w = 1; w <= 40; ++w) {
        SCOPED_TRACE("layout " + std::to_string(int(l.layout)) + " width " + std::to_string(w) +
                     (keyed ? " keyed" : ""));
        ImageRowSetup s;
        s.width = w;
        s.height = 1;
        s.bpc = 8;
        s.cs = ColorSpace::CreateDeviceRGB();
        s.color_key = keyed ? doc.Get(9) : nullptr;
        // Sixteen spare bytes follow the row, so a load slightly wider than the last pixel stays
        // inside the buffer, and their 0xAA could be noticed if it leaked into the output.
        Bytes packed(size_t(w) * 3 + 16, 0xAA);
        // Neighbouring bytes differ by 37 modulo 256, so swapped channels show. Nor can three in a
        // row all lie within 0 to 10, the key's range, which leaves pixel 0 as the only one
        // removed.
        for (size_t k = 0; k < size_t(w) * 3; ++k) packed[k] = Byte(37 * k + 11);
        if (keyed) packed[0] = packed[1] = packed[2] = 3;  // inside the key: removed
        const size_t pb = l.alpha ? 4 : 3;
        Bytes expected(size_t(w) * pb);
        for (size_t x = 0; x < size_t(w); ++x) {
          const Byte* p = &packed[x * 3];
          Byte* e = &expected[x * pb];
          e[0] = l.bgr ? p[2] : p[0];
          e[1] = p[1];
          e[2] = l.bgr ? p[0] : p[2];
          // Only the first pixel of a keyed row turns transparent. Layouts without alpha have
          // nowhere to record that and keep its colour 3, 3, 3.
          if (l.alpha) e[3] = keyed && x == 0 ? 0 : 255;
        }
        ImageRowConverter conv(s, l.layout);
        Bytes out(expected.size(), 0xEE);
        conv.ConvertRow(packed.data(), out.data());
        EXPECT_EQ(out, expected);
      }
}

TEST(ImageRows, StencilPaintsItsFillColour) {
  ImageRowSetup s;
  s.width = 3;
  s.bpc = 1;
  s.is_mask = true;
  s.stencil_fill = {10, 20, 30};
  ImageRowConverter conv(s, RowLayout::kBGRA);
  // 0x20 is 0, 0, 1 from the high bit: two painted pixels, then one left out. The fill is given as
  // R, G, B and comes out turned round as 30, 20, 10, and the unpainted pixel is zero in colour as
  // well as alpha.
  const Byte packed[] = {0x20};
  Bytes out(12);
  conv.ConvertRow(packed, out.data());
  EXPECT_EQ(out, (Bytes{30, 20, 10, 255, 30, 20, 10, 255, 0, 0, 0, 0}));
}

TEST(ImageRows, SetUpErrorsHaveTheirMessages) {
  ObjectTextDoc doc(RowObjects());
  // Runs the callable and returns the message of the exception it throws, or an empty string when
  // it throws none, so a missing error fails the comparison just as a wrong message does.
  auto message = [](auto&& make) -> std::string {
    try {
      make();
    } catch (const Common::Exception& e) {
      return e.GetMessage();
    }
    return "";
  };
  // One setup is carried through the whole test: each step puts right what the last one tripped on
  // and brings in one new error, so the order of the steps matters.
  ImageRowSetup s;
  s.width = 4;
  EXPECT_EQ(message([&] { ImageRowConverter c(s, RowLayout::kRGB); }), "Bad cs");
  s.cs = ColorSpace::CreateDeviceRGB();
  s.bpc = 3;
  EXPECT_EQ(message([&] { ImageRowConverter c(s, RowLayout::kRGB); }), "Disallowed bit depth");
  s.bpc = 8;
  s.cs = ColorSpace(doc.Ref(1));
  // Object 12 is [0 300], which reaches beyond 255, the highest index 8 bits can hold.
  s.decode = doc.Get(12);
  EXPECT_EQ(message([&] { ImageRowConverter c(s, RowLayout::kRGB); }), "Invalid image decode array");
  s.decode = nullptr;
  s.cs = ColorSpace::CreateDeviceCMYK();
  s.bpc = 16;
  s.width = 2147483647;
  EXPECT_EQ(message([&] { ImageRowConverter c(s, RowLayout::kCMYKA); }), "Image is too large");
}

// The filter is given only a pointer and a length, so callers keep the vector alive until they
// have finished reading. The length is narrowed to 32 bits.
std::unique_ptr<Filters::Filter> Source(const Bytes& data) {
  return std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size()));
}

Bytes ReadAll(Filters::Filter& f) {
  Filters::FilterReader r(f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return Bytes(out.begin(), out.end());
}

TEST(ImageRows, FilterKeepsTheRowsOfShortDataAndStopsAtItsBudget) {
  ImageRowSetup s;
  s.width = 4;
  s.height = 3;
  s.cs = ColorSpace::CreateDeviceGray();
  // Six of twelve bytes: one whole row, one half row completed with zeros.
  const Bytes short_data = {1, 2, 3, 4, 5, 6};
  Image2RGB f(s, Source(short_data));
  EXPECT_STREQ(f.GetName(), "Image2RGB");
  const Bytes out = ReadAll(f);
  // Two rows of four RGB pixels: the third row, with no data at all, is not produced. Bytes 12 and
  // 15 are the samples 5 and 6 of the second row, and byte 18 is the first one filled in.
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out[12], 5);
  EXPECT_EQ(out[15], 6);
  EXPECT_EQ(out[18], 0);
  // More data than declared: the budget stops at width × height pixels.
  const Bytes long_data(100, 7);
  Image2RGBA g(s, Source(long_data));
  EXPECT_EQ(ReadAll(g).size(), 48u);
}

TEST(ImageRows, ByteNormaliserDropsRowPadding) {
  struct Case {
    Int32 width, bpc;
    bool scale;
    Bytes in, out;
  };
  // In the first case 0xA0 holds the samples 1, 0, 1 and five padding bits, and 0xFF begins the
  // next row; scaling turns 1 into 255. Without scaling the raw values come out, so 0x12 0x30
  // gives 1, 2, 3 and the last half byte is dropped. 16-bit samples keep their high byte, and a
  // depth of 3 yields no output instead of an exception.
  const std::vector<Case> cases = {
      {3, 1, true, {0xA0, 0xFF}, {255, 0, 255, 255, 255, 255}},
      {3, 4, false, {0x12, 0x30, 0xAB, 0xC0}, {1, 2, 3, 10, 11, 12}},
      {2, 2, true, {0xD0}, {255, 85}},
      {1, 16, true, {0x12, 0xAB}, {0x12}},
      {4, 3, true, {0xFF, 0xFF}, {}},
  };
  for (const Case& c : cases) {
    ImageByteNormalizer n(Source(c.in), c.width, 1, c.bpc, c.scale);
    EXPECT_EQ(ReadAll(n), c.out) << c.width << " " << c.bpc;
  }
}

TEST(ImageObject, DescribesItselfWithTheDefaults) {
  ObjectTextDoc doc({
      Stream("<< /Subtype /Image /Width 10 /Height 2 /ImageMask true /BitsPerComponent 8 >>", std::string(4, '\0')),
      Stream("<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 >>", std::string(16, '\0')),
      Stream("<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 16 "
             "/Filter [/FlateDecode /DCTDecode] /Intent /Saturation /Interpolate true /Mask [0 1 0 1 0 1] >>",
             ""),
      Stream("<< /Subtype /Image /Width 2147483647 /Height 2147483647 /ColorSpace /DeviceCMYK /BitsPerComponent 16 "
             "/Filter [/FlateDecode /LZWDecode] >>",
             ""),
      Stream("<< /Subtype /Image /Width 1 /Height 1 /Filter /ASCIIHexDecode >>", "00>"),
  });
  // A stencil mask overrides its own dictionary: 8 bits are declared, yet 1 bit and one gray
  // component are reported. Ten pixels then take 2 bytes a row, 4 for both rows.
  Image mask(doc.Get(1));
  EXPECT_TRUE(mask.IsImageMask());
  EXPECT_EQ(mask.GetBitsPerComponent(), 1);
  EXPECT_EQ(mask.GetComponentNum(), 1);
  EXPECT_EQ(mask.GetImageColorSpace().GetType(), ColorSpace::kDeviceGray);
  EXPECT_EQ(mask.GetImageDataSize(), 4u);
  EXPECT_EQ(mask.GetImageRenderingIntent(), 1);

  // Neither a mask nor given a colour space. At 8 declared bits that is an error raised when the
  // space is asked for, not when the image is built.
  Image no_cs(doc.Get(2));
  try {
    no_cs.GetImageColorSpace();
    ADD_FAILURE() << "no colour space at 8 bits must fail";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad cs");
  }

  Image rgb(doc.Get(3));
  // The last filter of the array decides the kind, since it is the one that yields the samples:
  // /FlateDecode before /DCTDecode counts as DCT.
  EXPECT_EQ(rgb.GetCompressionKind(), kCompressionDCT);
  EXPECT_EQ(rgb.GetImageRenderingIntent(), 2);
  EXPECT_TRUE(rgb.IsImageInterpolate());
  EXPECT_EQ(rgb.GetImageDataSize(), 4u * 4u * 6u);
  ASSERT_NE(rgb.GetMask(), nullptr);
  EXPECT_TRUE(rgb.GetMask()->IsArray());
  // A /Mask array is a colour key rather than a mask image, so the setup passes on the very same
  // object.
  EXPECT_EQ(ImageRowSetup::FromImage(rgb).color_key, rgb.GetMask());

  Image huge(doc.Get(4));
  EXPECT_EQ(huge.GetCompressionKind(), kCompressionLZW);
  // 64 bits per pixel over (2^31 - 1)^2 pixels passes 2^64: the size
  // saturates instead of wrapping to something small.
  EXPECT_EQ(huge.GetRowBytes(), 2147483647ull * 8ull);
  EXPECT_EQ(huge.GetImageDataSize(), ~0ull);
  EXPECT_THROW(ImageRowConverter(ImageRowSetup::FromImage(huge), RowLayout::kRGB), Common::Exception);

  // Like the second image it has no /ColorSpace, but it gives no bit depth either, and then gray
  // is assumed instead of failing.
  Image hex(doc.Get(5));
  EXPECT_EQ(hex.GetCompressionKind(), kCompressionOther);
  EXPECT_EQ(hex.GetImageColorSpace().GetType(), ColorSpace::kDeviceGray);
  EXPECT_EQ(Image::CompressionKindFromFilterName("JBIG2Decode"), kCompressionJBIG2);
  EXPECT_EQ(Image::CompressionKindFromFilterName("CCITTFaxDecode"), kCompressionCCITT);
  EXPECT_EQ(Image::CompressionKindFromFilterName("RunLengthDecode"), kCompressionRunLength);
}

TEST(ImageObject, SetMaskChecksBothImages) {
  ObjectTextDoc doc({
      Stream("<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "A"),
      Stream("<< /Subtype /Image /Width 1 /Height 1 /ImageMask true >>", "A"),
  });
  Image color(doc.Get(1));
  Image stencil(doc.Get(2));
  // SetMask refuses an image that is not a stencil, and the refused call leaves no mask behind.
  EXPECT_THROW(color.SetMask(color), Common::Exception);
  EXPECT_EQ(color.GetMask(), nullptr);
  EXPECT_THROW(stencil.SetSoftMask(color), Common::Exception);
  color.SetMask(stencil);
  ASSERT_NE(color.GetMask(), nullptr);
  EXPECT_TRUE(Image(color.GetMask()).IsImageMask());
}

TEST(CachedImage, SlicesOnSeveralThreadsGiveTheSameRows) {
  ImageRowSetup s;
  s.width = 37;
  s.height = 301;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceRGB();
  Bytes data(size_t(37 * 3 * 301));
  // Adding i / 111, the row number, to the pattern helps a row that lands in the wrong place to
  // differ from the right one.
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 7 + i / 111);
  CachedImage::Options one;
  one.threads = 1;
  // 301 is a multiple of neither slice height: 16 leaves a last slice of 13 rows and 5 leaves one
  // of a single row.
  one.slice_rows = 16;
  CachedImage a(s, RowLayout::kRGBA);
  ASSERT_TRUE(a.Decode(Source(data), one));
  CachedImage::Options four = one;
  four.threads = 4;
  four.slice_rows = 5;
  CachedImage b(s, RowLayout::kRGBA);
  ASSERT_TRUE(b.Decode(Source(data), four));
  EXPECT_EQ(a.GetDecodedRows(), 301u);
  const Byte* pa = a.GetLevel(0);
  const Byte* pb = b.GetLevel(0);
  EXPECT_EQ(Bytes(pa, pa + 37 * 4 * 301), Bytes(pb, pb + 37 * 4 * 301));
  // Pixel (5, 200): R, G, B, then alpha.
  const size_t src = (200 * 37 + 5) * 3;
  EXPECT_EQ(pb[(200 * 37 + 5) * 4 + 1], data[src + 1]);
  EXPECT_EQ(pb[(200 * 37 + 5) * 4 + 3], 255);
}

TEST(CachedImage, ShortDataKeepsItsRowsAndFillsTheRest) {
  ImageRowSetup s;
  s.width = 2;
  s.height = 4;
  s.cs = ColorSpace::CreateDeviceGray();
  const Bytes data = {10, 20, 30};
  CachedImage img(s, RowLayout::kRGBA);
  CachedImage::Options o;
  o.threads = 2;
  o.slice_rows = 1;
  ASSERT_TRUE(img.Decode(Source(data), o));
  EXPECT_EQ(img.GetDecodedRows(), 2u);
  const Byte* p = img.GetLevel(0);
  EXPECT_EQ(p[4], 20);
  EXPECT_EQ(p[8], 30);
  EXPECT_EQ(p[12], 0);  // the missing sample of row 1 reads as zero
  EXPECT_EQ(p[16], 255);  // row 2 was not in the data: white, no alpha
  EXPECT_EQ(p[19], 0);
  CachedImage none(s, RowLayout::kRGB);
  EXPECT_FALSE(none.Decode(nullptr, o));
  EXPECT_FALSE(none.GetError().empty());
}

TEST(CachedImage, MipLevelsAverageTwoByTwoBlocks) {
  ImageRowSetup s;
  s.width = 5;
  s.height = 3;
  s.cs = ColorSpace::CreateDeviceCMYK();
  Bytes data(5 * 3 * 4);
  // Channel 0 of pixel (x, y) is 20y + 4x, which the sums below can be checked against.
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i);
  CachedImage img(s, RowLayout::kCMYK);
  ASSERT_TRUE(img.Decode(Source(data), CachedImage::Options()));
  // Sizes halve and round up until one pixel is left: 5 × 3, 3 × 2, 2 × 1, 1 × 1.
  EXPECT_EQ(img.GetLevelCount(), 4);
  EXPECT_EQ(img.GetLevelWidth(1), 3u);
  EXPECT_EQ(img.GetLevelHeight(1), 2u);
  const Byte* l1 = img.GetLevel(1);
  // (0 + 4 + 20 + 24 + 2) / 4 for channel 0 of pixel (0, 0).
  EXPECT_EQ(l1[0], 12);
  // Last column repeats: pixel (2, 0) averages columns 4 and 4 of rows 0, 1.
  EXPECT_EQ(l1[8], (16 + 16 + 36 + 36 + 2) / 4);
  // Last row repeats: pixel (0, 1) averages row 2 with itself.
  EXPECT_EQ(l1[12], (40 + 44 + 40 + 44 + 2) / 4);
  const Byte* l3 = img.GetLevel(3);
  ASSERT_NE(l3, nullptr);
  EXPECT_EQ(img.GetLevel(4), nullptr);
  // Level 1, at 3 × 2, still covers a drawn size of 2.5 × 1.5, while level 2, at 2 × 1, would have
  // to be enlarged.
  EXPECT_EQ(img.ChooseLevel(2.5, 1.5), 1);
  EXPECT_EQ(img.ChooseLevel(5, 3), 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(CachedImage, AFailingSliceFailsTheImageAndLeavesNoWorkBehind) {
  ImageRowSetup s;
  s.width = 8;
  s.height = 40;
  s.cs = ColorSpace::CreateDeviceGray();
  const Bytes data(8 * 40, 9);
  CachedImage::Options o;
  o.threads = 3;
  o.slice_rows = 4;
  std::atomic<int> calls{0};
  o.on_slice = [&](UInt32 first, UInt32) {
    ++calls;
    // Rows 12 to 15 are the fourth of ten slices. Slices on other threads may already be done or
    // running when it throws.
    if (first == 12) KYV_THROW("false", "slice 3 failed");
  };
  {
    CachedImage img(s, RowLayout::kRGB);
    EXPECT_FALSE(img.Decode(Source(data), o));
    EXPECT_EQ(img.GetError(), "Image slice conversion failed: slice 3 failed");
    EXPECT_EQ(img.GetDecodedRows(), 0u);
    // The image is still usable: it draws as no ink.
    EXPECT_EQ(img.GetLevel(0)[0], 255);
  }
  // Every slice task ended with Decode: nothing runs after the image is gone.
  const int seen = calls.load();
  EXPECT_GE(seen, 1);
  EXPECT_LE(seen, 10);
  // The next image decodes normally.
  o.on_slice = nullptr;
  CachedImage next(s, RowLayout::kRGB);
  EXPECT_TRUE(next.Decode(Source(data), o));
  EXPECT_EQ(next.GetLevel(0)[0], 9);
  EXPECT_EQ(calls.load(), seen);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ImageRows, LabRowsConvertRunsOnceAndMatchPointConversion) {
  kyv::testing::ColorModeGuard off(kColorManagementOff);
  ObjectTextDoc doc({"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", "[0 100 -128 127 -128 127]"});
  ImageRowSetup s;
  s.width = 3;
  s.cs = ColorSpace(doc.Ref(1));
  s.decode = doc.Get(2);
  ImageRowConverter conv(s, RowLayout::kRGB);
  // Two equal pixels followed by a black one. Under the decode array 255 in the first byte is
  // lightness 100, and 128 in the others is 128 / 255 × 255 - 128 = 0, a neutral colour.
  const Byte packed[] = {255, 128, 128, 255, 128, 128, 0, 128, 128};
  Bytes out(9);
  conv.ConvertRow(packed, out.data());
  ColorPoint in(100, 128.0 / 255 * 255 - 128, 128.0 / 255 * 255 - 128), rgb;
  s.cs.Convert2RGB(in, rgb);
  for (int c = 0; c < 3; ++c) {
    // The expected colour comes from converting the single point, and a byte may differ from it by
    // one level through rounding.
    EXPECT_NEAR(out[size_t(c)], rgb[c] * 255, 1.0) << c;
    EXPECT_EQ(out[size_t(3 + c)], out[size_t(c)]);
    EXPECT_LT(out[size_t(6 + c)], 10);
  }
  // A very wide Lab image whose data ends at once stays quick.
  ImageRowSetup wide = s;
  wide.width = 1 << 20;
  wide.height = 4;
  wide.bpc = 4;
  const Bytes four = {0x12, 0x34, 0x56, 0x78};
  Image2RGB f(wide, std::make_unique<Filters::ExtBufInputFilter>(four.data(), UInt32(four.size())));
  Filters::FilterReader r(f);
  std::vector<UInt8> all;
  r.ReadAll(all);
  // One row of 2^20 RGB pixels: the row that had some data is completed, and the three without any
  // are not produced.
  EXPECT_EQ(all.size(), size_t(3) << 20);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
