// Images drawn by the cells of a tiling pattern: every cell shows the image
// with its soft mask, though the cells share one decode. Pages are 100 × 100
// points at one pixel a point; device row y shows user y = 100 - y.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Render/ImageRenderer.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderedPage;
using testing::RenderFirstPage;

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

bool Near(const RenderedPage& r, int x, int y, unsigned rgb, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    const int want = int((rgb >> (16 - 8 * i)) & 0xFF);
    if (std::abs(int(r.At(x, y)[i]) - want) > tolerance) return false;
  }
  return true;
}

// A page filled with a pattern whose 10 × 10 point cell draws `image` (a
// 2 × 2 RGB stream with /SMask 7 0 R) masked by `mask` (a 2 × 2 gray stream),
// and for each cell at (0..90, 0..90) the pixel checks `check` makes.
template <class Check>
void DrawImageCells(const std::string& image, const std::string& mask, const Check& check) {
  const std::string pattern = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                     "/YStep 10 /Resources << /XObject << /Im 6 0 R >> >>",
                                     "q 10 0 0 10 0 0 cm /Im Do Q");
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    const RenderedPage r = RenderFirstPage(OnePage("/Pattern cs /P1 scn 0 0 100 100 re f",
                                                   "<< /Pattern << /P1 5 0 R >> >>", {pattern, image, mask}),
                                           {.smooth = smooth});
    EXPECT_TRUE(r.errors.empty()) << r.errors;
    for (int cell_x : {0, 30, 90}) {
      for (int cell_y : {0, 50, 90}) {
        SCOPED_TRACE(std::to_string(cell_x) + "," + std::to_string(cell_y));
        check(r, cell_x, cell_y);
      }
    }
  }
}

TEST(PatternImageTest, EveryCellShowsTheImageThroughItsSoftMask) {
  // The cell draws a 2 × 2 image over its 10 × 10 points: red above blue on
  // the left, the right column masked out.
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                   "/ColorSpace /DeviceRGB /SMask 7 0 R /Filter /ASCIIHexDecode",
                                   "FF0000 FF0000 0000FF 0000FF>");
  const std::string mask = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                  "/ColorSpace /DeviceGray /Filter /ASCIIHexDecode",
                                  "FF00 FF00>");
  DrawImageCells(image, mask, [](const RenderedPage& r, int x, int y) {
    EXPECT_TRUE(Near(r, x + 2, y + 2, 0xFF0000, 8));
    EXPECT_TRUE(Near(r, x + 2, y + 7, 0x0000FF, 8));
    EXPECT_TRUE(Near(r, x + 7, y + 2, 0xFFFFFF, 8));
    EXPECT_TRUE(Near(r, x + 7, y + 7, 0xFFFFFF, 8));
  });
}

TEST(PatternImageTest, EveryCellTakesTheMatteOutOnce) {
  // Green 100 at alpha 192, stored premultiplied against a white Matte
  // (138): over the white page every cell shows 138 again. Taken out twice
  // it would show 100; left in, 167.
  const std::string image = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                   "/ColorSpace /DeviceRGB /SMask 7 0 R /Filter /ASCIIHexDecode",
                                   "FF8AFF FF8AFF FF8AFF FF8AFF>");
  const std::string mask = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                  "/ColorSpace /DeviceGray /Matte [1 1 1] /Filter /ASCIIHexDecode",
                                  "C0C0 C0C0>");
  DrawImageCells(image, mask,
                 [](const RenderedPage& r, int x, int y) { EXPECT_TRUE(Near(r, x + 4, y + 4, 0xFF8AFF, 3)); });
}

TEST(PatternImageTest, RowsStartingAtEveryColumnShowTheTileColumnsUnderThem) {
  // Stripes 5 points wide, red then blue, filling a triangle whose rows start
  // further right row by row (and a rectangle, whose rows all start alike).
  const std::string pattern = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                     "/YStep 10",
                                     "1 0 0 rg 0 0 5 10 re f 0 0 1 rg 5 0 5 10 re f");
  for (const char* shape : {"100 0 m 0 0 l 100 100 l f", "0 0 100 100 re f"}) {
    SCOPED_TRACE(shape);
    const RenderedPage r = RenderFirstPage(OnePage(std::string("/Pattern cs /P1 scn ") + shape,
                                                   "<< /Pattern << /P1 5 0 R >> >>", {pattern}));
    EXPECT_TRUE(r.errors.empty()) << r.errors;
    const bool triangle = shape[0] == '1';
    for (int y = 1; y < 99; y += 7) {
      // Device row y is user y = 100 - y; the triangle covers x > user y.
      for (int x = triangle ? 100 - y + 2 : 0; x < 100; ++x) {
        const int column = x % 10;
        if (column == 0 || column == 4 || column == 5 || column == 9) continue;
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        ASSERT_TRUE(Near(r, x, y, column < 5 ? 0xFF0000 : 0x0000FF, 0));
      }
    }
  }
}

TEST(PatternImageTest, RowsOfEqualLengthFromAnotherColumnShowTheirOwnTileColumns) {
  // Quadrants 5 points square: red and blue below, green and black above.
  // Three bands of equal row length, the middle one starting 33 points
  // further right: its rows must not show the tile rows the top band's
  // columns made, and the bottom band's must show its own again.
  const std::string pattern = Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                     "/YStep 10",
                                     "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 0 5 5 re f "
                                     "0 1 0 rg 0 5 5 5 re f 0 0 0 rg 5 5 5 5 re f");
  const RenderedPage r = RenderFirstPage(OnePage("/Pattern cs /P1 scn 0 70 60 30 re 33 40 60 30 re 0 0 60 40 re f",
                                                 "<< /Pattern << /P1 5 0 R >> >>", {pattern}));
  EXPECT_TRUE(r.errors.empty()) << r.errors;
  for (int y = 0; y < 100; ++y) {
    // Device row y is user y = 100 - y.
    const int row = (99 - y) % 10;
    if (row == 0 || row == 4 || row == 5 || row == 9 || y == 29 || y == 30 || y == 59 || y == 60) continue;
    const int x0 = y >= 30 && y < 60 ? 33 : 0;
    for (int x = x0 + 1; x < x0 + 59; ++x) {
      const int column = x % 10;
      if (column == 0 || column == 4 || column == 5 || column == 9) continue;
      const unsigned want = row < 5 ? (column < 5 ? 0xFF0000 : 0x0000FF) : (column < 5 ? 0x00FF00 : 0x000000);
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      ASSERT_TRUE(Near(r, x, y, want, 0));
    }
  }
}

TEST(PatternImageTest, DecodedImageCacheFindsByEveryKeyPartAndKeepsToItsBudget) {
  using Render::DecodedImageCache;
  ImageRowSetup setup;
  setup.width = 16;
  setup.height = 16;
  setup.cs = ColorSpace::CreateDeviceGray();
  auto make = [&] { return std::make_shared<ReducedImage>(setup, RowLayout::kBGRA); };
  auto decode = [&](ReducedImage& image) {
    std::vector<Byte> data(256, 0x80);
    image.Decode(std::make_unique<Filters::ExtBufInputFilter>(data.data(), UInt32(data.size())), 0, {0, 0, 16, 16},
                 {});
  };
  int a = 0, b = 0;
  const DecodedImageCache::Key key{reinterpret_cast<const SDF::Obj*>(&a), 1, 0, {0, 0, 16, 16}, false};
  // Room for two 16 × 16 BGRA images.
  DecodedImageCache cache(2 * (16 * 16 * 4 + sizeof(ReducedImage)));
  auto first = make();
  decode(*first);
  cache.Put(key, first);
  EXPECT_EQ(cache.Find(key), first);
  DecodedImageCache::Key other = key;
  other.stream = reinterpret_cast<const SDF::Obj*>(&b);
  EXPECT_EQ(cache.Find(other), nullptr);
  other = key;
  other.level = 1;
  EXPECT_EQ(cache.Find(other), nullptr);
  other = key;
  other.window.x1 = 15;
  EXPECT_EQ(cache.Find(other), nullptr);
  other = key;
  other.decimate = true;
  EXPECT_EQ(cache.Find(other), nullptr);
  other = key;
  other.role = 2;
  EXPECT_EQ(cache.Find(other), nullptr);
  EXPECT_EQ(cache.Hits(), 1u);
  // Two more entries push the oldest out.
  DecodedImageCache::Key k2 = key, k3 = key;
  k2.level = 2;
  k3.level = 3;
  auto second = make(), third = make();
  decode(*second);
  decode(*third);
  cache.Put(k2, second);
  cache.Put(k3, third);
  EXPECT_EQ(cache.Find(key), nullptr);
  EXPECT_EQ(cache.Find(k2), second);
  EXPECT_EQ(cache.Find(k3), third);
  // An image larger than the whole budget is not kept.
  DecodedImageCache tiny(64);
  tiny.Put(key, first);
  EXPECT_EQ(tiny.Find(key), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
