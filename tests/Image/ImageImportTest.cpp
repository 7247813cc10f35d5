/*
 * Builds small PNG, JPEG, BMP, GIF, TIFF and CALS files, decodes them and compares samples,
 * palettes, alpha, resolution and error texts with values worked out by hand. The Make functions
 * turn a spec or raw rows into file bytes, Decode passes these to Image::Create, and Thrown turns
 * an exception into comparable text. TIFF and GIF fixtures go through a temporary file that is
 * read back and removed. Later tests place the image on a one-page document with Embed or
 * EmbedWith, and Render draws it so that single pixels can be probed. Tests share no state; each
 * builds its own files and documents.
 */
#include "Image/Image.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/ImageWriters.h"
#include "Filters/JPXEncode.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/PageFixture.h"

namespace kyv {
namespace Img {
namespace {

using Bytes = std::vector<UChar>;

// Pages count from 0. The default of -1 names no page, and a file of several TIFF pages then
// yields its first one.
std::unique_ptr<Image> Decode(const Bytes& b, Int32 page = -1) {
  return Image::Create(b.data(), b.size(), ImportOptions{page});
}

// The message of what `f` throws, or "" when it throws nothing.
template <class F>
std::string Thrown(F f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    // An exception without a message becomes "?", so that it cannot be mistaken for the "" that
    // means nothing was thrown. Exceptions of other types pass through and fail the test.
    return e.GetMessage() ? e.GetMessage() : "?";
  }
  return "";
}

// ---- fixtures made with the libraries' own encoders ----

struct PngSpec {
  UInt32 width = 2, height = 2;
  int colour_type = PNG_COLOR_TYPE_RGB, depth = 8;
  bool interlace = false;
  std::vector<png_color> palette;
  // May be shorter than the palette: a tRNS chunk covers the first entries, and those after it
  // count as opaque.
  std::vector<UChar> trns_alpha;        // palette transparency
  bool trns_colour = false;
  // Read only when trns_colour is set. Gray images use its gray member, RGB images use red, green
  // and blue.
  png_color_16 key{};
  UInt32 phys = 0;                      // pixels per metre, unit metre
  // Holds height rows of equal length, top row first. MakePng derives the row length from it, so
  // its size must be a multiple of height.
  Bytes rows;                           // packed rows
};

// libpng calls this for every piece of output. The Bytes to append to travels as the io pointer
// that MakePng registers.
void PngWriteFn(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

Bytes MakePng(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so the jump target has to be set before the
  // calls that write. A failed encode yields an empty vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &PngWriteFn, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette, transparency and resolution are only stored in the info struct here. They must be set
  // before png_write_info, which writes the chunks that precede the image data.
  if (!s.palette.empty()) {
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  }
  if (!s.trns_alpha.empty()) {
    png_set_tRNS(png, info, s.trns_alpha.data(), static_cast<int>(s.trns_alpha.size()), nullptr);
  }
  if (s.trns_colour) png_set_tRNS(png, info, nullptr, 0, &s.key);
  if (s.phys) png_set_pHYs(png, info, s.phys, s.phys, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Bytes in one packed row. A 2 × 2 RGB image of 8 bits gives 12 / 2 = 6, and a 2 × 2 palette
  // image of 4 bits gives 2 / 2 = 1.
  const size_t row = s.rows.size() / s.height;
  // Seven passes for Adam7, one otherwise. Each pass is handed all the full rows, and libpng picks
  // the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p) {
    for (UInt32 y = 0; y < s.height; ++y) {
      png_write_row(png, const_cast<png_bytep>(s.rows.data() + row * y));
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Colour type 0 is gray with one component, 1 is RGB with three, and any other value is taken as
// four components. The rows are unpadded, so the stride is w * comps. A dpi of 0 makes the
// importer report its default of 96.
Bytes MakeJpeg(const Bytes& rows, UInt32 w, UInt32 h, int colour_type, double dpi) {
  Bytes out;
  const UInt32 comps = colour_type == 0 ? 1 : colour_type == 1 ? 3 : 4;
  Filters::JPEG::JPEGCompress(out, rows.data(), h, w, w * comps, colour_type, 95, dpi, false);
  return out;
}

// An Exif block with the given orientation inserted after SOI.
Bytes WithExifOrientation(const Bytes& jpeg, UInt16 orientation) {
  // A big-endian TIFF block of 26 bytes: 8 for the header, 2 for the entry count, 12 for the entry
  // and 4 for the zero offset that ends the IFD chain. The entry is tag 0x0112, type SHORT, count
  // 1. A SHORT sits in the first two of the four value bytes, hence the two zeros after it.
  const UChar tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD at 8
                        0, 1,                          // one entry
                        0x01, 0x12, 0, 3, 0, 0, 0, 1, UChar(orientation >> 8), UChar(orientation), 0, 0,
                        0, 0, 0, 0};
  Bytes seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff, tiff + sizeof tiff);
  // A JPEG segment length counts its own two bytes but not the marker: 10 + 26 = 36 bytes in all
  // give 34, stored high byte first.
  const size_t len = seg.size() - 2;
  seg[2] = UChar(len >> 8);
  seg[3] = UChar(len);
  Bytes out(jpeg.size() + seg.size());
  // The first two bytes are SOI, which must stay in front. The Exif segment goes right behind it
  // and the rest of the file follows unchanged.
  std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
  std::copy(seg.begin(), seg.end(), out.begin() + 2);
  std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 2 + static_cast<std::ptrdiff_t>(seg.size()));
  return out;
}

// Owns a file name in /tmp for the length of a scope and deletes the file at the end. Libraries
// that want a path write to it, and Read fetches the bytes by value before the destructor runs.
struct TempFile {
  std::string path;
  TempFile() {
    // mkstemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kyv_img_XXXXXX";
    int fd = mkstemp(name);
    // mkstemp also creates the file and opens it. Only the name is needed, because the users open
    // it again themselves.
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
  // Returns no bytes when the file cannot be opened, so a fixture that was not written shows up as
  // empty input.
  Bytes Read() const {
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    UChar buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
  }
};

// One page for MakeTiff. The defaults describe a 2 × 2 RGB page in LZW strips, and a zero or empty
// optional member leaves its tag out of the file.
struct TiffPage {
  UInt32 width = 2, height = 2;
  uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_LZW;
  // Cleared to write a page without the Photometric tag, which makes the reader fall back on its
  // own reading of the bits.
  bool set_photometric = true;
  std::vector<uint16_t> extra;
  float xres = 0;
  uint16_t unit = RESUNIT_INCH;
  uint32_t tile = 0;  // tile side, 0 for strips
  // Holds 3 * 2^bps values of 16 bits, all reds first: a 4-bit page has 48, with the greens from
  // 16 and the blues from 32.
  std::vector<uint16_t> colour_map;  // red, green, blue thirds
  Bytes rows;
  Bytes photoshop;                   // tag 34377
  uint16_t inkset = 0;               // 0: no InkSet tag
  uint16_t inks = 0;                 // NumberOfInks, 0 for none
  std::string ink_names;             // zero bytes between and after the names
  // When set, rows is not a list of pixel rows but a list of units, each with its lumas first and
  // then one Cb and one Cr.
  uint16_t subsample_h = 0, subsample_v = 0;  // YCbCr; rows hold the data units
};

// Writes the pages in order, so an index into the vector is the page number for Decode. Tags have
// to be set before any pixel data of their page, and TIFFWriteDirectory then ends the page and
// starts an empty one.
Bytes MakeTiff(const std::vector<TiffPage>& pages) {
  TempFile file;
  TIFF* tif = TIFFOpen(file.path.c_str(), "w");
  for (const TiffPage& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    // Comes before the colour map because libtiff takes the length of the three map arrays from
    // the bit depth. In the same way, SamplesPerPixel must be known before ExtraSamples, which is
    // checked against it.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    if (p.set_photometric) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip for the whole page. RawStrip relies on this when it reads strip 0 as the complete
    // fax data.
    if (!p.tile) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
    if (!p.colour_map.empty()) {
      const size_t n = p.colour_map.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, p.colour_map.data(), p.colour_map.data() + n,
                   p.colour_map.data() + 2 * n);
    }
    if (!p.extra.empty()) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extra.size()), p.extra.data());
    if (!p.photoshop.empty()) {
      TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(p.photoshop.size()), p.photoshop.data());
    }
    if (p.inkset) TIFFSetField(tif, TIFFTAG_INKSET, p.inkset);
    if (!p.ink_names.empty()) {
      // The count covers the zero bytes between and after the names, so the length comes from the
      // string's size and not from a search for the first zero.
      TIFFSetField(tif, TIFFTAG_INKNAMES, uint16_t(p.ink_names.size()), p.ink_names.c_str());
    }
    if (p.inks) TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, p.inks);
    if (p.subsample_h) {
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.subsample_h, p.subsample_v);
      // Units cover several rows at once and cannot be cut into scanlines, so they are written as
      // a single strip. The page ends here and skips the resolution, tile and scanline code below.
      TIFFWriteEncodedStrip(tif, 0, const_cast<UChar*>(p.rows.data()), tmsize_t(p.rows.size()));
      TIFFWriteDirectory(tif);
      continue;
    }
    if (p.xres > 0) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.xres);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.unit);
    }
    const size_t row = p.rows.size() / p.height;
    if (p.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
      // Whole bytes in one pixel: a 20-pixel RGB row of 60 bytes gives 3. Tiled pages therefore
      // need samples that fill whole bytes.
      const size_t pixel = row / p.width;
      for (UInt32 ty = 0; ty < p.height; ty += p.tile) {
        for (UInt32 tx = 0; tx < p.width; tx += p.tile) {
          // Each tile has its full size in the file, even at the page edge. The zeros stay where
          // the tile hangs over: for a 20 × 18 page with side 16, the last of the four tiles
          // carries only 4 × 2 real pixels.
          Bytes tile(size_t(p.tile) * p.tile * pixel, 0);
          for (UInt32 y = 0; y < p.tile && ty + y < p.height; ++y) {
            for (UInt32 x = 0; x < p.tile && tx + x < p.width; ++x) {
              std::memcpy(&tile[(y * p.tile + x) * pixel], &p.rows[(ty + y) * row + (tx + x) * pixel], pixel);
            }
          }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
      }
    } else {
      for (UInt32 y = 0; y < p.height; ++y) {
        TIFFWriteScanline(tif, const_cast<UChar*>(p.rows.data() + row * y), y, 0);
      }
    }
    TIFFWriteDirectory(tif);
  }
  // Closing flushes the file, so it has to happen before the bytes are read back.
  TIFFClose(tif);
  return file.Read();
}

// The frame lies `left` pixels into a screen that wide plus its own width.
Bytes MakeGif(int width, int height, const std::vector<GifByteType>& indexes, int transparent, int left = 0) {
  TempFile file;
  int error = 0;
  // The false tells giflib not to refuse a file that already exists, which the temporary file
  // does.
  GifFileType* gif = EGifOpenFileName(file.path.c_str(), false, &error);
  // The indexes used by the tests: 0 red, 1 green, 2 blue, 3 white. GifMakeMapObject accepts only
  // a power of two as the count.
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, left + width, height, 2, 0, map);
  // A graphics control extension applies to the image after it, so it goes out before the image
  // descriptor. A negative index writes none.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, left, 0, width, height, false, nullptr);
  for (int y = 0; y < height; ++y) {
    EGifPutLine(gif, const_cast<GifByteType*>(indexes.data() + y * width), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return file.Read();
}

// The colours of an RGB image or of a palette image's indexes, three bytes
// a pixel.
Bytes Colours(const Image& image) {
  // Expects palette entries of three bytes and one index per byte. Palettes with alpha hold four
  // bytes an entry, so this suits opaque images only.
  if (image.GetColorSpaceKind() != kIndexed) return image.Samples();
  Bytes rgb;
  for (UChar index : image.Samples()) {
    rgb.insert(rgb.end(), image.GetPalette().begin() + index * 3, image.GetPalette().begin() + index * 3 + 3);
  }
  return rgb;
}

// Low byte first; bits above the sixteenth are dropped.
void Le16(Bytes& b, UInt32 v) {
  b.push_back(UChar(v));
  b.push_back(UChar(v >> 8));
}
void Le32(Bytes& b, UInt32 v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// A BMP with an info header (40 bytes) or a core header (12), the given
// pixel bytes and palette (BGRX quads, or BGR triples for the core header).
Bytes MakeBmp(Int32 width, Int32 height, UInt16 bpp, UInt32 compression, const Bytes& pixels,
              const Bytes& palette = {}, bool core = false) {
  Bytes b = {'B', 'M'};
  const UInt32 header = core ? 12 : 40;
  // The pixels follow the 14-byte file header, the info or core header and the palette. Two BGRX
  // entries behind an info header give 14 + 40 + 8 = 62.
  const UInt32 offset = 14 + header + UInt32(palette.size());
  Le32(b, offset + UInt32(pixels.size()));
  Le32(b, 0);
  Le32(b, offset);
  Le32(b, header);
  if (core) {
    // A core header has 16-bit sizes and no compression field, so the compression argument is not
    // written in this form.
    Le16(b, UInt16(width));
    Le16(b, UInt16(height));
    Le16(b, 1);
    Le16(b, bpp);
  } else {
    Le32(b, UInt32(width));
    // A negative height marks a top-down bitmap. The cast keeps its two's complement bits: -2 is
    // stored as FE FF FF FF.
    Le32(b, UInt32(height));
    Le16(b, 1);
    Le16(b, bpp);
    Le32(b, compression);
    Le32(b, UInt32(pixels.size()));
    Le32(b, 2835);
    Le32(b, 2835);
    // Number of palette entries, four bytes each. It is 0 when no palette is given.
    Le32(b, UInt32(palette.size() / 4));
    Le32(b, 0);
  }
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// ---- signature table ----

TEST(ImageImportTest, SignaturesChooseTheDecoder) {
  // Each head is tested with exactly its own length, so a short entry also checks that detection
  // does not need bytes beyond the input.
  struct Case {
    Bytes head;
    ImageType type;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF}, kJPEG},
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10}, kJPEG2000},
      {{0x89, 'P', 'N', 'G', 13, 10, 0x1A, 10}, kPNG},
      {{'G', 'I', 'F', '8', '9', 'a'}, kGIF},
      {{'I', 'I', 0xBC, 1}, kHDPhoto},
      {{'M', 'M', 0, 42}, kTIFF},
      {{'I', 'I', 42, 0}, kTIFF},
      {{'s', 'r', 'c', 'd', 'o', 'c', 'i', 'd', ':'}, kCALS},
      {{'B', 'M'}, kBMP},
      {{0x89, 'P', 'N', 'G'}, kUnknownImage},        // too short for its signature
      {{0xFF, 0x4F, 0xFF, 0x51}, kUnknownImage},      // raw JPEG 2000 code stream
      {{'%', 'P', 'D', 'F'}, kUnknownImage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, Image::DetectImageType(c.head.data(), c.head.size()));
  }
  EXPECT_STREQ("jpg", Image::GetImageExtension(kJPEG));
  EXPECT_STREQ("tiff", Image::GetImageExtension(kTIFF));
  EXPECT_STREQ("", Image::GetImageExtension(kCALS));
  Bytes raw = {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Unrecognised data gives a null image and no exception, so callers have to check for both
  // outcomes.
  EXPECT_EQ(nullptr, Decode(raw));
}

// ---- PNG ----

TEST(ImageImportTest, PngGrayColourKeyAndResolution) {
  PngSpec s;
  s.colour_type = PNG_COLOR_TYPE_GRAY;
  s.rows = {200, 10, 20, 200};
  s.trns_colour = true;
  s.key.gray = 200;
  // 3780 pixels per metre times 0.0254 is 96.012, which has to come out as a plain 96.
  s.phys = 3780;
  auto img = Decode(MakePng(s));
  ASSERT_TRUE(img);
  EXPECT_EQ(kGray, img->GetColorSpaceKind());
  EXPECT_EQ(1, img->GetNumComps());
  EXPECT_TRUE(img->HasAlpha());
  ASSERT_EQ(1u, img->GetColorKey().size());
  EXPECT_EQ(200, img->GetColorKey()[0]);
  EXPECT_EQ(96, img->GetDPIX());
  // The keyed samples of value 200 stay as they are. The key is only reported beside them and is
  // applied when the image is embedded.
  EXPECT_EQ(Bytes({200, 10, 20, 200}), img->Samples());
  EXPECT_EQ("", img->GetChannelName(0));
}

// The palette comes back with four bytes an entry, alpha last, so 16 entries fill 64 bytes. Entry
// 1 has its alpha at 1 * 4 + 3 = 7. Entries 3 and 15, at 15 and 63, lie beyond the three given
// alphas and must read 255.
TEST(ImageImportTest, PngPaletteAlphaFillsEveryEntry) {
  PngSpec s;
  s.colour_type = PNG_COLOR_TYPE_PALETTE;
  s.depth = 4;
  for (int i = 0; i < 16; ++i) s.palette.push_back({UChar(i * 16), 0, 0});
  s.trns_alpha = {0, 100, 200};
  // Two 4-bit indexes a byte, high half first: the rows are 0, 1 and 2, 3.
  s.rows = {0x01, 0x23};
  auto img = Decode(MakePng(s));
  ASSERT_TRUE(img);
  EXPECT_EQ(kIndexed, img->GetColorSpaceKind());
  ASSERT_EQ(64u, img->GetPalette().size());
  EXPECT_EQ(100, img->GetPalette()[7]);
  EXPECT_EQ(255, img->GetPalette()[15]);
  EXPECT_EQ(255, img->GetPalette()[63]);
  EXPECT_EQ(96, img->GetDPIY());  // no pHYs
}

TEST(ImageImportTest, PngInterlacedMatchesItsPlainTwinAnd16BitsStayBigEndian) {
  PngSpec s;
  // Nine is not a multiple of the 8 × 8 Adam7 pattern, so the passes have partial rows and columns
  // to put in place.
  s.width = 9;
  s.height = 9;
  s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.depth = 16;
  for (int i = 0; i < 9 * 9 * 4; ++i) {
    // The high and low byte of nearly every sample differ, so a swap of the two would show in the
    // comparison with the input rows.
    s.rows.push_back(UChar(i * 7));
    s.rows.push_back(UChar(i));
  }
  auto plain = Decode(MakePng(s));
  s.interlace = true;
  auto interlaced = Decode(MakePng(s));
  ASSERT_TRUE(plain && interlaced);
  EXPECT_EQ(plain->Samples(), interlaced->Samples());
  EXPECT_EQ(s.rows, plain->Samples());
  EXPECT_EQ(4, plain->GetNumComps());
  EXPECT_EQ(16, plain->GetBitsPerComponent());
  EXPECT_TRUE(plain->HasAlpha());
  EXPECT_EQ("Alpha", plain->GetChannelName(3));
}

// ---- JPEG ----

TEST(ImageImportTest, JpegKeepsItsBytesAndReadsResolutionAndOrientation) {
  Bytes rgb(8 * 8 * 3, 128);
  const Bytes jpeg = MakeJpeg(rgb, 8, 8, 1, 300);
  auto img = Decode(jpeg);
  ASSERT_TRUE(img);
  EXPECT_EQ(jpeg, img->FileBytes());
  EXPECT_EQ(300, img->GetDPIX());
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_EQ(1, img->GetOrientation());

  const Bytes rotated = WithExifOrientation(jpeg, 6);
  img = Decode(rotated);
  ASSERT_TRUE(img);
  EXPECT_EQ(6, img->GetOrientation());
  Int32 w = 0, h = 0;
  // Starts at a value no orientation produces, so a call that leaves the rotation untouched fails
  // the comparison below.
  double rotation = -1;
  EXPECT_TRUE(Image::GetImageSize(std::make_unique<Filters::ExtBufInputFilter>(rotated.data(), UInt32(rotated.size())),
                                  w, h, rotation, 0));
  EXPECT_EQ(8, w);
  // Exif orientation 6 corresponds to a turn of 90 degrees. The size query reads it from the file
  // without a full import.
  EXPECT_EQ(90, rotation);

  Bytes cmyk(8 * 8 * 4, 60);
  img = Decode(MakeJpeg(cmyk, 8, 8, 2, 0));
  ASSERT_TRUE(img);
  EXPECT_EQ(kCMYK, img->GetColorSpaceKind());
  EXPECT_NE(-1, img->GetColorTransform());  // the Adobe marker of CMYK files
  EXPECT_EQ(96, img->GetDPIX());
}

// ---- BMP ----

TEST(ImageImportTest, BmpLayouts) {
  // 2 × 2, 24 bits, bottom-up: the first row in the file is the bottom one.
  const Bytes rows24 = {0, 0, 255, 0, 255, 0, 0, 0,      // bottom: red, green, pad
                        255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white, pad
  // Two pixels take 6 bytes and rows are padded to 8. The import reverses the row order, drops the
  // padding and turns BGR into RGB, so the blue and white row comes first.
  auto img = Decode(MakeBmp(2, 2, 24, 0, rows24));
  ASSERT_TRUE(img);
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_FALSE(img->HasAlpha());
  EXPECT_EQ(Bytes({0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}), img->Samples());

  // The same rows top-down.
  img = Decode(MakeBmp(2, -2, 24, 0, rows24));
  ASSERT_TRUE(img);
  EXPECT_EQ(Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}), img->Samples());

  // 32 bits: alpha kept; all-zero alpha bytes mean opaque.
  img = Decode(MakeBmp(1, 1, 32, 0, {10, 20, 30, 0}));
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->HasAlpha());
  // BGRA 10, 20, 30, 0 becomes RGBA 30, 20, 10, 255. Taken literally, the zero alpha would hide
  // the whole image.
  EXPECT_EQ(Bytes({30, 20, 10, 255}), img->Samples());

  // Core header with an 8-bit palette of BGR triples.
  img = Decode(MakeBmp(1, 1, 8, 0, {1, 0, 0, 0}, {0, 0, 0, 9, 8, 7}, true));
  ASSERT_TRUE(img);
  // Index 1 picks the second triple 9, 8, 7, which is blue, green, red and so reads 7, 8, 9.
  EXPECT_EQ(Bytes({7, 8, 9}), img->Samples());

  // RLE8: a run of 3 of index 1 then end of line, end of bitmap.
  img = Decode(MakeBmp(3, 1, 8, 1, {3, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 50, 60, 70, 0}));
  ASSERT_TRUE(img);
  // The pair 3, 1 repeats index 1 three times, 0, 0 ends the line and 0, 1 ends the bitmap. Entry
  // 1 is stored as 50, 60, 70 in BGR order.
  EXPECT_EQ(Bytes({70, 60, 50, 70, 60, 50, 70, 60, 50}), img->Samples());

  // RLE4: an absolute run of 3 nibbles 1 0 1.
  img = Decode(MakeBmp(3, 1, 4, 2, {0, 3, 0x10, 0x10, 0, 1}, {0, 0, 0, 0, 0, 0, 255, 0}));
  ASSERT_TRUE(img);
  // After 0, 3 come three literal indexes packed as nibbles: 0x10, 0x10 holds 1, 0, 1 and an
  // unused 0. Index 1 is red, index 0 black.
  EXPECT_EQ(Bytes({255, 0, 0, 0, 0, 0, 255, 0, 0}), img->Samples());

  // A short pixel area keeps its rows; the rest stays black.
  img = Decode(MakeBmp(1, 2, 24, 0, {1, 2, 3, 0}));
  ASSERT_TRUE(img);
  // The file has one row of a bottom-up image two rows high. It is the bottom row, so the missing
  // top one is black.
  EXPECT_EQ(Bytes({0, 0, 0, 3, 2, 1}), img->Samples());

  Int32 w = 0, h = 0;
  double rotation = 0;
  const Bytes top_down = MakeBmp(2, -2, 24, 0, rows24);
  EXPECT_TRUE(Image::GetImageSize(
      std::make_unique<Filters::ExtBufInputFilter>(top_down.data(), UInt32(top_down.size())), w, h, rotation, 0));
  // The size query reports the height without the sign that marks top-down rows.
  EXPECT_EQ(2, h);
}

// The patched bytes are header fields in little-endian order: 10 holds the pixel offset, 18 the
// width, 22 the height and 28 the bit depth. Damaged fields share one general message, while sizes
// beyond the limit have their own.
TEST(ImageImportTest, MalformedBmpHeadersFailCleanly) {
  Bytes text = {'B', 'M', 'y', ' ', 't', 'e', 'x', 't', ' ', 'f', 'i', 'l', 'e'};
  Bytes outside = MakeBmp(1, 1, 24, 0, {1, 2, 3, 0});
  // The offset becomes 65535 in a file of 54 + 4 = 58 bytes.
  outside[10] = 0xFF;  // pixel data offset far past the end
  outside[11] = 0xFF;
  Bytes huge = MakeBmp(1, 1, 24, 0, {1, 2, 3, 0});
  huge[18] = huge[19] = huge[20] = 0xFF; huge[21] = 0x7F;  // width 2^31 - 1
  huge[22] = huge[23] = huge[24] = 0xFF; huge[25] = 0x7F;
  Bytes depth = MakeBmp(1, 1, 24, 0, {1, 2, 3, 0});
  depth[28] = 7;
  Bytes zero_width = MakeBmp(0, 1, 24, 0, {1, 2, 3, 0});
  for (const Bytes& b : {text, outside, depth, zero_width}) {
    EXPECT_EQ("BMP decoding failed!", Thrown([&] { Decode(b); })) << b.size();
  }
  EXPECT_EQ("Image is too large", Thrown([&] { Decode(huge); }));
  EXPECT_EQ("Image is too large", Thrown([&] {
              Bytes big = MakeBmp(1, 1, 24, 0, {1, 2, 3, 0});
              // The low byte still holds the 1 from MakeBmp, so each side reads 0x8001 = 32769.
              // Four bytes a pixel then make 4295229444, just above 2^32; a 32-bit product would
              // wrap to 262148 and look small.
              big[19] = 0x80;  // 32768 × 32768 × 4 bytes
              big[23] = 0x80;
              Decode(big);
            }));
  // A few bytes declaring 5000 × 5000 pixels (100 MB) allocate nothing.
  Bytes tiny_data = MakeBmp(5000, 5000, 24, 0, {1, 2, 3, 0});
  // The declared image needs 5000 rows of 15000 bytes, and 4 bytes are there. The 64 × 64 case
  // below has three of its 64 rows of 192 bytes and is still accepted.
  EXPECT_EQ("BMP pixel data is far shorter than the image it declares", Thrown([&] { Decode(tiny_data); }));
  // A short pixel area of a small image still keeps the rows it has.
  EXPECT_NO_THROW(Decode(MakeBmp(64, 64, 24, 0, Bytes(192 * 3, 0x40))));
}

// ---- GIF ----

TEST(ImageImportTest, GifTransparencyOnlyWhenUsed) {
  auto used = Decode(MakeGif(2, 1, {0, 3}, 3));
  ASSERT_TRUE(used);
  EXPECT_EQ(4, used->GetNumComps());
  EXPECT_TRUE(used->HasAlpha());
  // The transparent pixel becomes four zeros and does not keep the white of its palette entry.
  EXPECT_EQ(Bytes({255, 0, 0, 255, 0, 0, 0, 0}), used->Samples());
  // Without a transparent pixel the frame keeps its palette.
  auto unused = Decode(MakeGif(2, 1, {0, 1}, 3));
  ASSERT_TRUE(unused);
  EXPECT_FALSE(unused->HasAlpha());
  EXPECT_EQ(kIndexed, unused->GetColorSpaceKind());
  EXPECT_EQ(1, unused->GetNumComps());
  EXPECT_EQ(Bytes({0, 1}), unused->Samples());
  EXPECT_EQ(Bytes({255, 0, 0, 0, 255, 0}), Colours(*unused));
  // A frame that leaves part of the screen uncovered: that part is clear.
  auto offset = Decode(MakeGif(1, 1, {2}, -1, 1));
  ASSERT_TRUE(offset);
  EXPECT_TRUE(offset->HasAlpha());
  EXPECT_EQ(kRGB, offset->GetColorSpaceKind());
  // The screen is two pixels wide and the frame covers only the right one. The left pixel is all
  // zeros, the right one opaque blue.
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 255, 255}), offset->Samples());
  Bytes cut = MakeGif(2, 1, {0, 1}, -1);
  // The headers take 6 + 7 bytes and the four-colour table 12 more, so a cut at 20 falls inside
  // the table.
  cut.resize(20);
  EXPECT_EQ("GIF decoding failed!", Thrown([&] { Decode(cut); }));
}

TEST(ImageImportTest, GifCanvasComesFromTheFrameNotTheClaimedScreen) {
  // A 2 × 1 frame on a screen declared as 8307 × 29281: the canvas is the
  // frame's, not a zero-filled gigabyte.
  Bytes huge = MakeGif(2, 1, {0, 1}, -1);
  const UInt32 w = 8307, h = 29281;
  // Bytes 6 to 9 of a GIF are the screen width and height, low byte first. The claimed screen has
  // 243237267 pixels, close to a gigabyte at four bytes each.
  huge[6] = UChar(w & 0xFF);
  huge[7] = UChar(w >> 8);
  huge[8] = UChar(h & 0xFF);
  huge[9] = UChar(h >> 8);
  auto image = Decode(huge);
  ASSERT_TRUE(image);
  EXPECT_EQ(2, image->GetWidth());
  EXPECT_EQ(1, image->GetHeight());
  EXPECT_EQ(Bytes({255, 0, 0, 0, 255, 0}), Colours(*image));
  // The same screen with a frame whose rows are missing fails at once.
  Bytes no_rows = huge;
  no_rows.resize(no_rows.size() - 8);
  EXPECT_EQ("GIF decoding failed!", Thrown([&] { Decode(no_rows); }));
  // A screen smaller than the frame still clips it.
  Bytes small = MakeGif(2, 1, {0, 1}, -1);
  // Lowers the screen width from 2 to 1, so only the first pixel of the frame, red, is left.
  small[6] = 1;
  auto clipped = Decode(small);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(1, clipped->GetWidth());
  EXPECT_EQ(Bytes({255, 0, 0}), Colours(*clipped));
}

// ---- TIFF ----

TEST(ImageImportTest, TiffPagesAlphaResolutionAndFax) {
  TiffPage rgb;
  rgb.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  // 118.11 dots per centimetre times 2.54 is 299.9994, hence the comparison with a tolerance.
  rgb.xres = 118.11f;
  rgb.unit = RESUNIT_CENTIMETER;
  TiffPage rgba;
  rgba.spp = 4;
  rgba.extra = {EXTRASAMPLE_UNASSALPHA};
  rgba.compression = COMPRESSION_ADOBE_DEFLATE;
  rgba.rows = {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128, 10, 11, 12, 255};
  TiffPage fax;
  fax.width = 8;
  fax.bps = 1;
  fax.spp = 1;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.set_photometric = false;
  fax.rows = {0xF0, 0x0F};
  const Bytes file = MakeTiff({rgb, rgba, fax});
  EXPECT_EQ(3, GetTIFFPageCount(file));

  auto img = Decode(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_EQ(rgb.rows, img->Samples());
  EXPECT_NEAR(300, img->GetDPIX(), 0.01);
  EXPECT_EQ("LZW", img->GetCompressionName());

  img = Decode(file, 1);
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->HasAlpha());
  EXPECT_EQ(4, img->GetNumComps());
  // Opaque pixels exactly; half-transparent ones within rounding.
  ASSERT_EQ(16u, img->Samples().size());
  // Indexes 0 to 2 are left out: they are the colour of the pixel with alpha 0, which need not
  // survive. The colour of the pixel with alpha 128 may be off by rounding, but its alpha at index
  // 11 must be exact.
  for (int i : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(rgba.rows[i], img->Samples()[i]) << i;
  for (int i : {8, 9, 10}) EXPECT_NEAR(rgba.rows[i], img->Samples()[i], 2) << i;

  img = Decode(file, 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(1, img->GetBitsPerComponent());
  EXPECT_EQ(kGray, img->GetColorSpaceKind());
  // Without a Photometric tag a fax page is white-is-zero: set bits are black.
  EXPECT_EQ(Bytes({0x0F, 0xF0}), img->Samples());
  EXPECT_EQ("CCITT Group 4", img->GetCompressionName());

  // The file has pages 0 to 2, so page 5 cannot be opened.
  EXPECT_EQ("Failed to open a page", Thrown([&] { Decode(file, 5); }));
}

TEST(ImageImportTest, TiffSamplesAsStored) {
  struct Case {
    const char* name;
    TiffPage page;
    uint16_t tile = 0;
    Bytes want;
    int bpc;
  };
  TiffPage gray16;
  gray16.bps = 16;
  gray16.spp = 1;
  gray16.photometric = PHOTOMETRIC_MINISBLACK;
  gray16.compression = COMPRESSION_PACKBITS;
  const uint16_t values[] = {0x0102, 0xFFFE, 0x8000, 0x00FF};
  // libtiff takes 16-bit samples in the byte order of the machine, so the bytes of the array are
  // copied as they lie in memory. The import has to return them high byte first on any host.
  gray16.rows.assign(reinterpret_cast<const UChar*>(values), reinterpret_cast<const UChar*>(values) + 8);
  TiffPage white;
  white.spp = 1;
  white.photometric = PHOTOMETRIC_MINISWHITE;
  // Each sample turns into 255 minus itself: 10 gives 245 and 200 gives 55.
  white.rows = {0, 255, 10, 200};
  TiffPage assoc;
  assoc.spp = 4;
  assoc.extra = {EXTRASAMPLE_ASSOCALPHA};
  // Associated alpha has been multiplied into the colour. 50 at alpha 100 goes back to 50 * 255 /
  // 100 = 127.5, rounded to 128. Pixels with alpha 255 keep their values, and the one with alpha 0
  // stays zero.
  assoc.rows = {50, 50, 50, 100, 1, 2, 3, 255, 0, 0, 0, 0, 9, 9, 9, 255};
  TiffPage cmyk;
  cmyk.spp = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.rows = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 255, 0, 0, 255};
  TiffPage tiled;
  tiled.width = 20;
  tiled.height = 18;
  tiled.tile = 16;
  // Neighbouring bytes differ and rows do not repeat from one to the next, so a tile pasted at the
  // wrong place shows up.
  for (int i = 0; i < 20 * 18 * 3; ++i) tiled.rows.push_back(UChar(i * 13));
  const Case cases[] = {
      {"tiles assembled, edges clipped", tiled, 0, tiled.rows, 8},
      {"CMYK kept as CMYK", cmyk, 0, cmyk.rows, 8},
      {"16-bit gray stays 16-bit, big-endian", gray16, 0, {1, 2, 0xFF, 0xFE, 0x80, 0, 0, 0xFF}, 16},
      {"white is zero inverted", white, 0, {255, 0, 245, 55}, 8},
      {"associated alpha unpremultiplied", assoc, 0, {128, 128, 128, 100, 1, 2, 3, 255, 0, 0, 0, 0, 9, 9, 9, 255}, 8},
  };
  for (const Case& c : cases) {
    auto img = Decode(MakeTiff({c.page}));
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(c.want, img->Samples()) << c.name;
    EXPECT_EQ(c.bpc, img->GetBitsPerComponent()) << c.name;
  }
  auto img = Decode(MakeTiff({cmyk}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kCMYK, img->GetColorSpaceKind());
  EXPECT_EQ("Black", img->GetChannelName(3));
}

// ---- CALS ----

// The Group 4 data of the first strip of a TIFF file.
Bytes RawStrip(const Bytes& tiff) {
  TempFile file;
  std::FILE* f = std::fopen(file.path.c_str(), "wb");
  std::fwrite(tiff.data(), 1, tiff.size(), f);
  std::fclose(f);
  TIFF* tif = TIFFOpen(file.path.c_str(), "r");
  Bytes strip(4096);
  // Reads the strip without decoding it, which yields the bare Group 4 code that a CALS file
  // carries after its header.
  const tmsize_t n = TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
  TIFFClose(tif);
  // libtiff returns -1 on failure. That becomes an empty strip, which the calling test rejects.
  strip.resize(n > 0 ? size_t(n) : 0);
  return strip;
}

Bytes MakeCals(const std::string& rpelcnt, const Bytes& g4) {
  // The header is 2048 bytes of blanks divided into records of 128. Only the first four are
  // filled, and the fax data starts directly after the block.
  Bytes b(2048, ' ');
  const std::string records[] = {"srcdocid: test", "rtype: 1", "rpelcnt: " + rpelcnt, "rdensty: 0200"};
  for (int i = 0; i < 4; ++i) std::memcpy(&b[i * 128], records[i].data(), records[i].size());
  b.insert(b.end(), g4.begin(), g4.end());
  return b;
}

TEST(ImageImportTest, CalsRastersBecomeFaxPages) {
  TiffPage fax;
  fax.width = 8;
  fax.bps = 1;
  fax.spp = 1;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.rows = {0xF0, 0x0F};
  const Bytes g4 = RawStrip(MakeTiff({fax}));
  ASSERT_FALSE(g4.empty());
  auto img = Decode(MakeCals("000008,000002", g4));
  ASSERT_TRUE(img);
  // A CALS raster is converted to a TIFF in memory and decoded from there, so the image reports
  // the TIFF type. Its bits come out inverted like those of any white-is-zero fax page.
  EXPECT_EQ(kTIFF, img->GetType());
  EXPECT_EQ(8, img->GetWidth());
  EXPECT_EQ(2, img->GetHeight());
  EXPECT_EQ(Bytes({0x0F, 0xF0}), img->Samples());

  const Bytes big = ConvertCALSToTIFF(MakeCals("001728,002200", {1, 2, 3}));
  ASSERT_EQ(3u + 146u, big.size());
  // Width and height are the first two IFD entries' values.
  const size_t ifd = 8 + 3;
  // The IFD follows the 8-byte header and the 3 data bytes. It opens with a 2-byte count, entries
  // are 12 bytes long and the value sits 8 bytes into each. The width is therefore at ifd + 10 and
  // the height, one entry later, at ifd + 22.
  EXPECT_EQ(1728u, big[ifd + 2 + 8] | (big[ifd + 2 + 9] << 8));
  EXPECT_EQ(2200u, big[ifd + 14 + 8] | (big[ifd + 14 + 9] << 8));

  // A header alone converts to nothing, which no TIFF reader opens.
  EXPECT_TRUE(ConvertCALSToTIFF(Bytes(2048, ' ')).empty());
  EXPECT_EQ("Corrupt TIFF image\n", Thrown([&] { Decode(MakeCals("000008,000002", {})); }));
}

// ---- malformed files of every format ----

TEST(ImageImportTest, TruncatedAndHostileFilesNeverCrash) {
  PngSpec s;
  s.width = 16;
  s.height = 16;
  s.rows.assign(16 * 16 * 3, 77);
  const Bytes png = MakePng(s);
  const Bytes jpeg = MakeJpeg(Bytes(16 * 16 * 3, 90), 16, 16, 1, 0);
  TiffPage page;
  page.rows.assign(12, 5);
  const Bytes tiff = MakeTiff({page});
  const Bytes gif = MakeGif(2, 1, {0, 1}, -1);
  Bytes huge_png = png;
  // IHDR width and height 0x7FFFFFFF (the checksum is not verified).
  for (int i = 16; i < 24; ++i) huge_png[i] = i % 4 == 0 ? 0x7F : 0xFF;
  // TIFF headers: the first IFD past the end, an IFD claiming 65535 entries,
  // and a page of 2^31 × 2^31 pixels.
  Bytes far = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  Bytes many = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 1, 3, 0};
  TiffPage small;
  small.rows.assign(12, 5);
  Bytes wide_tiff = MakeTiff({small});
  // Looks at every offset because the position of the IFD is not known here. The pattern is a
  // little-endian entry: tag 0x0100 or 0x0101, type 3, count 1. A match is rewritten to type 4
  // with the value 0x80000000.
  for (size_t i = 8; i + 12 <= wide_tiff.size(); ++i) {
    // Width (256) and length (257) entries of type SHORT: make them LONG 2^31.
    if ((wide_tiff[i] == 0x00 || wide_tiff[i] == 0x01) && wide_tiff[i + 1] == 0x01 && wide_tiff[i + 2] == 3 &&
        wide_tiff[i + 3] == 0 && wide_tiff[i + 4] == 1) {
      wide_tiff[i + 2] = 4;
      wide_tiff[i + 8] = 0; wide_tiff[i + 9] = 0; wide_tiff[i + 10] = 0; wide_tiff[i + 11] = 0x80;
    }
  }
  std::vector<Bytes> files = {huge_png, far, many, wide_tiff};
  for (const Bytes* f : {&png, &jpeg, &tiff, &gif}) {
    // Cuts fall within the signature, the headers, the middle and just before the end. The min
    // keeps a cut within a file shorter than 30 bytes.
    for (size_t cut : {size_t(4), size_t(9), size_t(30), f->size() / 2, f->size() - 3}) {
      files.emplace_back(f->begin(), f->begin() + std::min(cut, f->size()));
    }
  }
  for (const Bytes& f : files) {
    // A null image, a library exception and a valid image are all accepted here. What must not
    // happen is a crash, an exception of another type or an image over the decoded size limit.
    try {
      auto img = Decode(f);
      if (img) {
        EXPECT_TRUE(img->IsValid());
        EXPECT_LE(img->DecodedSize(), kMaxDecodedBytes);
      }
    } catch (const Common::Exception&) {
    }
  }
  // Refused by the size check, before libpng sets up its rows.
  EXPECT_EQ("Image is too large", Thrown([&] { Decode(huge_png); }));
}

// ---- embedded into a page and rendered ----

struct Embedded {
  // Owns the page and the image object. The pointer beside it is valid only while this document
  // lives.
  std::unique_ptr<PDF::PDFDoc> doc;
  SDF::Obj* image = nullptr;
};

// A page of 100 × 100 points whose whole area shows `file`.
Embedded Embed(const Bytes& file) {
  Embedded e;
  // An image fills the unit square of its coordinate system, so the matrix stretches it over the
  // full 100 × 100 points. XObject starts empty and takes the image under the name Im0 once it
  // exists.
  const std::string pdf = testing::OnePage("q 100 0 0 100 0 0 cm /Im0 Do Q", "<< /XObject << >> >>");
  e.doc = std::make_unique<PDF::PDFDoc>(pdf.data(), pdf.size());
  e.image = PDF::CreateImageFromFile(e.doc->GetSDFDoc(),
                                     std::make_unique<Filters::ExtBufInputFilter>(file.data(), UInt32(file.size())));
  e.doc->GetPage(1).GetSDFObj()->FindObj("Resources")->FindObj("XObject")->Put("Im0", e.image);
  return e;
}

// The same with encoder hints written as PDF text ("" for none) into an
// object of the document.
Embedded EmbedWith(const Bytes& file, const std::string& hints) {
  Embedded e;
  // The hints are parsed along with the page resources, which makes them an object of the document
  // that the creation can use. Without hints the slot holds null and a null pointer is passed on.
  const std::string pdf = testing::OnePage("q 100 0 0 100 0 0 cm /Im0 Do Q",
                                           "<< /XObject << >> /Hints " +
                                               (hints.empty() ? std::string("null") : hints) + " >>");
  e.doc = std::make_unique<PDF::PDFDoc>(pdf.data(), pdf.size());
  SDF::Obj* resources = e.doc->GetPage(1).GetSDFObj()->FindObj("Resources");
  SDF::Obj* h = hints.empty() ? nullptr : resources->FindObj("Hints");
  e.image = PDF::CreateImageFromFile(
      e.doc->GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(file.data(), UInt32(file.size())), h);
  resources->FindObj("XObject")->Put("Im0", e.image);
  return e;
}

testing::RenderedPage Render(Embedded& e) {
  // At 72 dpi one point is one pixel, so test coordinates are page coordinates counted from the
  // top left. Smoothing is off to keep the edges between enlarged pixels sharp.
  PDF::PDFDraw draw(72);
  draw.SetImageSmoothing(false);
  return testing::DrawPage(draw, e.doc->GetPage(1), PDF::PDFDraw::kRGB);
}

TEST(ImageImportTest, RenderedPixelsOfEveryFormat) {
  // 2 × 2: red, green / blue, white; each quadrant 50 × 50 pixels.
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  PngSpec s;
  s.rows = rgb;
  TiffPage t;
  t.rows = rgb;
  // A negative height puts the top row first. Each row is two BGR pixels and two bytes of padding.
  const Bytes bmp = MakeBmp(2, -2, 24, 0, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0});
  const Bytes gif = MakeGif(2, 2, {0, 1, 2, 3}, -1);
  for (const Bytes& file : {MakePng(s), MakeTiff({t}), bmp, gif}) {
    Embedded e = Embed(file);
    testing::RenderedPage page = Render(e);
    ASSERT_EQ(100, page.width);
    EXPECT_TRUE(page.Near(25, 25, 0xFF0000, 3));
    EXPECT_TRUE(page.Near(75, 25, 0x00FF00, 3));
    EXPECT_TRUE(page.Near(25, 75, 0x0000FF, 3));
    EXPECT_TRUE(page.Near(75, 75, 0xFFFFFF, 3));
    // None of the four files declares a resolution, so all get the default of 96.
    EXPECT_EQ(96, e.image->FindObj("HRes")->GetNumber());
  }
  // A fax page stays fax-coded: 8 × 2, black where the file's bits are set.
  TiffPage fax;
  fax.width = 8;
  fax.bps = 1;
  fax.spp = 1;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.rows = {0xF0, 0x0F};
  Embedded faxed = Embed(MakeTiff({fax}));
  EXPECT_STREQ("CCITTFaxDecode", faxed.image->FindObj("Filter")->GetName());
  testing::RenderedPage fax_page = Render(faxed);
  // Eight columns over 100 pixels are 12.5 wide each. x = 20 lies in column 1 and x = 80 in column
  // 6, so the first row, 0xF0, is black at 20 and white at 80.
  EXPECT_TRUE(fax_page.Near(20, 25, 0x000000, 3));
  EXPECT_TRUE(fax_page.Near(80, 25, 0xFFFFFF, 3));
  EXPECT_TRUE(fax_page.Near(20, 75, 0xFFFFFF, 3));
  EXPECT_TRUE(fax_page.Near(80, 75, 0x000000, 3));

  // JPEG: a flat colour survives compression closely.
  Embedded e = Embed(MakeJpeg(Bytes(16 * 16 * 3, 0) , 16, 16, 1, 150));
  EXPECT_STREQ("DCTDecode", e.image->FindObj("Filter")->GetName());
  EXPECT_EQ(150, e.image->FindObj("HRes")->GetNumber());
  EXPECT_TRUE(Render(e).Near(50, 50, 0x000000, 6));
}

TEST(ImageImportTest, TiffPalettesStayIndexedAndRender) {
  TiffPage four;
  four.width = 2;
  four.height = 2;
  four.bps = 4;
  four.spp = 1;
  four.photometric = PHOTOMETRIC_PALETTE;
  four.colour_map.assign(48, 0);
  four.colour_map[1] = 0xFFFF;        // index 1 red
  four.colour_map[16 + 2] = 0xFFFF;   // index 2 green
  four.colour_map[32 + 3] = 0xFFFF;   // index 3 blue
  four.colour_map[4] = four.colour_map[16 + 4] = four.colour_map[32 + 4] = 0xFFFF;  // 4 white
  // Indexes 1, 2 over 3, 4: red and green above blue and white.
  four.rows = {0x12, 0x34};
  const Bytes file = MakeTiff({four});
  auto img = Decode(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(kIndexed, img->GetColorSpaceKind());
  EXPECT_EQ(4, img->GetBitsPerComponent());
  // Sixteen entries of three bytes. The 16-bit map values are reduced to bytes, while the samples
  // stay packed two to a byte.
  EXPECT_EQ(48u, img->GetPalette().size());
  EXPECT_EQ(Bytes({0x12, 0x34}), img->Samples());
  Embedded e = Embed(file);
  testing::RenderedPage page = Render(e);
  EXPECT_TRUE(page.Near(25, 25, 0xFF0000, 3));
  EXPECT_TRUE(page.Near(75, 25, 0x00FF00, 3));
  EXPECT_TRUE(page.Near(25, 75, 0x0000FF, 3));
  EXPECT_TRUE(page.Near(75, 75, 0xFFFFFF, 3));

  // 16-bit palettes are more than an Indexed space holds: expanded to RGB.
  TiffPage wide;
  wide.width = 1;
  wide.height = 1;
  wide.bps = 16;
  wide.spp = 1;
  wide.photometric = PHOTOMETRIC_PALETTE;
  wide.colour_map.assign(3 * 65536, 0);
  // Sets the red value of index 5 to full and leaves its green and blue at zero, so the single
  // pixel must come out pure red.
  wide.colour_map[5] = 0xFFFF;
  const uint16_t index = 5;
  wide.rows.assign(reinterpret_cast<const UChar*>(&index), reinterpret_cast<const UChar*>(&index) + 2);
  img = Decode(MakeTiff({wide}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_EQ(Bytes({255, 0, 0}), img->Samples());
}

TEST(ImageImportTest, JpegAndJp2KeepTheirBytesAndRender) {
  // 2 × 2 quadrants, lossless in JPEG 2000's last layer.
  const Bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  Filters::ExtBufInputFilter in(rgb.data(), UInt32(rgb.size()));
  Filters::FilterReader reader(in);
  std::unique_ptr<Filters::MemoryFilter> jp2_filter =
      Filters::JPX::JPXCompress(reader, 2, 2, 3, false, Filters::JPX::JPXColorDescription{});
  // Turns the memory filter from the encoder's output into a source. It has to be called before a
  // reader is put on it.
  jp2_filter->SetAsInputFilter();
  Filters::FilterReader jp2_reader(jp2_filter.get());
  std::vector<UInt8> jp2;
  jp2_reader.ReadAll(jp2);
  auto img = Decode(Bytes(jp2.begin(), jp2.end()));
  ASSERT_TRUE(img);
  EXPECT_EQ(kJPEG2000, img->GetType());
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_EQ(96, img->GetDPIX());
  Embedded e = Embed(Bytes(jp2.begin(), jp2.end()));
  EXPECT_STREQ("JPXDecode", e.image->FindObj("Filter")->GetName());
  // An equal length shows that the file went into the stream without being encoded again.
  EXPECT_EQ(jp2.size(), e.image->GetRawStreamLength());
  testing::RenderedPage page = Render(e);
  EXPECT_TRUE(page.Near(25, 25, 0xFF0000, 3));
  EXPECT_TRUE(page.Near(75, 75, 0xFFFFFF, 3));

  // The samples of a JPEG come from the DCT decoder on request.
  const Bytes jpeg = MakeJpeg(Bytes(8 * 8 * 3, 200), 8, 8, 1, 0);
  img = Decode(jpeg);
  ASSERT_TRUE(img);
  std::unique_ptr<Filters::Filter> decoded = img->GetDecodedData();
  Filters::FilterReader samples(decoded.get());
  std::vector<UInt8> pixels;
  samples.ReadAll(pixels);
  ASSERT_EQ(8u * 8 * 3, pixels.size());
  // JPEG is lossy, so a flat 200 may come back a few steps away.
  EXPECT_NEAR(200, pixels[0], 3);
}

TEST(ImageImportTest, AlphaBecomesASoftMask) {
  // RGBA PNG: left pixel opaque red, right pixel transparent.
  PngSpec s;
  s.width = 2;
  s.height = 1;
  s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  // The right pixel is green with alpha 0. If the mask were lost it would render green, not white.
  s.rows = {255, 0, 0, 255, 0, 0, 255, 0};
  Embedded e = Embed(MakePng(s));
  SDF::Obj* smask = e.image->FindObj("SMask");
  ASSERT_TRUE(smask);
  EXPECT_EQ(8, smask->FindObj("BitsPerComponent")->GetNumber());
  testing::RenderedPage page = Render(e);
  EXPECT_TRUE(page.Near(25, 50, 0xFF0000, 3));
  EXPECT_TRUE(page.Near(75, 50, 0xFFFFFF, 3));  // the white page shows through

  // Opaque alpha adds no mask.
  s.rows = {255, 0, 0, 255, 0, 0, 255, 255};
  // The temporary document lives until the end of the full expression, so the lookup through its
  // image pointer is still valid.
  EXPECT_EQ(nullptr, Embed(MakePng(s)).image->FindObj("SMask"));

  // A colour key gives a 1-bit mask.
  PngSpec key;
  key.width = 2;
  key.height = 1;
  key.rows = {0, 0, 255, 9, 9, 9};
  key.trns_colour = true;
  // The key equals the right pixel in all three components. A keyed pixel is either shown or
  // hidden, so one bit a pixel is enough for the mask.
  key.key.red = key.key.green = key.key.blue = 9;
  Embedded keyed = Embed(MakePng(key));
  ASSERT_TRUE(keyed.image->FindObj("SMask"));
  EXPECT_EQ(1, keyed.image->FindObj("SMask")->FindObj("BitsPerComponent")->GetNumber());
  page = Render(keyed);
  EXPECT_TRUE(page.Near(25, 50, 0x0000FF, 3));
  EXPECT_TRUE(page.Near(75, 50, 0xFFFFFF, 3));
}

// A Photoshop resource block: signature, identifier, empty name, size, data.
Bytes PhotoshopBlock(UInt16 id, const Bytes& data) {
  // The two zeros are an empty name, a length byte of 0 padded to an even size. Identifier and
  // data size are stored high byte first.
  Bytes b = {'8', 'B', 'I', 'M', UChar(id >> 8), UChar(id), 0, 0};
  for (int shift : {24, 16, 8, 0}) b.push_back(UChar(data.size() >> shift));
  b.insert(b.end(), data.begin(), data.end());
  // Data of odd length gets a padding byte that the size does not count. A reader that forgets it
  // would miss the next block, as after the 70001 bytes used below.
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes UnicodeNames(const std::vector<std::u16string>& names) {
  Bytes d;
  for (const std::u16string& n : names) {
    // The length is counted in UTF-16 units, not bytes: "Varnish" starts with 0, 0, 0, 7 and takes
    // 14 bytes after that.
    for (int shift : {24, 16, 8, 0}) d.push_back(UChar(n.size() >> shift));
    for (char16_t c : n) {
      d.push_back(UChar(c >> 8));
      d.push_back(UChar(c));
    }
  }
  return d;
}

// A 2 × 1 separated page of `spp` 8-bit samples a pixel: 10, 20, 30, ...
TiffPage Separated(uint16_t spp, std::vector<uint16_t> extra) {
  TiffPage p;
  p.height = 1;
  p.spp = spp;
  p.photometric = PHOTOMETRIC_SEPARATED;
  p.extra = std::move(extra);
  // The samples run on across both pixels. With six samples, the first pixel is 10 to 60 and the
  // second 70 to 120.
  for (int i = 0; i < 2 * spp; ++i) p.rows.push_back(UChar(10 * (i + 1)));
  return p;
}

TEST(ImageImportTest, TiffSeparationsNameTheirInks) {
  // One unspecified extra sample: CMYK with alpha.
  auto img = Decode(MakeTiff({Separated(5, {EXTRASAMPLE_UNSPECIFIED})}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kCMYK, img->GetColorSpaceKind());
  EXPECT_EQ(5, img->GetNumComps());
  EXPECT_TRUE(img->HasAlpha());
  EXPECT_EQ("Black", img->GetChannelName(3));
  EXPECT_EQ("Alpha", img->GetChannelName(4));

  // Two spot channels named by resource 1045, behind a block of more than
  // 65535 bytes; the first has a Lab alternate from resource 1067.
  TiffPage spots = Separated(6, {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED});
  spots.photoshop = PhotoshopBlock(1000, Bytes(70001, 7));
  const Bytes names = PhotoshopBlock(1045, UnicodeNames({u"Spot Red", u"Varnish"}));
  spots.photoshop.insert(spots.photoshop.end(), names.begin(), names.end());
  // Version 1, one record: channel 5, Lab (7), L 5000, a -2000, b 3000.
  const Bytes lab = PhotoshopBlock(1067, {0, 1, 0, 1, 0, 0, 0, 5, 0, 7, 0x13, 0x88, 0xF8, 0x30, 0x0B, 0xB8, 0, 0});
  spots.photoshop.insert(spots.photoshop.end(), lab.begin(), lab.end());
  img = Decode(MakeTiff({spots}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kDeviceN, img->GetColorSpaceKind());
  EXPECT_EQ(6, img->GetNumComps());
  EXPECT_FALSE(img->HasAlpha());
  EXPECT_EQ("Spot Red", img->GetChannelName(4));
  EXPECT_EQ("Varnish", img->GetChannelName(5));
  ASSERT_NE(nullptr, img->GetChannelLab(4));
  // Lab values are stored in hundredths, so 5000, -2000 and 3000 become 50, -20 and 30. The
  // record's channel 5 counts from one and is index 4 here. Process ink 0 and Varnish have no
  // record and give null.
  EXPECT_DOUBLE_EQ(50, img->GetChannelLab(4)[0]);
  EXPECT_DOUBLE_EQ(-20, img->GetChannelLab(4)[1]);
  EXPECT_DOUBLE_EQ(30, img->GetChannelLab(4)[2]);
  EXPECT_EQ(nullptr, img->GetChannelLab(0));
  EXPECT_EQ(nullptr, img->GetChannelLab(5));
  // Named spot channels are stored inverted; the process inks are not.
  EXPECT_EQ(Bytes({10, 20, 30, 40, 255 - 50, 255 - 60, 70, 80, 90, 100, 255 - 110, 255 - 120}), img->Samples());

  // Without names: generated ones, not inverted.
  img = Decode(MakeTiff({Separated(6, {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED})}));
  ASSERT_TRUE(img);
  EXPECT_EQ("separation_0", img->GetChannelName(4));
  EXPECT_EQ("separation_1", img->GetChannelName(5));
  // Equal to the input rows, so generated names leave the spot samples uninverted.
  EXPECT_EQ(Separated(6, {}).rows, img->Samples());

  // Two alpha samples: the second is dropped.
  img = Decode(MakeTiff({Separated(6, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNASSALPHA})}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kCMYK, img->GetColorSpaceKind());
  EXPECT_EQ(5, img->GetNumComps());
  EXPECT_TRUE(img->HasAlpha());
  // 60 and 120, the sixth sample of each pixel, are gone; the fifth remains as alpha.
  EXPECT_EQ(Bytes({10, 20, 30, 40, 50, 70, 80, 90, 100, 110}), img->Samples());

  // Named inks.
  TiffPage inks = Separated(3, {});
  inks.inkset = INKSET_MULTIINK;
  // The explicit length is needed because the constructor would otherwise stop at the first zero
  // byte. It is 7 + 6 + 7 = 20 with the closing zeros.
  inks.ink_names = std::string("Orange\0Green\0Violet\0", 20);
  img = Decode(MakeTiff({inks}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kDeviceN, img->GetColorSpaceKind());
  EXPECT_EQ(3, img->GetNumComps());
  EXPECT_EQ("Violet", img->GetChannelName(2));
  EXPECT_EQ(inks.rows, img->Samples());
  // ... as a DeviceN image with those colorants.
  const std::string pdf = testing::OnePage("", "<< >>");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  SDF::Obj* created = PDF::CreateFromImg(doc.GetSDFDoc(), *img);
  SDF::Obj* cs = created->FindObj("ColorSpace");
  ASSERT_TRUE(cs && cs->IsArray());
  EXPECT_STREQ("DeviceN", cs->GetAt(0)->GetName());
  // A DeviceN space is an array whose second item lists the colorants, so the inner index 1 is the
  // second ink.
  EXPECT_STREQ("Green", cs->GetAt(1)->GetAt(1)->GetName());

  // Inks without names, and too few process channels.
  TiffPage unnamed = Separated(6, {});
  unnamed.inkset = INKSET_MULTIINK;
  unnamed.inks = 6;
  EXPECT_EQ("mismatched inks and component numbers", Thrown([&] { Decode(MakeTiff({unnamed})); }));
  // Three samples without an ink set are read as CMYK, which needs four. The same count passed
  // above because the ink set was declared as multi-ink.
  EXPECT_EQ("Separated CMYK image must have at least 4 channels", Thrown([&] { Decode(MakeTiff({Separated(3, {})})); }));
}

TEST(ImageImportTest, YCbCrBecomesRgb) {
  struct Case {
    Bytes ycc;
    Bytes rgb;
  };
  // The chroma centre is 127.5, so 128 is not neutral. For 128, 128, 128 red is 128 + 1.402 * 0.5
  // = 128.7, giving 129, and green is 127.47, giving 127. The other two triples drive channels
  // past 0 and 255 and check the clamping.
  for (const Case& c : {Case{{128, 128, 128}, {129, 127, 129}}, Case{{255, 128, 255}, {255, 164, 255}},
                        Case{{0, 255, 0}, {0, 47, 226}}}) {
    Bytes b = c.ycc;
    // Converts in place: the vector holds the units on entry and the RGB samples on return. It may
    // grow on the way, and the 36 bytes of units below become 45.
    ConvertYCbCrToRGB(b, 1, 1, 8, 1, 1);
    EXPECT_EQ(c.rgb, b);
  }
  // 16 bits, most significant byte first: the centre is 32767.5.
  Bytes wide = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
  ConvertYCbCrToRGB(wide, 1, 1, 16, 1, 1);
  // Red is 32768 + 0.7, rounded to 0x8001, and green is 32767.47, rounded to 0x7FFF.
  EXPECT_EQ(Bytes({0x80, 0x01, 0x7F, 0xFF, 0x80, 0x01}), wide);

  // 2 × 2 units over a 5 × 3 page: 3 units a row, 2 rows; luma outside the
  // page is skipped.
  Bytes units;
  for (int u = 0; u < 6; ++u) {
    const UChar luma = UChar(40 * u);
    // Six bytes a unit, four lumas and then Cb and Cr. The luma is 40 times the unit's number, so
    // a pixel's brightness tells which unit it came from.
    units.insert(units.end(), {luma, luma, luma, luma, 128, 128});
  }
  Bytes rgb = units;
  // The arguments are the height, 3, and then the width, 5. Rounded up to whole units, that is 3
  // across and 2 down.
  ConvertYCbCrToRGB(rgb, 3, 5, 8, 2, 2);
  ASSERT_EQ(45u, rgb.size());
  // Pixel (4, 2) lies in unit 5; pixel (2, 0) in unit 1.
  EXPECT_EQ(UChar(std::nearbyint(200 + 1.402 * 0.5)), rgb[(2 * 5 + 4) * 3]);
  // Column 2 divided by 2 is unit 1, luma 40. For the pixel above, column 4 and row 2 give unit 1
  // * 3 + 2 = 5, luma 200.
  EXPECT_EQ(UChar(std::nearbyint(40 + 1.402 * 0.5)), rgb[(0 * 5 + 2) * 3]);
  Bytes short_units(units.begin(), units.end() - 6);
  EXPECT_EQ("Unexpected YCbCr pixel format", Thrown([&] { ConvertYCbCrToRGB(short_units, 3, 5, 8, 2, 2); }));
  EXPECT_EQ("Unexpected YCbCr horizontal subsampling", Thrown([&] { ConvertYCbCrToRGB(rgb, 3, 5, 8, 3, 1); }));
  EXPECT_EQ("Unexpected YCbCr vertical subsampling", Thrown([&] { ConvertYCbCrToRGB(rgb, 3, 5, 8, 1, 3); }));

  // A subsampled YCbCr TIFF page read through the same conversion.
  TiffPage page;
  page.width = 4;
  page.height = 2;
  page.photometric = PHOTOMETRIC_YCBCR;
  page.compression = COMPRESSION_NONE;
  page.subsample_h = 2;
  page.subsample_v = 2;
  // Two units side by side cover the 4 × 2 page. The first is the near neutral triple from the
  // table above, the second its luma 0, Cb 255, Cr 0 case, so the first and last pixel have known
  // results.
  page.rows = {128, 128, 128, 128, 128, 128, 0, 0, 0, 0, 255, 0};
  auto img = Decode(MakeTiff({page}));
  ASSERT_TRUE(img);
  EXPECT_EQ(kRGB, img->GetColorSpaceKind());
  EXPECT_EQ(3, img->GetNumComps());
  ASSERT_EQ(24u, img->Samples().size());
  EXPECT_EQ(Bytes({129, 127, 129}), Bytes(img->Samples().begin(), img->Samples().begin() + 3));
  EXPECT_EQ(Bytes({0, 47, 226}), Bytes(img->Samples().begin() + 21, img->Samples().end()));
}

TEST(ImageImportTest, FileCreationHonoursEncoderHints) {
  TiffPage fax;
  fax.width = 8;
  fax.bps = 1;
  fax.spp = 1;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  fax.rows = {0xF0, 0x0F};
  TiffPage rgb;
  rgb.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  const Bytes file = MakeTiff({fax, rgb});
  struct Case {
    const char* hints;
    // An empty string expects no Filter entry at all, which is what the /RAW hint leads to.
    const char* filter;
  };
  // Without hints, or with a dictionary, a fax page gets [/CCITT]; arrays
  // and names are used as given.
  for (const Case& c : {Case{"", "CCITTFaxDecode"}, Case{"<< /XPS_SPEC false >>", "CCITTFaxDecode"},
                        Case{"[/Flate]", "FlateDecode"}, Case{"/RAW", ""}}) {
    Embedded e = EmbedWith(file, c.hints);
    SDF::Obj* filter = e.image->FindObj("Filter");
    EXPECT_EQ(c.filter, std::string(filter ? filter->GetName() : "")) << c.hints;
    testing::RenderedPage page = Render(e);
    // All four encodings have to show the same page, so a hint changes the storage but not the
    // polarity of the fax bits.
    EXPECT_TRUE(page.Near(20, 25, 0x000000, 3)) << c.hints;
    EXPECT_TRUE(page.Near(80, 25, 0xFFFFFF, 3)) << c.hints;
    EXPECT_TRUE(page.Near(20, 75, 0xFFFFFF, 3)) << c.hints;
    EXPECT_TRUE(page.Near(80, 75, 0x000000, 3)) << c.hints;
  }
  // A hint dictionary's PageNumber chooses the page; a dictionary gives
  // [/Flate] for colour pages.
  Embedded second = EmbedWith(file, "<< /PageNumber 1 >>");
  // PageNumber counts from 0, so 1 picks the colour page behind the fax page.
  EXPECT_STREQ("FlateDecode", second.image->FindObj("Filter")->GetName());
  EXPECT_TRUE(Render(second).Near(25, 25, 0xFF0000, 3));

  // Alpha and the colour go through the same hints: JPEG for both planes.
  PngSpec s;
  s.width = 16;
  s.height = 16;
  s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  s.rows.assign(16 * 16 * 4, 0);
  for (size_t i = 0; i < 16 * 16; ++i) {
    s.rows[4 * i] = 255;
    // Columns 0 to 7 are opaque and 8 to 15 clear. The edge falls on a border between 8 × 8 JPEG
    // blocks, so each block of the mask is flat and compresses closely.
    s.rows[4 * i + 3] = (i % 16) < 8 ? 255 : 0;
  }
  Embedded jpeg = EmbedWith(MakePng(s), "[/JPEG /Quality 90]");
  EXPECT_STREQ("DCTDecode", jpeg.image->FindObj("Filter")->GetName());
  SDF::Obj* smask = jpeg.image->FindObj("SMask");
  ASSERT_TRUE(smask);
  EXPECT_STREQ("DCTDecode", smask->FindObj("Filter")->GetName());
  testing::RenderedPage page = Render(jpeg);
  EXPECT_TRUE(page.Near(20, 50, 0xFF0000, 8));
  EXPECT_TRUE(page.Near(80, 50, 0xFFFFFF, 8));
}

TEST(ImageImportTest, FileErrorsOfTheCreation) {
  const std::string pdf = testing::OnePage("", "<< >>");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  const Bytes empty;
  EXPECT_EQ("Corrupt Image: Input file is 0 bytes.", Thrown([&] {
              PDF::CreateImageFromFile(doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(empty.data(), 0));
            }));
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', ' ', 'o', 'f', ' ', 'i', 'm', 'a', 'g', 'e'};
  // A result of 0 means the message starts with this text; more may follow it. Had nothing been
  // thrown, find would return npos and the test would fail.
  EXPECT_EQ(0u, Thrown([&] {
              PDF::CreateImageFromFile(doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(text.data(), UInt32(text.size())));
            }).find("The image format is not directly supported on this platform."));
  // From a file on disk.
  PngSpec s;
  s.width = 1;
  s.height = 1;
  s.rows = {1, 2, 3};
  const Bytes png = MakePng(s);
  TempFile file;
  std::FILE* f = std::fopen(file.path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  SDF::Obj* from_disk = PDF::CreateImageFromFile(doc.GetSDFDoc(), file.path.c_str());
  ASSERT_TRUE(from_disk);
  EXPECT_EQ(1, from_disk->FindObj("Width")->GetNumber());
  // Opening for writing and closing at once cuts the existing file to 0 bytes, so the path form
  // meets the same error as the filter form.
  std::fclose(std::fopen(file.path.c_str(), "wb"));
  EXPECT_EQ("Corrupt Image: Input file is 0 bytes.",
            Thrown([&] { PDF::CreateImageFromFile(doc.GetSDFDoc(), file.path.c_str()); }));
  // An Exif orientation is recorded.
  Embedded e = Embed(WithExifOrientation(MakeJpeg(Bytes(8 * 8, 10), 8, 8, 0, 0), 6));
  EXPECT_EQ(6, e.image->FindObj("__tovalis_exif_orientation")->GetNumber());
  // CMYK JPEG is inverted by its Decode array.
  Embedded cmyk = Embed(MakeJpeg(Bytes(8 * 8 * 4, 10), 8, 8, 2, 0));
  ASSERT_TRUE(cmyk.image->FindObj("Decode"));
  // A Decode array has two numbers for each component, so four inks make 8.
  EXPECT_EQ(8, cmyk.image->FindObj("Decode")->Size());
}

TEST(ImageImportTest, PublicCreateFormsOfTheImageHandle) {
  const std::string pdf = testing::OnePage("", "<< >>");
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PngSpec s;
  s.width = 2;
  s.height = 1;
  s.rows = {1, 2, 3, 4, 5, 6};
  const Bytes png = MakePng(s);
  TempFile file;
  std::FILE* f = std::fopen(file.path.c_str(), "wb");
  // The file on disk and the filter below carry the same bytes, so both forms must describe the
  // same image.
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);

  const PDF::Image by_path = PDF::Image::Create(doc.GetSDFDoc(), file.path.c_str());
  const PDF::Image by_filter = PDF::Image::Create(
      doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(png.data(), UInt32(png.size())));
  for (const PDF::Image& image : {by_path, by_filter}) {
    ASSERT_TRUE(image.GetSDFObj());
    EXPECT_EQ(2, image.GetImageWidth());
    EXPECT_EQ(1, image.GetImageHeight());
    EXPECT_EQ(3, image.GetComponentNum());
  }
  // Each call creates an object of its own, even for identical input.
  EXPECT_NE(by_path.GetSDFObj(), by_filter.GetSDFObj());

  const Bytes gray = {0, 255, 128, 64};
  // Lossless, so the samples come back as they were.
  SDF::Obj* flate = doc.GetSDFDoc()->CreateIndirectArray();
  flate->PushBackName("Flate");
  // Takes bare samples, not a file, so width, height, bit depth and colour space have to be passed
  // in. Four gray bytes are exactly a 2 × 2 image of 8 bits.
  const PDF::Image raw = PDF::Image::Create(doc.GetSDFDoc(), gray.data(), gray.size(), 2, 2, 8,
                                            PDF::ColorSpace::CreateDeviceGray(), flate);
  EXPECT_EQ(2, raw.GetImageWidth());
  EXPECT_EQ(8, raw.GetBitsPerComponent());
  std::unique_ptr<Filters::Filter> data = raw.GetImageData();
  Filters::FilterReader reader(data.get());
  std::vector<UInt8> back;
  reader.ReadAll(back);
  EXPECT_EQ(Bytes(back.begin(), back.end()), gray);
  EXPECT_EQ("Corrupt Image: Input file is 0 bytes.", Thrown([&] {
              // The pointer is valid but the length is 0, so the error comes from the size and not
              // from the data.
              PDF::Image::CreateFromFile(doc.GetSDFDoc(), std::make_unique<Filters::ExtBufInputFilter>(png.data(), 0));
            }));
}

}  // namespace
}  // namespace Img
}  // namespace kyv
