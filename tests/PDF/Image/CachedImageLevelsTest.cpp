// Levels made from an image decoded once at full size: byte for byte what
// decoding the data at that level gives, for every layout, window and
// sampling; and the decoded-image cache that keeps them, its pixels in the
// document's image cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"
#include "Filters/JPXDecode.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/DispCache/DispCacheFile.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/Page.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/KeptPixelPool.h"
#include "PDF/Render/PDFDraw.h"
#include "tests/Filters/JpxTestImages.h"
#include "tests/PDF/ContentTestKit.h"
#include "tests/PDF/Image/ImageTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using image_test::Bytes;
using image_test::Source;

Bytes Noise(size_t n, UInt32 seed) {
  Bytes data(n);
  for (Byte& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = Byte(seed >> 24);
  }
  return data;
}

Bytes PixelsOf(const ReducedImage& image) {
  return Bytes(image.GetPixels(), image.GetPixels() + image.GetStride() * image.GetHeight());
}

// Everything of `made` that a draw reads is what `decoded` holds.
void ExpectSame(const ReducedImage& made, const ReducedImage& decoded) {
  ASSERT_EQ(made.GetWidth(), decoded.GetWidth());
  ASSERT_EQ(made.GetHeight(), decoded.GetHeight());
  ASSERT_EQ(made.GetStride(), decoded.GetStride());
  EXPECT_EQ(made.GetWindow().x0, decoded.GetWindow().x0);
  EXPECT_EQ(made.GetWindow().y0, decoded.GetWindow().y0);
  EXPECT_EQ(made.GetWindow().x1, decoded.GetWindow().x1);
  EXPECT_EQ(made.GetWindow().y1, decoded.GetWindow().y1);
  EXPECT_EQ(made.GetLevel(), decoded.GetLevel());
  EXPECT_EQ(made.GetStorage(), decoded.GetStorage());
  EXPECT_EQ(made.GetDecodedRows(), decoded.GetDecodedRows());
  EXPECT_EQ(made.HasFilledRows(), decoded.HasFilledRows());
  EXPECT_EQ(made.GetError(), decoded.GetError());
  EXPECT_TRUE(PixelsOf(made) == PixelsOf(decoded)) << "the pixels differ";
}

TEST(CachedImageLevels, EveryLevelAndWindowIsWhatDecodingAtThatLevelGives) {
  kyv::testing::ObjectTextDoc doc({"[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF 808080>]", "[10 200 0 255 30 90]"});
  struct Case {
    const char* name;
    ColorSpace cs;
    Int32 comps;
    Int32 bpc;
    RowLayout layout;
    bool keyed;
  };
  const Case cases[] = {
      {"RGB to BGRA", ColorSpace::CreateDeviceRGB(), 3, 8, RowLayout::kBGRA, false},
      {"keyed RGB to BGRA (alpha varies)", ColorSpace::CreateDeviceRGB(), 3, 8, RowLayout::kBGRA, true},
      {"CMYK to CMYKA", ColorSpace::CreateDeviceCMYK(), 4, 8, RowLayout::kCMYKA, false},
      {"16-bit RGB", ColorSpace::CreateDeviceRGB(), 3, 16, RowLayout::kBGRA, false},
      {"4-bit gray", ColorSpace::CreateDeviceGray(), 1, 4, RowLayout::kBGRA, false},
      {"2-bit indexed", ColorSpace(doc.Ref(1)), 1, 2, RowLayout::kBGRA, false},
      {"gray soft mask", ColorSpace::CreateDeviceGray(), 1, 8, RowLayout::kDeviceN, false},
  };
  const UInt32 w = 157, h = 103;
  const ImageWindow windows[] = {{0, 0, w, h}, {13, 7, 150, 90}, {101, 50, 157, 103}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    ImageRowSetup s;
    s.width = Int32(w);
    s.height = Int32(h);
    s.bpc = c.bpc;
    s.comps = c.comps;
    s.cs = c.cs;
    if (c.keyed) s.color_key = doc.Get(2);
    ASSERT_TRUE(CachedImage::HasLevelsFromFullSize(s));
    const UInt64 row_bits = UInt64(w) * UInt64(c.comps) * UInt64(c.bpc);
    const Bytes data = Noise(size_t((row_bits + 7) / 8 * h), 777);
    ReducedImage whole(s, c.layout);
    ReducedImage::Options o;
    o.threads = 2;
    o.slice_rows = 7;
    ASSERT_TRUE(whole.Decode(Source(data), 0, windows[0], o));
    ASSERT_TRUE(CachedImage::IsWholeDecode(whole)) << c.name;
    for (const ImageWindow& window : windows)
      for (int level : {0, 1, 2, 3, 4, 7})
        for (bool decimate : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + (decimate ? " decimated" : "") +
                       " window x0 " + std::to_string(window.x0) + " y0 " + std::to_string(window.y0));
          ReducedImage::Options d = o;
          d.decimate = decimate;
          ReducedImage decoded(s, c.layout);
          ASSERT_TRUE(decoded.Decode(Source(data), level, window, d));
          const auto made = CachedImage::ReduceLevel(whole, level, window, decimate, d.max_bytes);
          ExpectSame(*made, decoded);
        }
  }
}

// The mip levels halve as level 1 of a whole decode does, byte for byte, for
// pixels with and without alpha and sizes odd and even.
TEST(CachedImageLevels, MipLevelsHalveAsTheDecodeHalves) {
  struct Case {
    const char* name;
    ColorSpace cs;
    Int32 comps;
    RowLayout layout;
  };
  const Case cases[] = {
      {"gray to one byte", ColorSpace::CreateDeviceGray(), 1, RowLayout::kDeviceN},
      {"RGB", ColorSpace::CreateDeviceRGB(), 3, RowLayout::kRGB},
      {"RGB to BGRA", ColorSpace::CreateDeviceRGB(), 3, RowLayout::kBGRA},
      {"CMYK", ColorSpace::CreateDeviceCMYK(), 4, RowLayout::kCMYK},
      {"CMYK to CMYKA", ColorSpace::CreateDeviceCMYK(), 4, RowLayout::kCMYKA},
  };
  for (const Case& c : cases) {
    for (UInt32 w : {1u, 6u, 37u}) {
      for (UInt32 h : {1u, 4u, 9u}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + " x " + std::to_string(h));
        ImageRowSetup s;
        s.width = Int32(w);
        s.height = Int32(h);
        s.comps = c.comps;
        s.cs = c.cs;
        const Bytes data = Noise(size_t(w) * h * UInt32(c.comps), w * 31 + h);
        ReducedImage whole(s, c.layout);
        ASSERT_TRUE(whole.Decode(Source(data), 0, {0, 0, w, h}, ReducedImage::Options()));
        ASSERT_TRUE(CachedImage::IsWholeDecode(whole));
        const auto halved = CachedImage::ReduceLevel(whole, 1, {0, 0, w, h}, false, ~UInt64(0));
        CachedImage mip(s, c.layout);
        ASSERT_TRUE(mip.Decode(Source(data), CachedImage::Options()));
        if (mip.GetLevelCount() < 2) {
          EXPECT_EQ(w * h, 1u);
          continue;
        }
        ASSERT_EQ(mip.GetLevelWidth(1), halved->GetWidth());
        ASSERT_EQ(mip.GetLevelHeight(1), halved->GetHeight());
        const Byte* level = mip.GetLevel(1);
        ASSERT_NE(level, nullptr);
        const UInt64 row = mip.GetLevelStride(1);
        for (UInt32 y = 0; y < halved->GetHeight(); ++y) {
          const Byte* made = halved->GetPixels() + UInt64(y) * halved->GetStride();
          EXPECT_TRUE(std::equal(made, made + row, level + UInt64(y) * row)) << "row " << y;
        }
      }
    }
  }
}

TEST(CachedImageLevels, OnlyACleanWholeDecodeServesLevels) {
  ImageRowSetup s;
  s.width = 40;
  s.height = 30;
  s.cs = ColorSpace::CreateDeviceGray();
  const Bytes data = Noise(40 * 30, 5);
  ReducedImage::Options o;
  ReducedImage window_only(s, RowLayout::kBGRA);
  ASSERT_TRUE(window_only.Decode(Source(data), 0, {0, 0, 40, 20}, o));
  EXPECT_FALSE(CachedImage::IsWholeDecode(window_only)) << "a window is not the whole image";
  ReducedImage reduced(s, RowLayout::kBGRA);
  ASSERT_TRUE(reduced.Decode(Source(data), 1, {0, 0, 40, 30}, o));
  EXPECT_FALSE(CachedImage::IsWholeDecode(reduced)) << "a level is not full size";
  ReducedImage short_data(s, RowLayout::kBGRA);
  ASSERT_TRUE(short_data.Decode(Source(Bytes(data.begin(), data.begin() + 40 * 29)), 0, {0, 0, 40, 30}, o));
  EXPECT_FALSE(CachedImage::IsWholeDecode(short_data)) << "filled rows are not the data's";
  // 1-bit images of one component are held compactly when drawn.
  ImageRowSetup bits = s;
  bits.bpc = 1;
  EXPECT_FALSE(CachedImage::HasLevelsFromFullSize(bits));
}

// A scratch folder for the cache's files.
struct TempRoot {
  TempRoot() {
    char tmpl[] = "/tmp/kyv-imagelevels-XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) path = made;
    // Never the root folder: files are made as path + "/" + name.
    if (path.empty()) {
      ADD_FAILURE() << "no scratch folder";
      path = "/nonexistent-kyv-scratch";
    }
  }
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

TEST(CachedImageLevels, ACachedImageIsDecodedOnceAndItsLevelsKeptInTheImageFile) {
  ImageRowSetup s;
  s.width = 400;
  s.height = 200;
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  const Bytes data = Noise(400 * 200 * 3, 99);
  int object = 0;
  const SDF::Obj* stream = reinterpret_cast<const SDF::Obj*>(&object);
  const RowLayout layout = RowLayout::kBGRA;
  ReducedImage::Options o;
  const auto key = [&](int level, bool decimate) {
    return Render::DecodedImageCache::Key{stream, int(layout), level, {10, 20, 390, 180}, decimate};
  };
  const auto direct = [&](int level, bool decimate) {
    ReducedImage::Options d = o;
    d.decimate = decimate;
    auto image = std::make_shared<ReducedImage>(s, layout);
    EXPECT_TRUE(image->Decode(Source(data), level, key(level, decimate).window, d));
    return image;
  };
  // Room for all of it, for one content file only, and for nothing: a cache
  // without room keeps the pixels on the heap.
  for (const UInt64 limit : {DispCache::kDefaultLimit, UInt64(400 * 200 * 4), UInt64(0)}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto cache = std::make_shared<DispCache>(limit, true);
    cache->SetMemoryShare(0);  // the files, as a large cache keeps them
    Render::DecodedImageCache& images = *cache->GetImages();
    // The thumbnail: decoded whole at its level, as drawn.
    std::unique_ptr<Filters::Filter> source = Source(data);
    auto first = images.DecodeWhole(s, layout, source, key(3, false), o);
    ASSERT_TRUE(first);
    EXPECT_FALSE(source) << "the data was read";
    ExpectSame(*first, *direct(3, false));
    EXPECT_EQ(images.WholeDecodes(), 1u);
    EXPECT_FALSE(images.Find(key(2, false))) << "another level is not made from a reduced one";
    // A second level is decoded at its level too.
    source = Source(data);
    auto second = images.DecodeWhole(s, layout, source, key(2, false), o);
    ASSERT_TRUE(second);
    ExpectSame(*second, *direct(2, false));
    EXPECT_EQ(images.WholeDecodes(), 2u);
    EXPECT_EQ(images.LevelsMade(), 2u) << "the windows cut from the two levels";
    // A third: decoded once at full size, and every later level and window
    // made from that, smoothed or not.
    source = Source(data);
    auto third = images.DecodeWhole(s, layout, source, key(1, false), o);
    ASSERT_TRUE(third);
    ExpectSame(*third, *direct(1, false));
    EXPECT_EQ(images.WholeDecodes(), 3u);
    for (const auto& [level, decimate] : {std::pair{0, false}, {1, false}, {2, true}, {4, false}}) {
      auto again = images.Find(key(level, decimate));
      ASSERT_TRUE(again);
      ExpectSame(*again, *direct(level, decimate));
    }
    EXPECT_EQ(images.WholeDecodes(), 3u) << "nothing decoded after the full-size decode";
    EXPECT_EQ(images.LevelsMade(), 6u);
    // Found again as kept, also once its pixels have left memory.
    const Bytes level1 = PixelsOf(*images.Find(key(1, false)));
    images.UnmapIdle();
    EXPECT_TRUE(PixelsOf(*images.Find(key(1, false))) == level1);
    EXPECT_EQ(images.Find(key(1, false)), images.Find(key(1, false)));
    EXPECT_EQ(images.LevelsMade(), 6u);
    const std::string folder = cache->GetFolder();
    if (limit == DispCache::kDefaultLimit) {
      const std::string name = folder + "/DispCache-Images#0_0.kyv";
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0) << "the pixels are in the image file";
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_GE(UInt64(st.st_size), UInt64(400 * 200 * 4)) << "the whole decode is in it";
      EXPECT_GE(cache->GetChargedSize(), UInt64(st.st_size)) << "charged to the document's cache";
    }
    // The document closes: the file goes, the images kept stay readable.
    auto kept = images.Find(key(0, false));
    cache->Clear();
    if (!folder.empty()) {
      EXPECT_FALSE(std::filesystem::exists(folder + "/DispCache-Images#0_0.kyv"));
    }
    ExpectSame(*kept, *direct(0, false));
  }
}

TEST(CachedImageLevels, TheImageFileReusesTheRegionsOfImagesGone) {
  TempRoot root;
  ImageCacheFile file(1, nullptr, true);
  file.SetStorage(CacheStorage::CreateStorage(root.path + "/DispCache-Images#0_0.kyv", 0, true));
  ImageRowSetup s;
  s.width = 300;
  s.height = 300;
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  const UInt64 image_bytes = 300 * 300 * 4;
  {
    // Room for two images at a time.
    Render::DecodedImageCache images(2 * (image_bytes + sizeof(ReducedImage)) + 100);
    images.SetFile([&file] { return &file; });
    std::vector<int> objects(20);
    std::shared_ptr<const ReducedImage> held;
    for (int i = 0; i < 20; ++i) {
      const Bytes data = Noise(300 * 300 * 3, UInt32(i));
      auto image = std::make_shared<ReducedImage>(s, RowLayout::kBGRA);
      ASSERT_TRUE(image->Decode(Source(data), 0, {0, 0, 300, 300}, ReducedImage::Options()));
      const Bytes pixels = PixelsOf(*image);
      const Render::DecodedImageCache::Key key{reinterpret_cast<const SDF::Obj*>(&objects[size_t(i)]), 0, 0,
                                               {0, 0, 300, 300}, false};
      images.Put(key, image);
      EXPECT_TRUE(PixelsOf(*image) == pixels) << "moved to the file as decoded";
      // One image is drawn on while the others come and go.
      if (i == 3) held = images.Find(key);
    }
    const UInt64 region = RoundUpToGranularity(image_bytes);
    EXPECT_LE(file.GetStorageSize(), 4 * region) << "two kept, one held, one on its way";
    const Bytes data = Noise(300 * 300 * 3, 3);
    ReducedImage again(s, RowLayout::kBGRA);
    ASSERT_TRUE(again.Decode(Source(data), 0, {0, 0, 300, 300}, ReducedImage::Options()));
    EXPECT_TRUE(PixelsOf(*held) == PixelsOf(again)) << "an image held is never overwritten";
  }
  file.Remove();
}

// A page drawn by `draw` at `dpi`, its pixels.
Bytes DrawnAt(PDFDraw& draw, PDFDoc& doc, double dpi) {
  draw.SetDPI(dpi);
  Int32 w = 0, h = 0, stride = 0;
  double got = 0;
  const UChar* pixels = draw.GetBitmap(doc.GetPage(1), w, h, stride, got, PDFDraw::kBGRA);
  return pixels ? Bytes(pixels, pixels + size_t(stride) * size_t(h)) : Bytes();
}

TEST(CachedImageLevels, AThumbnailThenTheFullPageKeepTheFullSizeFromItsSecondDraw) {
  testing::PdfBuilder pdf;
  pdf.SetPage("/Contents 20 0 R /Resources << /XObject << /Im 6 0 R /Key 7 0 R >> >>");
  pdf.SetStream(20, "", "q 180 0 0 150 10 20 cm /Im Do Q q 50 0 0 40 140 150 cm /Key Do Q");
  const Bytes rgb = Noise(300 * 250 * 3, 42);
  pdf.SetStream(6,
                "/Type /XObject /Subtype /Image /Width 300 /Height 250 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                "/SMask 8 0 R",
                std::string(rgb.begin(), rgb.end()));
  const Bytes alpha = Noise(200 * 170, 44);
  pdf.SetStream(8, "/Type /XObject /Subtype /Image /Width 200 /Height 170 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(alpha.begin(), alpha.end()));
  // Colour-keyed: alpha varies within blocks.
  const Bytes keyed = Noise(120 * 90, 43);
  pdf.SetStream(7,
                "/Type /XObject /Subtype /Image /Width 120 /Height 90 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                "/Mask [0 90]",
                std::string(keyed.begin(), keyed.end()));
  testing::OpenedPdf opened(pdf);
  PDFDoc& doc = *opened.m_doc;
  std::vector<Bytes> plain;
  {
    PDFDraw draw(20);
    draw.SetViewerCache(false);
    for (double dpi : {20.0, 150.0, 300.0, 20.0}) plain.push_back(DrawnAt(draw, doc, dpi));
  }
  PDFDraw draw(20);
  draw.SetViewerCache(true);
  // The counts below are those of a machine with cores to spare, whatever
  // this one has: on one core, images drawn once are not kept.
  DispCache::ForDocument(doc.GetSDFDoc())->SetSingleCore(false);
  std::vector<Bytes> cached;
  std::vector<UInt64> decodes;
  for (double dpi : {20.0, 150.0, 300.0, 20.0}) {
    cached.push_back(DrawnAt(draw, doc, dpi));
    decodes.push_back(DispCache::ForDocument(doc.GetSDFDoc())->GetImages()->WholeDecodes());
  }
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_FALSE(plain[i].empty());
    EXPECT_TRUE(cached[i] == plain[i]) << "draw " << i << ": the same pixels with the cache";
  }
  const auto images = DispCache::ForDocument(doc.GetSDFDoc())->GetImages();
  // The thumbnail decodes each image and the soft mask at its small level
  // only; the page at 150 dpi, the first at full size after the
  // thumbnail, decodes them as drawn and keeps nothing (a resolution is
  // seldom drawn just once again); at 300 dpi, full size again, they are
  // decoded at full size and kept, and the thumbnail again is served.
  EXPECT_EQ(decodes[0], 3u) << "each image and the soft mask decoded once, at the thumbnail's level";
  EXPECT_EQ(decodes[1], 3u) << "the full page after the thumbnail decoded as without a cache";
  EXPECT_EQ(decodes[2], 6u) << "and once at full size when drawn again";
  EXPECT_EQ(decodes[3], 6u) << "nothing decoded after the full page";
  EXPECT_GE(images->Hits(), 6u) << "the later draws found their images";
}

// A smooth RGB picture with edges, `w` × `h`.
Bytes Picture(UInt32 w, UInt32 h) { return image_test::GradientPicture(w, h); }

Bytes JpegOf(const Bytes& rgb, UInt32 w, UInt32 h) { return image_test::JpegOf(rgb, w, h, 90); }

Bytes JpxOf(const Bytes& rgb, UInt32 w, UInt32 h) {
  std::vector<std::vector<int>> planes(3, std::vector<int>(size_t(w) * h));
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) planes[size_t(c)][i] = rgb[i * 3 + size_t(c)];
  return jpxtest::Encode(planes, int(w), int(h));
}

TEST(CachedImageLevels, AWindowCutFromADecodersLevelIsWhatDecodingTheWindowGives) {
  const UInt32 w = 203, h = 157;
  const Bytes rgb = Picture(w, h);
  const Bytes jpeg = JpegOf(rgb, w, h);
  const Bytes jpx = JpxOf(rgb, w, h);
  struct Decoder {
    const char* name;
    std::function<std::unique_ptr<Filters::Filter>()> make;
  };
  const Decoder decoders[] = {
      {"JPEG", [&] { return std::make_unique<Filters::DCTDecode>(Source(jpeg), -1); }},
      {"JPEG 2000", [&] { return std::make_unique<Filters::JPXDecode>(Source(jpx), 3, false, 8, false); }},
      // Levels of block means, as every other decoder's data is reduced.
      {"samples", [&] { return Source(rgb); }},
  };
  ImageRowSetup s;
  s.width = Int32(w);
  s.height = Int32(h);
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  const ImageWindow windows[] = {{0, 0, w, h}, {10, 20, 190, 150}, {33, 7, 64, 99}, {0, 100, w, h}, {150, 0, w, 9}};
  for (const Decoder& d : decoders) {
    for (int level = 0; level <= 4; ++level) {
      for (const bool decimate : {false, true}) {
        SCOPED_TRACE(std::string(d.name) + " level " + std::to_string(level) + (decimate ? " decimated" : ""));
        ReducedImage::Options o;
        o.decimate = decimate;
        ReducedImage whole(s, RowLayout::kBGRA);
        ASSERT_TRUE(whole.Decode(d.make(), level, windows[0], o));
        ASSERT_TRUE(CachedImage::IsWholeLevel(whole));
        for (const ImageWindow& window : windows) {
          SCOPED_TRACE(std::to_string(window.x0) + "," + std::to_string(window.y0));
          ReducedImage direct(s, RowLayout::kBGRA);
          ASSERT_TRUE(direct.Decode(d.make(), level, window, o));
          const auto cut = CachedImage::CropLevel(whole, window, o.max_bytes);
          ASSERT_EQ(cut->GetWidth(), direct.GetWidth());
          ASSERT_EQ(cut->GetHeight(), direct.GetHeight());
          EXPECT_EQ(cut->GetLevel(), direct.GetLevel());
          EXPECT_EQ(cut->GetWindow().x0, direct.GetWindow().x0);
          EXPECT_EQ(cut->GetWindow().y1, direct.GetWindow().y1);
          EXPECT_EQ(cut->GetError(), direct.GetError());
          EXPECT_TRUE(PixelsOf(*cut) == PixelsOf(direct)) << "the pixels differ";
        }
      }
    }
  }
  // A window is not the whole level.
  ReducedImage part(s, RowLayout::kBGRA);
  ASSERT_TRUE(part.Decode(decoders[0].make(), 1, windows[1], ReducedImage::Options()));
  EXPECT_FALSE(CachedImage::IsWholeLevel(part));
}

TEST(CachedImageLevels, AnImageDrawnAgainAtItsLevelIsDecodedOnce) {
  const UInt32 w = 400, h = 300;
  const Bytes rgb = Picture(w, h);
  const Bytes jpeg = JpegOf(rgb, w, h);
  const Bytes jpx = JpxOf(rgb, w, h);
  for (const auto& [filter, data] : {std::pair{"/DCTDecode", &jpeg}, {"/JPXDecode", &jpx}, {"", &rgb}}) {
    SCOPED_TRACE(filter);
    testing::PdfBuilder pdf;
    // Drawn at a quarter of its size twice, once partly off the page
    // (another window of the same level), and turned.
    pdf.SetPage("/Contents 20 0 R /Resources << /XObject << /Im 6 0 R >> >>");
    pdf.SetStream(
        20, "", "q 100 0 0 75 10 10 cm /Im Do Q q 100 0 0 75 150 160 cm /Im Do Q q 60 0 -10 45 30 120 cm /Im Do Q");
    pdf.SetStream(6,
                  "/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                      (*filter ? " /Filter " + std::string(filter) : std::string()),
                  std::string(data->begin(), data->end()));
    testing::OpenedPdf opened(pdf);
    PDFDoc& doc = *opened.m_doc;
    std::vector<Bytes> plain;
    {
      PDFDraw draw(72);
      draw.SetViewerCache(false);
      for (double dpi : {72.0, 72.0, 30.0, 30.0}) plain.push_back(DrawnAt(draw, doc, dpi));
    }
    PDFDraw draw(72);
    draw.SetViewerCache(true);
    DispCache::ForDocument(doc.GetSDFDoc())->SetSingleCore(false);  // as above: counts of several cores
    std::vector<Bytes> cached;
    for (double dpi : {72.0, 72.0, 30.0, 30.0}) cached.push_back(DrawnAt(draw, doc, dpi));
    for (size_t i = 0; i < plain.size(); ++i) {
      ASSERT_FALSE(plain[i].empty());
      EXPECT_TRUE(cached[i] == plain[i]) << "draw " << i << ": the same pixels with the cache";
    }
    const auto images = DispCache::ForDocument(doc.GetSDFDoc())->GetImages();
    // 72 dpi: level 2 for all three draws, twice; 30 dpi: levels 2 and 4
    // (the turned one, 25 samples a side drawn 25 pixels wide). Level 4,
    // new after level 2, is decoded as drawn and not kept the first time,
    // then decoded whole and kept.
    EXPECT_EQ(images->WholeDecodes(), 2u) << "each level decoded once, whole";
    EXPECT_EQ(images->Hits(), 11u) << "every draw but the first at level 4 served by a level kept";
  }
}

// On one core, pixels are kept from an image's second draw on (those too
// large for the heap in the image file): its first draw decodes as without
// a cache and keeps nothing, so that drawing each page once writes no image
// file and holds no image. That holds for an image whose soft mask has a
// Matte too, which is kept only after its mask was looked up. Everything is
// kept from the first draw in a cache without a file, with a core to
// spare, or where the drawing says it will draw the image again.
TEST(CachedImageLevels, OnOneCorePixelsAreKeptFromAnImagesSecondDraw) {
  struct Case {
    UInt32 w, h;
    bool on_disk;
    bool single_core;
    bool kept_first;
    bool matte = false;
    bool drawn_again = false;
  };
  const Case cases[] = {
      {400, 300, true, true, false},
      {80, 60, true, true, false},
      {120, 90, true, true, false},
      {120, 90, true, true, false, true},
      {80, 60, true, true, false, true},
      {400, 300, false, true, true},
      {400, 300, true, false, true},
      {400, 300, true, true, true, false, true},
      {120, 90, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.on_disk ? " on disk" : " in memory") +
                 (c.single_core ? ", one core" : ", cores to spare") + (c.matte ? ", soft mask with a Matte" : "") +
                 (c.drawn_again ? ", drawn again" : ""));
    // 80 x 60 stays on the heap; 120 x 90 (42 KiB) and larger go to the file.
    const bool large = UInt64(c.w) * c.h * 4 >= Render::DecodedImageCache::kMinFileBuffer;
    ASSERT_EQ(large, c.w != 80);
    testing::PdfBuilder pdf;
    // Drawn at its own size at 72 dpi, whole, then a part of it.
    pdf.SetPage("/MediaBox [0 0 400 300] /Contents 20 0 R /Resources << /XObject << /Im 6 0 R >> >>");
    pdf.SetStream(20, "", "q " + std::to_string(c.w) + " 0 0 " + std::to_string(c.h) + " 0 0 cm /Im Do Q");
    const Bytes rgb = Noise(size_t(c.w) * c.h * 3, 7);
    const std::string size = " /Width " + std::to_string(c.w) + " /Height " + std::to_string(c.h);
    pdf.SetStream(6,
                  "/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                      (c.matte ? " /SMask 7 0 R" : ""),
                  std::string(rgb.begin(), rgb.end()));
    if (c.matte) {
      const Bytes alpha = Noise(size_t(c.w) * c.h, 9);
      pdf.SetStream(7,
                    "/Type /XObject /Subtype /Image" + size +
                        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1 1 1]",
                    std::string(alpha.begin(), alpha.end()));
    }
    testing::OpenedPdf opened(pdf);
    PDFDoc& doc = *opened.m_doc;
    Bytes plain;
    {
      PDFDraw draw(72);
      draw.SetViewerCache(false);
      plain = DrawnAt(draw, doc, 72);
    }
    ASSERT_FALSE(plain.empty());
    const auto cache = DispCache::ForDocument(doc.GetSDFDoc());
    cache->SetSingleCore(c.single_core);
    cache->SetMemoryShare(0);  // the files, as a large cache keeps them
    if (!c.on_disk) cache->GetImages()->DropFile();
    const auto images = cache->GetImages();
    PDFDraw draw(72);
    draw.SetViewerCache(true);
    {
      std::optional<DrawnAgainScope> again;
      if (c.drawn_again) again.emplace();
      EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the first draw";
    }
    // The cache's folder is made with its first file.
    const auto image_file_made = [&cache] {
      const std::string folder = cache->GetFolder();
      return !folder.empty() && std::filesystem::exists(folder + "/DispCache-Images#0_0.kyv");
    };
    if (c.kept_first) {
      EXPECT_GT(images->GetBytes(), 0u) << "kept at its first draw";
    } else {
      EXPECT_EQ(images->GetBytes(), 0u) << "nothing kept at the first draw";
      EXPECT_EQ(images->WholeDecodes(), 0u);
      EXPECT_FALSE(image_file_made()) << "no image file written";
    }
    EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the second draw";
    EXPECT_GT(images->GetBytes(), 0u) << "kept at the second draw";
    if (c.on_disk && !c.kept_first) {
      EXPECT_EQ(image_file_made(), large) << "large pixels in the image file, small ones on the heap";
    }
    const UInt64 hits = images->Hits();
    EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the third draw";
    EXPECT_GT(images->Hits(), hits) << "served by what the second draw kept";
  }
}

// On one core, pixels kept from a second draw stay on the heap within the
// cache's memory share: a page drawn just twice writes no image file, and a
// third draw is served from the heap. Past the share the oldest go to the
// file, so that the heap never holds more than the share however many
// images are kept; with no share every large one goes there. Pixels are
// the same throughout.
TEST(CachedImageLevels, OnOneCoreImagesKeptFromTheirSecondDrawStayOnTheHeapWithinTheShare) {
  // Six small images, then one four times their size, drawn whole at their
  // own size.
  constexpr UInt32 kSmall = 6, kW = 400, kH = 300;
  // A small one kept: 400 x 300 BGRA, 469 KiB; the large one four times it.
  const UInt64 small_bytes = UInt64(kW) * kH * 4, large_bytes = 4 * small_bytes;
  const UInt64 all_bytes = kSmall * small_bytes + large_bytes;
  struct Case {
    const char* name;
    UInt64 share;
    UInt64 on_heap;  // bytes kept on the heap
  };
  const Case cases[] = {
      {"the default share", DispCache::kMemoryShare, all_bytes},
      // The two newest small ones stay; the large one, larger than the
      // share, goes to the file without moving them.
      {"a share of two and a half small images", small_bytes * 5 / 2, 2 * small_bytes},
      {"no share", 0, 0},
  };
  testing::PdfBuilder pdf;
  std::string content, xobjects;
  const auto add_image = [&](UInt32 i, UInt32 w, UInt32 h, UInt32 x) {
    const int obj = int(6 + i);
    const std::string name = "/Im" + std::to_string(i);
    xobjects += name + " " + std::to_string(obj) + " 0 R ";
    content += "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " + std::to_string(x) + " 0 cm " + name +
               " Do Q\n";
    const Bytes rgb = Noise(size_t(w) * h * 3, 11 + i);
    pdf.SetStream(obj,
                  "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                  std::string(rgb.begin(), rgb.end()));
  };
  for (UInt32 i = 0; i < kSmall; ++i) add_image(i, kW, kH, i * 50);
  add_image(kSmall, 2 * kW, 2 * kH, 300);
  pdf.SetPage("/MediaBox [0 0 1200 600] /Contents 20 0 R /Resources << /XObject << " + xobjects + ">> >>");
  pdf.SetStream(20, "", content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::OpenedPdf opened(pdf);
    PDFDoc& doc = *opened.m_doc;
    Bytes plain;
    {
      PDFDraw draw(72);
      draw.SetViewerCache(false);
      plain = DrawnAt(draw, doc, 72);
    }
    ASSERT_FALSE(plain.empty());
    const auto cache = DispCache::ForDocument(doc.GetSDFDoc());
    cache->SetSingleCore(true);
    cache->SetMemoryShare(c.share);
    const auto images = cache->GetImages();
    const auto image_file_made = [&cache] {
      const std::string folder = cache->GetFolder();
      return !folder.empty() && std::filesystem::exists(folder + "/DispCache-Images#0_0.kyv");
    };
    PDFDraw draw(72);
    draw.SetViewerCache(true);
    EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the first draw";
    EXPECT_EQ(images->GetBytes(), 0u) << "nothing kept at the first draw";
    EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the second draw";
    EXPECT_EQ(images->HeapBytes(), c.on_heap) << "kept on the heap";
    EXPECT_LE(images->HeapBytes(), c.share) << "never more than the share";
    EXPECT_GE(images->FileBytesPlaced(), all_bytes - c.on_heap) << "the rest in the file";
    EXPECT_EQ(image_file_made(), c.on_heap < all_bytes) << "a file only for what the heap cannot hold";
    if (c.on_heap == all_bytes) {
      EXPECT_EQ(images->FileBytesPlaced(), 0u) << "nothing written to the file";
    }
    const UInt64 hits = images->Hits();
    const UInt64 placed = images->FileBytesPlaced();
    EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "the third draw";
    EXPECT_EQ(images->Hits(), hits + kSmall + 1) << "every image served by what the second draw kept";
    EXPECT_EQ(images->FileBytesPlaced(), placed) << "a draw served by what is kept writes nothing";
    EXPECT_EQ(images->HeapBytes(), c.on_heap);
  }
}

// On one core, pixels kept on the heap are decoded straight into blocks of
// the pool, and a document drawn after another keeps its images in the
// blocks the first one left: no fresh page for them. Lists recorded
// meanwhile count those pixels against the memory share.
TEST(CachedImageLevels, OnOneCoreADocumentDrawnAfterAnotherKeepsItsImagesInTheBlocksTheFirstLeft) {
  constexpr UInt32 kImages = 3, kW = 400, kH = 300;
  const UInt64 image_bytes = UInt64(kW) * kH * 4;
  const UInt64 block_bytes =
      (image_bytes + Render::KeptPixelPool::kUnit - 1) / Render::KeptPixelPool::kUnit * Render::KeptPixelPool::kUnit;
  testing::PdfBuilder pdf;
  std::string content, xobjects;
  for (UInt32 i = 0; i < kImages; ++i) {
    const int obj = int(6 + i);
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(obj) + " 0 R ";
    content += "q 400 0 0 300 " + std::to_string(i * 100) + " 0 cm /Im" + std::to_string(i) + " Do Q\n";
    const Bytes rgb = Noise(size_t(kW) * kH * 3, 31 + i);
    pdf.SetStream(obj, "/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                  std::string(rgb.begin(), rgb.end()));
  }
  pdf.SetPage("/MediaBox [0 0 800 300] /Contents 20 0 R /Resources << /XObject << " + xobjects + ">> >>");
  pdf.SetStream(20, "", content);
  auto pool = std::make_shared<Render::KeptPixelPool>(Render::DecodedImageCache::kHeapShare);
  // Another document of the process uses the pool throughout: pages given
  // back are kept only while a user is left.
  pool->AddUser();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first document" : "the next document");
    testing::OpenedPdf opened(pdf);
    PDFDoc& doc = *opened.m_doc;
    Bytes plain;
    {
      PDFDraw draw(72);
      draw.SetViewerCache(false);
      plain = DrawnAt(draw, doc, 72);
    }
    ASSERT_FALSE(plain.empty());
    const auto cache = DispCache::ForDocument(doc.GetSDFDoc());
    cache->SetSingleCore(true);
    // Room for the images and a little more.
    const UInt64 share = kImages * image_bytes + 200 * 1024;
    cache->SetMemoryShare(share);
    const auto images = cache->GetImages();
    images->SetPool(pool);
    {
      PDFDraw draw(72);
      draw.SetViewerCache(true);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "draw " << k + 1;
    }
    EXPECT_EQ(images->HeapBytes(), kImages * image_bytes) << "all kept on the heap";
    EXPECT_EQ(images->FileBytesPlaced(), 0u);
    EXPECT_EQ(pool->LentBytes(), kImages * block_bytes) << "in blocks of the pool, and nothing else";
    EXPECT_EQ(pool->BlocksFresh(), kImages) << "fresh pages for the first document only";
    EXPECT_EQ(pool->BlocksReused(), round == 0 ? 0u : kImages);
    // A list recorded now would take the cache past its share with the
    // pixels: it goes to a file.
    // Named by an object the draws recorded nothing for.
    SDF::Obj* page = doc.GetSDFDoc()->GetObj(6);
    ASSERT_TRUE(page);
    const UInt64 list_bytes = 300 * 1024;
    auto list = std::make_shared<DispList>(page, page, 1);
    list->Bytes().assign(size_t(list_bytes), Byte(7));
    cache->Reserve(list_bytes, 0);
    list->SetCharged((list_bytes + DispCache::Granularity() - 1) / DispCache::Granularity() * DispCache::Granularity());
    cache->Publish(list);
    const std::shared_ptr<const DispList> published = cache->Find(page);
    ASSERT_TRUE(published);
    EXPECT_FALSE(published->GetPath().empty()) << "the heap's pixels count against the share";
    EXPECT_EQ(published->Data()[list_bytes - 1], Byte(7));
  }
  EXPECT_EQ(pool->LentBytes(), 0u) << "every block back once its document closed";
  EXPECT_EQ(pool->IdleBytes(), kImages * block_bytes);
  pool->RemoveUser();
  EXPECT_EQ(pool->IdleBytes(), 0u) << "the last user gone: no touched page";
}

// A page of three 400 x 300 RGB images drawn at their own size at 72 dpi.
void SetThreeImagePage(testing::PdfBuilder& pdf, UInt32 seed) {
  std::string content, xobjects;
  for (UInt32 i = 0; i < 3; ++i) {
    const int obj = int(6 + i);
    xobjects += "/Im" + std::to_string(i) + " " + std::to_string(obj) + " 0 R ";
    content += "q 400 0 0 300 " + std::to_string(i * 100) + " 0 cm /Im" + std::to_string(i) + " Do Q\n";
    const Bytes rgb = Noise(size_t(400) * 300 * 3, seed + i);
    pdf.SetStream(obj, "/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                  std::string(rgb.begin(), rgb.end()));
  }
  pdf.SetPage("/MediaBox [0 0 800 300] /Contents 20 0 R /Resources << /XObject << " + xobjects + ">> >>");
  pdf.SetStream(20, "", content);
}

// On one core, once the last document that kept pixels in the pool closes,
// the pool holds no page it touched: an idle process gives them back.
// Blocks a draw still holds then give theirs back as they go.
TEST(CachedImageLevels, OnOneCoreTheLastDocumentClosedLeavesThePoolNoTouchedPage) {
  testing::PdfBuilder pdf;
  SetThreeImagePage(pdf, 61);
  auto pool = std::make_shared<Render::KeptPixelPool>(Render::DecodedImageCache::kHeapShare);
  for (const bool hold_one : {false, true}) {
    SCOPED_TRACE(hold_one ? "an image held past the close" : "nothing held");
    std::shared_ptr<const ReducedImage> held;
    {
      testing::OpenedPdf opened(pdf);
      PDFDoc& doc = *opened.m_doc;
      const auto cache = DispCache::ForDocument(doc.GetSDFDoc());
      cache->SetSingleCore(true);
      cache->GetImages()->SetPool(pool);
      PDFDraw draw(72);
      draw.SetViewerCache(true);
      for (int k = 0; k < 3; ++k) ASSERT_FALSE(DrawnAt(draw, doc, 72).empty());
      ASSERT_GT(pool->LentBytes(), 0u) << "pixels kept in the pool";
      EXPECT_EQ(cache->GetImages()->GetPool(), pool);
      if (hold_one) {
        const SDF::Obj* image = doc.GetSDFDoc()->GetObj(6);
        held = cache->GetImages()->Find({image, int(RowLayout::kBGRA), 0, {0, 0, 400, 300}, false});
        ASSERT_TRUE(held);
      }
    }
    if (held) {
      EXPECT_EQ(pool->IdleBytes(), 0u) << "the blocks given back gave their pages back";
      held.reset();
    }
    EXPECT_EQ(pool->LentBytes(), 0u) << "every block back";
    EXPECT_EQ(pool->IdleBytes(), 0u) << "no touched page left";
  }
}

// On one core, display lists held in memory and pixels kept on the heap
// share the memory share: a list in memory first leaves the pixels only
// what it does not take, the rest going to the image file.
TEST(CachedImageLevels, OnOneCoreListsInMemoryAndKeptPixelsTogetherStayWithinTheShare) {
  constexpr UInt32 kImages = 3, kW = 400, kH = 300;
  const UInt64 image_bytes = UInt64(kW) * kH * 4;
  const UInt64 share = kImages * image_bytes + 200 * 1024;
  struct Case {
    const char* name;
    UInt64 list_bytes;
    UInt64 on_heap;
  };
  const Case cases[] = {
      {"a list leaving room for no image", 1300 * 1024, 0},
      {"a list leaving room for two", 300 * 1024, 2 * image_bytes},
  };
  testing::PdfBuilder pdf;
  SetThreeImagePage(pdf, 51);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::OpenedPdf opened(pdf);
    PDFDoc& doc = *opened.m_doc;
    Bytes plain;
    {
      PDFDraw draw(72);
      draw.SetViewerCache(false);
      plain = DrawnAt(draw, doc, 72);
    }
    ASSERT_FALSE(plain.empty());
    const auto cache = DispCache::ForDocument(doc.GetSDFDoc());
    cache->SetSingleCore(true);
    cache->SetMemoryShare(share);
    const auto images = cache->GetImages();
    // Named by an object the draws record nothing for.
    SDF::Obj* key = doc.GetSDFDoc()->GetObj(6);
    ASSERT_TRUE(key);
    auto list = std::make_shared<DispList>(key, key, 1);
    list->Bytes().assign(size_t(c.list_bytes), Byte(7));
    const UInt64 charged = (c.list_bytes + DispCache::Granularity() - 1) / DispCache::Granularity() *
                           DispCache::Granularity();
    cache->Reserve(c.list_bytes, 0);
    list->SetCharged(charged);
    cache->Publish(list);
    const std::shared_ptr<const DispList> published = cache->Find(key);
    ASSERT_TRUE(published);
    ASSERT_TRUE(published->GetPath().empty()) << "the list is held in memory";
    {
      PDFDraw draw(72);
      draw.SetViewerCache(true);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(DrawnAt(draw, doc, 72) == plain) << "draw " << k + 1;
    }
    EXPECT_EQ(images->HeapBytes(), c.on_heap) << "kept on the heap";
    EXPECT_LE(published->GetChargedSize() + images->HeapBytes(), share) << "the list and the pixels within the share";
    EXPECT_GE(images->FileBytesPlaced(), kImages * image_bytes - c.on_heap) << "the rest in the file";
    EXPECT_EQ(published->Data()[c.list_bytes - 1], Byte(7));
  }
}

TEST(CachedImageLevels, ASmallPartOfAJpegLevelIsDecodedAsDrawnUntilASecondPartIsNeeded) {
  const UInt32 w = 300, h = 200;
  const Bytes jpeg = JpegOf(Picture(w, h), w, h);
  ImageRowSetup s;
  s.width = Int32(w);
  s.height = Int32(h);
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  int object = 0;
  const auto key = [&](const ImageWindow& window) {
    return Render::DecodedImageCache::Key{reinterpret_cast<const SDF::Obj*>(&object), 0, 1, window, false};
  };
  const auto direct = [&](const ImageWindow& window) {
    auto image = std::make_shared<ReducedImage>(s, RowLayout::kBGRA);
    EXPECT_TRUE(image->Decode(std::make_unique<Filters::DCTDecode>(Source(jpeg), -1), 1, window,
                              ReducedImage::Options()));
    return image;
  };
  Render::DecodedImageCache images(UInt64(64) << 20);
  const ImageWindow corner{0, 0, 60, 50}, other{200, 120, 300, 200};
  std::unique_ptr<Filters::Filter> source = std::make_unique<Filters::DCTDecode>(Source(jpeg), -1);
  EXPECT_FALSE(images.DecodeWhole(s, RowLayout::kBGRA, source, key(corner), ReducedImage::Options()));
  EXPECT_TRUE(source) << "left to the draw, the data untouched";
  EXPECT_EQ(images.WholeDecodes(), 0u);
  // Another part of the same level: now decoded whole, and both parts cut
  // from it.
  const auto second = images.DecodeWhole(s, RowLayout::kBGRA, source, key(other), ReducedImage::Options());
  ASSERT_TRUE(second);
  EXPECT_EQ(images.WholeDecodes(), 1u);
  ExpectSame(*second, *direct(other));
  const auto first = images.Find(key(corner));
  ASSERT_TRUE(first);
  EXPECT_TRUE(PixelsOf(*first) == PixelsOf(*direct(corner)));
  // Half the level or more is decoded whole at once.
  int large = 0;
  const Render::DecodedImageCache::Key most{reinterpret_cast<const SDF::Obj*>(&large), 0, 1, {0, 0, 300, 110}, false};
  source = std::make_unique<Filters::DCTDecode>(Source(jpeg), -1);
  EXPECT_TRUE(images.DecodeWhole(s, RowLayout::kBGRA, source, most, ReducedImage::Options()));
  EXPECT_EQ(images.WholeDecodes(), 2u);
  // So is a small part of an image drawn at full size: nothing more than
  // the window is decoded until another part is needed.
  const Bytes rgb = Picture(w, h);
  int samples = 0;
  const auto full_key = [&](const ImageWindow& window) {
    return Render::DecodedImageCache::Key{reinterpret_cast<const SDF::Obj*>(&samples), 0, 0, window, false};
  };
  source = Source(rgb);
  EXPECT_FALSE(images.DecodeWhole(s, RowLayout::kBGRA, source, full_key(corner), ReducedImage::Options()));
  EXPECT_TRUE(source) << "left to the draw, the data untouched";
  EXPECT_EQ(images.WholeDecodes(), 2u);
  const auto part = images.DecodeWhole(s, RowLayout::kBGRA, source, full_key(other), ReducedImage::Options());
  ASSERT_TRUE(part);
  EXPECT_EQ(images.WholeDecodes(), 3u);
  ReducedImage direct_part(s, RowLayout::kBGRA);
  ASSERT_TRUE(direct_part.Decode(Source(rgb), 0, other, ReducedImage::Options()));
  ExpectSame(*part, direct_part);
}

TEST(CachedImageLevels, ImagesNotHeldWholeAreLeftToTheirDecoder) {
  Render::DecodedImageCache images(UInt64(1) << 20);
  ImageRowSetup s;
  s.width = 1000;
  s.height = 1000;
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  const Bytes data = Noise(30, 1);
  int object = 0;
  const Render::DecodedImageCache::Key key{reinterpret_cast<const SDF::Obj*>(&object), 0, 1, {0, 0, 1000, 1000},
                                           false};
  std::unique_ptr<Filters::Filter> source = Source(data);
  EXPECT_FALSE(images.DecodeWhole(s, RowLayout::kBGRA, source, key, ReducedImage::Options()));
  EXPECT_TRUE(source) << "a level of more than a quarter of the budget: not taken, the data untouched";
  // Short data: read, but not kept; the caller decodes as it draws.
  s.width = 10;
  s.height = 10;
  EXPECT_FALSE(images.DecodeWhole(s, RowLayout::kBGRA, source, key, ReducedImage::Options()));
  EXPECT_EQ(images.WholeDecodes(), 0u);
  EXPECT_FALSE(images.Find(key));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
