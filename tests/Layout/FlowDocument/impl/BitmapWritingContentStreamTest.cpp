// The bitmap writer: page sizes and clearing, fills and strokes in place,
// what flushes a path, arcs that move the pen, the clip kept across
// flushes, the alpha variant, and the SSE2 blender against the plain loop.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Layout/FlowDocument/impl/BitmapWritingContentStream.h"
#include "Layout/FlowDocument/impl/AGGVertexStore.h"

namespace kyv {
namespace Layout {
namespace {

UInt32 Bgra(const BGRABitmap& b, Int32 x, Int32 y) {
  const UInt8* p = b.Pixel(x, y);
  return (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
}

// A closed rectangle at (x, y) of the given size, all in 1/40 point.
void Box(BitmapWritingContentStream& w, Int32 x, Int32 y, Int32 width, Int32 height) {
  w.MoveBy(x, y);
  w.LineBy(width, 0);
  w.LineBy(0, height);
  w.LineBy(-width, 0);
  w.ClosePath();
  w.MoveBy(-x, -y);
}

TEST(BitmapWritingContentStreamTest, PagesTakeTheirPixelSizeClearedToWhite) {
  struct Case {
    double dpi;
    Int32 w, h, px_w, px_h;
  } cases[] = {{72, 2880, 2880, 72, 72}, {144, 2880, 1440, 144, 72}, {150, 24480, 31680, 1275, 1650}};
  for (const Case& c : cases) {
    BGRABitmap bgra;
    BitmapWritingContentStream w(c.dpi, &bgra);
    w.BeginPage(c.w, c.h);
    EXPECT_EQ(bgra.Width(), c.px_w) << c.dpi;
    EXPECT_EQ(bgra.Height(), c.px_h) << c.dpi;
    for (UInt8 v : bgra.Pixels()) ASSERT_EQ(v, 0xFF);
    AlphaBitmap alpha;
    BitmapWritingContentStream a(c.dpi, &alpha);
    a.BeginPage(c.w, c.h);
    EXPECT_EQ(alpha.Width(), c.px_w);
    for (UInt8 v : alpha.Pixels()) ASSERT_EQ(v, 0xFF);
  }
}

TEST(BitmapWritingContentStreamTest, FillsAndStrokesLandWhereTheFlowPutThem) {
  BGRABitmap bgra;
  BitmapWritingContentStream w(72, &bgra);
  w.BeginPage(4000, 4000);  // 100 × 100 px
  // Nothing is drawn while the colours are transparent.
  Box(w, 400, 400, 800, 800);
  w.EndPage();
  for (UInt8 v : bgra.Pixels()) ASSERT_EQ(v, 0xFF);
  w.SetFillColor(0xFFFF0000);
  Box(w, 400, 400, 800, 800);  // red 10..30
  // The same colour again does not split the path; another one draws it.
  w.SetFillColor(0xFFFF0000);
  Box(w, 2000, 400, 800, 800);
  w.SetFillColor(0xFF0000FF);
  EXPECT_EQ(Bgra(bgra, 20, 20), 0xFFFF0000u);
  EXPECT_EQ(Bgra(bgra, 60, 20), 0xFFFF0000u);
  Box(w, 400, 2000, 800, 800);  // blue 10..30 × 50..70
  // A 1 pt stroke at 72 dpi is one pixel wide; with the fill transparent
  // only the line shows.
  w.SetFillColor(0);
  w.SetStrokeColor(0xFF00FF00);
  w.SetLineWidth(40);
  w.MoveBy(2000, 3020);
  w.LineBy(1600, 0);
  w.MoveBy(-3600, -3020);
  w.EndPage();
  EXPECT_EQ(Bgra(bgra, 20, 60), 0xFF0000FFu);
  EXPECT_EQ(Bgra(bgra, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Bgra(bgra, 9, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Bgra(bgra, 10, 20), 0xFFFF0000u);
  // The line along y = 75.5 px covers row 75 fully.
  EXPECT_EQ(Bgra(bgra, 70, 75), 0xFF00FF00u);
  EXPECT_EQ(Bgra(bgra, 70, 74), 0xFFFFFFFFu);
  EXPECT_EQ(Bgra(bgra, 70, 76), 0xFFFFFFFFu);
}

TEST(BitmapWritingContentStreamTest, ArcsMoveThePenAndDrawTheirCurve) {
  BGRABitmap bgra;
  BitmapWritingContentStream w(72, &bgra);
  w.BeginPage(4000, 4000);
  w.SetFillColor(0xFF000000);
  // A half disc of radius 20 px over (50, 50): a line across, an arc back.
  w.MoveBy(1200, 2000);
  w.LineBy(1600, 0);
  ArcSegment arc{800, 800, -1600, 0, 0, eCWSmall};
  w.ArcBy(arc);
  w.ClosePath();
  // A square drawn after the arc starts where the arc ended.
  w.LineBy(0, 400);
  w.LineBy(-400, 0);
  w.LineBy(0, -400);
  w.ClosePath();
  w.EndPage();
  EXPECT_EQ(Bgra(bgra, 50, 55), 0xFF000000u);
  EXPECT_EQ(Bgra(bgra, 50, 45), 0xFFFFFFFFu) << std::hex << Bgra(bgra, 50, 45);
  EXPECT_EQ(Bgra(bgra, 68, 62), 0xFFFFFFFFu);
  EXPECT_EQ(Bgra(bgra, 50, 68), 0xFF000000u);
  // The square hangs below the arc's end at (30, 50).
  EXPECT_EQ(Bgra(bgra, 25, 52), 0xFF000000u);
}

TEST(BitmapWritingContentStreamTest, TheClipHoldsAcrossFlushes) {
  for (bool alpha_variant : {false, true}) {
    BGRABitmap bgra;
    AlphaBitmap alpha;
    RefRect clip{20, 20, 40, 40};
    std::unique_ptr<BitmapWritingContentStream> w =
        alpha_variant ? std::make_unique<BitmapWritingContentStream>(72, &alpha, &clip)
                      : std::make_unique<BitmapWritingContentStream>(72, &bgra, &clip);
    w->BeginPage(4000, 4000);
    w->SetFillColor(0xFF000000);
    Box(*w, 0, 0, 4000, 4000);
    w->SetFillColor(0xFF000001);  // a flush, then the same box again
    Box(*w, 0, 0, 4000, 4000);
    w->EndPage();
    for (Int32 y : {10, 40, 70}) {
      for (Int32 x : {10, 40, 70}) {
        const bool inside = x == 40 && y == 40;
        if (alpha_variant) {
          EXPECT_EQ(*alpha.Pixel(x, y), 0xFF) << x << "," << y;
        } else {
          EXPECT_EQ(Bgra(bgra, x, y) == 0xFFFFFFFFu, !inside) << x << "," << y;
        }
      }
    }
  }
}

TEST(BitmapWritingContentStreamTest, TheAlphaVariantDrawsCoverageAndNoText) {
  AlphaBitmap alpha;
  BitmapWritingContentStream w(72, &alpha);
  w.BeginPage(4000, 4000);
  // Cleared to 255, a translucent fill leaves 255 where it covers.
  w.SetFillColor(0x80000000);
  Box(w, 400, 400, 800, 800);
  FT::cGlyphPos g{0, 0, 36, 400, 'A', 0};
  w.DrawGlyphs(&g, 1);
  w.EndPage();
  EXPECT_EQ(*alpha.Pixel(20, 20), 0xFF);
  // The window of a path is wide enough for its last column and row.
  AlphaBitmap fresh;
  BitmapWritingContentStream f(72, &fresh);
  f.BeginPage(4000, 4000);
  std::vector<UInt8> zero(fresh.Pixels().size(), 0);
  PixelWindow all = fresh.GetWindow(0, 0, 100, 100);
  for (Int32 y = 0; y < all.height; ++y) std::fill_n(all.first + y * all.stride, all.width, 0);
  f.SetFillColor(0xFF000000);
  Box(f, 400, 400, 810, 810);  // 10 .. 30.25 px
  f.EndPage();
  EXPECT_EQ(*fresh.Pixel(29, 29), 0xFF);
  EXPECT_NEAR(*fresh.Pixel(30, 20), 64, 2);
  EXPECT_NEAR(*fresh.Pixel(20, 30), 64, 2);
  EXPECT_EQ(*fresh.Pixel(31, 20), 0);
}

TEST(BitmapWritingContentStreamTest, TheSse2BlenderEqualsThePlainLoop) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    const Int32 n = 1 + round % 37;
    std::vector<UInt8> pixels(static_cast<size_t>(n) * 4), covers(static_cast<size_t>(n));
    for (UInt8& v : pixels) v = static_cast<UInt8>(byte(rng));
    for (UInt8& v : covers) v = static_cast<UInt8>(round % 5 == 0 ? 255 : byte(rng));
    const UInt32 argb = (UInt32(byte(rng)) << 24) | (UInt32(byte(rng)) << 16) | (UInt32(byte(rng)) << 8) | byte(rng);
    std::vector<UInt8> plain = pixels, fast = pixels;
    BlendSpanBGRAScalar(plain.data(), covers.data(), n, argb);
    BlendSpanBGRA(fast.data(), covers.data(), n, argb);
    ASSERT_EQ(plain, fast) << round;
  }
  // Full coverage of an opaque colour gives the colour.
  UInt8 px[4] = {1, 2, 3, 4};
  const UInt8 full = 255;
  BlendSpanBGRA(px, &full, 1, 0xFF102030);
  EXPECT_EQ(px[0], 0x30);
  EXPECT_EQ(px[1], 0x20);
  EXPECT_EQ(px[2], 0x10);
  EXPECT_EQ(px[3], 0xFF);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

TEST(AGGVertexStoreTest, FinishDropsTrailingMoveTosAndPublishesTheArrays) {
  AGGVertexStore store;
  store.Finish();
  EXPECT_EQ(store.PublishedVertices(), nullptr);
  EXPECT_EQ(store.PublishedCommands(), nullptr);
  EXPECT_EQ(store.PublishedVertexCount(), 0u);
  double x = 0, y = 0;
  EXPECT_EQ(store.vertex(&x, &y), unsigned(agg::path_cmd_stop));

  store.move_to(0, 0);
  store.Finish();
  EXPECT_EQ(store.PublishedCommandCount(), 1u);  // a lone move-to stays

  store.line_to(1, 0);
  store.line_to(1, 1);
  store.move_to(5, 5);
  store.move_to(6, 6);
  store.Finish();
  ASSERT_EQ(store.PublishedCommandCount(), 3u);
  EXPECT_EQ(store.PublishedVertexCount(), 3u);
  EXPECT_EQ(store.PublishedCommands()[2].command, agg::path_cmd_line_to);
  // Reading, then finishing again: the same views, read from the start.
  EXPECT_EQ(store.vertex(&x, &y), unsigned(agg::path_cmd_move_to));
  EXPECT_EQ(store.ReadPosition(), 1u);
  const AGGVertexStore::Vertex* before = store.PublishedVertices();
  store.Finish();
  EXPECT_EQ(store.PublishedVertices(), before);
  EXPECT_EQ(store.PublishedCommandCount(), 3u);
  EXPECT_EQ(store.ReadPosition(), 0u);
  store.close_polygon();
  store.Finish();
  EXPECT_EQ(store.PublishedCommands()[3].command, unsigned(agg::path_cmd_end_poly) | unsigned(agg::path_flags_close));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
