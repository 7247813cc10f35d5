// The glyph cache and the coverage path it paints through: a coverage mask
// made from a path and painted through the surface gives the pixels the
// path's own fill gives (under a clip, on both surface kinds, with
// overprint); glyph coverage is made once per key, failures included,
// within its memory bound, masks handed out staying valid until the cache
// is trimmed between runs; fonts pinned while their glyphs are keys; a
// document's cache lent to one renderer at a time; origins split into
// pixels and phases; run masks add glyphs saturating and cut to their box;
// a mask painted in place paints what the run mask holding it paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "PDF/Render/ClipStack.h"
#include "PDF/Render/GlyphCache.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace {

using Render::DeviceColor;
using Render::FillRule;
using Render::GlyphCache;
using Render::PathData;
using Render::Surface;
using Render::SurfaceKind;

// An "o" of two curved contours with a counter, at a fractional place.
PathData Ring(double cx, double cy, double r) {
  PathData p;
  auto circle = [&](double rad, bool reverse) {
    const double k = 0.5523 * rad * (reverse ? -1 : 1);
    const double s = reverse ? -1 : 1;
    p.MoveTo(cx + rad, cy);
    p.CurveTo(cx + rad, cy + k, cx + s * k, cy + s * rad, cx, cy + s * rad);
    p.CurveTo(cx - s * k, cy + s * rad, cx - rad, cy + k, cx - rad, cy);
    p.CurveTo(cx - rad, cy - k, cx - s * k, cy - s * rad, cx, cy - s * rad);
    p.CurveTo(cx + s * k, cy - s * rad, cx + rad, cy - k, cx + rad, cy);
    p.Close();
  };
  circle(r, false);
  circle(r * 0.55, true);
  return p;
}

// `path` filled on one copy of `backdrop`, and its coverage mask made and
// painted on another, on surfaces of `kind` under the ring `clip` when one
// is given and with overprint keeping `keep`.
struct FilledBothWays {
  std::vector<UChar> by_path, by_mask;
  Surface::CoverageMask mask;
  bool made = false;
};
FilledBothWays FillBothWays(const PathData& path, const std::vector<UChar>& backdrop, UInt32 w, UInt32 h,
                            UInt32 pixel_bytes, SurfaceKind kind, const PathData* clip, UChar keep,
                            const DeviceColor& color) {
  const Common::Matrix2D identity;
  FilledBothWays r;
  r.by_path = r.by_mask = backdrop;
  Surface path_surface(r.by_path.data(), w, h, w * pixel_bytes, kind);
  Surface mask_surface(r.by_mask.data(), w, h, w * pixel_bytes, kind);
  Render::ClipStack clips;
  clips.Reset(w, h, true);
  if (clip) {
    clips.Intersect(*clip, identity, FillRule::kNonZero);
    path_surface.SetClipRegion(clips.Current());
    mask_surface.SetClipRegion(clips.Current());
  }
  path_surface.SetOverprintKeep(keep);
  mask_surface.SetOverprintKeep(keep);
  path_surface.FillPath(path, identity, FillRule::kNonZero, color);
  r.made = mask_surface.PathCoverage(path, r.mask);
  if (r.made) mask_surface.FillCoverage(r.mask, color);
  return r;
}

TEST(GlyphCoverageTest, MaskPaintsWhatTheFillPaints) {
  constexpr UInt32 kW = 48, kH = 40;
  const Common::Matrix2D identity;
  const PathData ring = Ring(20.3, 18.6, 15.2);
  struct Case {
    SurfaceKind kind;
    UInt32 pixel_bytes;
    DeviceColor color;
    UChar keep;
    bool clip;
  };
  const Case cases[] = {
      {SurfaceKind::kBGRA, 4, DeviceColor::RGB(0.2, 0.5, 0.9), 0, false},
      {SurfaceKind::kBGRA, 4, DeviceColor::Gray(0), 0, true},
      {SurfaceKind::kCMYK, 4, DeviceColor::CMYK(0.1, 0.7, 0, 0.3), 0, true},
      {SurfaceKind::kCMYK, 4, DeviceColor::CMYK(0.6, 0, 0.4, 0), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    // A backdrop that varies, so that blending shows.
    std::vector<UChar> backdrop(size_t(kW) * kH * c.pixel_bytes);
    for (size_t i = 0; i < backdrop.size(); ++i) backdrop[i] = static_cast<UChar>((i * 37) % 251);
    if (c.kind == SurfaceKind::kBGRA)
      for (size_t i = 3; i < backdrop.size(); i += 4) backdrop[i] = 255;
    const PathData clip = Ring(30.1, 22.4, 14.0);
    const FilledBothWays r = FillBothWays(ring, backdrop, kW, kH, c.pixel_bytes, c.kind, c.clip ? &clip : nullptr,
                                          c.keep, c.color);
    ASSERT_TRUE(r.made);
    EXPECT_LE(r.mask.x0, 5);
    EXPECT_GE(Int64(r.mask.x0) + r.mask.width, 35);
    EXPECT_TRUE(r.by_path == r.by_mask);
    EXPECT_FALSE(r.by_path == backdrop);
  }
}

// A fill of many small shapes close together (a hinted run of text, whose
// coverage is summed per pixel and painted a row at a time) gives what
// its coverage mask painted gives: on both surface kinds, with overprint,
// over white paper and a varied backdrop, and under a clip that is not a
// box with the run crossing the page's left and bottom edges (without a
// clip, cells cut at the page edge differ from the mask's by rounding).
TEST(GlyphCoverageTest, DenseFillPaintsWhatItsMaskPaints) {
  constexpr UInt32 kW = 120, kH = 40;
  const Common::Matrix2D identity;
  struct Case {
    SurfaceKind kind;
    DeviceColor color;
    UChar keep;
    bool clip, white;
  };
  const Case cases[] = {
      {SurfaceKind::kBGRA, DeviceColor::Gray(0), 0, false, true},
      {SurfaceKind::kBGRA, DeviceColor::RGB(0.2, 0.5, 0.9), 0, false, false},
      {SurfaceKind::kBGRA, DeviceColor::RGB(0.7, 0.1, 0.3), 0, true, false},
      {SurfaceKind::kCMYK, DeviceColor::CMYK(0.1, 0.7, 0, 0.3), 0, true, false},
      {SurfaceKind::kCMYK, DeviceColor::CMYK(0.6, 0, 0.4, 0), 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    PathData run;
    const double left = c.clip ? -3.7 : 4.3, base = c.clip ? 37.4 : 20.6;
    for (int i = 0; i < 14; ++i) run.AppendTransformed(Ring(left + i * 8.3, base + (i % 3) * 0.35, 3.9), identity);
    std::vector<UChar> backdrop(size_t(kW) * kH * 4, UChar(255));
    if (!c.white)
      for (size_t i = 0; i < backdrop.size(); ++i) backdrop[i] = static_cast<UChar>((i * 37) % 251);
    if (c.kind == SurfaceKind::kBGRA)
      for (size_t i = 3; i < backdrop.size(); i += 4) backdrop[i] = 255;
    const PathData clip = Ring(60.2, 30.7, 29.0);
    const FilledBothWays r =
        FillBothWays(run, backdrop, kW, kH, 4, c.kind, c.clip ? &clip : nullptr, c.keep, c.color);
    ASSERT_TRUE(r.made);
    if (c.clip) {
      EXPECT_LT(r.mask.x0, 0);
      EXPECT_GT(Int64(r.mask.y0) + r.mask.height, kH);
    }
    EXPECT_TRUE(r.by_path == r.by_mask);
    EXPECT_FALSE(r.by_path == backdrop);
  }
}

// A mask painted where it goes, left as it is, gives what the same mask
// moved into a run's coverage and painted whole gives: under a clip that is
// not a box, cut by the clip box and the page edge, on both surface kinds
// and over white paper as well as a varied backdrop.
TEST(GlyphCoverageTest, MaskPaintedInPlaceMatchesTheRunMask) {
  constexpr UInt32 kW = 48, kH = 40;
  const Common::Matrix2D identity;
  const PathData ring = Ring(6.3, 6.6, 6.1);
  struct Case {
    SurfaceKind kind;
    DeviceColor color;
    bool clip, white;
    Int64 dx, dy;
  };
  const Case cases[] = {
      {SurfaceKind::kBGRA, DeviceColor::Gray(0), false, true, 20, 14},
      {SurfaceKind::kBGRA, DeviceColor::RGB(0.2, 0.5, 0.9), true, false, 27, 20},
      {SurfaceKind::kBGRA, DeviceColor::Gray(0.3), false, true, 40, -4},
      {SurfaceKind::kCMYK, DeviceColor::CMYK(0.1, 0.7, 0, 0.3), true, false, 24, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    std::vector<UChar> backdrop(size_t(kW) * kH * 4, 255);
    if (!c.white)
      for (size_t i = 0; i < backdrop.size(); ++i) backdrop[i] = static_cast<UChar>((i * 37) % 251);
    std::vector<UChar> by_run = backdrop, in_place = backdrop;
    Surface run_surface(by_run.data(), kW, kH, kW * 4, c.kind);
    Surface place_surface(in_place.data(), kW, kH, kW * 4, c.kind);
    Render::ClipStack clips;
    clips.Reset(kW, kH, true);
    if (c.clip) {
      clips.Intersect(Ring(30.1, 22.4, 14.0), identity, FillRule::kNonZero);
      run_surface.SetClipRegion(clips.Current());
      place_surface.SetClipRegion(clips.Current());
    }
    const kyv::PDF::Rect box(1.5, 2.5, 46, 38.2);
    run_surface.SetClip(box);
    place_surface.SetClip(box);
    ASSERT_TRUE(place_surface.PaintsCoverageDirectly());
    Surface::CoverageMask mask;
    ASSERT_TRUE(place_surface.PathCoverage(ring, mask));
    const std::vector<UChar> kept = mask.covers;
    place_surface.FillCoverageAt(mask, c.dx, c.dy, c.color);
    EXPECT_TRUE(mask.covers == kept);
    Surface::CoverageMask run;
    run.x0 = -8;
    run.y0 = -8;
    run.width = kW + 16;
    run.height = kH + 16;
    run.covers.assign(size_t(run.width) * run.height, 0);
    Render::AddCoverage(mask, c.dx, c.dy, run);
    run_surface.FillCoverage(run, c.color);
    EXPECT_TRUE(by_run == in_place);
    EXPECT_FALSE(by_run == backdrop);
  }
  // Overprint paints through spans: not in place.
  std::vector<UChar> buffer(16 * 16 * 4, 0);
  Surface cmyk(buffer.data(), 16, 16, 16 * 4, SurfaceKind::kCMYK);
  cmyk.SetOverprintKeep(2);
  EXPECT_FALSE(cmyk.PaintsCoverageDirectly());
}

// One colour through coverage onto BGRA pixels, as the plain per-pixel
// blend gives it: a full cover stores the colour, over an opaque pixel each
// channel moves by ((colour - p) * cover + 127) / 255 truncated, and over a
// pixel that is not opaque straight alpha is composited.
void PlainBlend(UChar* p, const UChar* colour, unsigned cover) {
  if (cover >= 255) {
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
    p[3] = 255;
    return;
  }
  const int da = p[3];
  if (da == 255) {
    for (int i = 0; i < 3; ++i) p[i] = static_cast<UChar>(p[i] + ((colour[i] - p[i]) * int(cover) + 127) / 255);
    return;
  }
  const int out_a = int(cover) + da * (255 - int(cover)) / 255;
  if (out_a == 0) return;
  for (int i = 0; i < 3; ++i)
    p[i] = static_cast<UChar>((colour[i] * int(cover) + p[i] * da * (255 - int(cover)) / 255 + out_a / 2) / out_a);
  p[3] = static_cast<UChar>(out_a);
}

// Every colour level over every pixel level under every cover (grey, so
// that the three channels take three of them at once), on opaque pixels;
// and over white paper, whose blends come from a table made per colour.
TEST(GlyphCoverageTest, CoverageBlendsEveryLevelAsThePlainBlend) {
  constexpr UInt32 kW = 256, kH = 256;
  std::vector<UChar> page(size_t(kW) * kH * 4), want;
  Surface::CoverageMask mask;
  mask.width = kW;
  mask.height = kH;
  mask.covers.resize(size_t(kW) * kH);
  for (UInt32 y = 0; y < kH; ++y)
    for (UInt32 x = 0; x < kW; ++x) mask.covers[size_t(y) * kW + x] = static_cast<UChar>(y);
  int wrong = 0;
  for (int c = 0; c < 256; ++c) {
    for (bool white : {false, true}) {
      for (UInt32 y = 0; y < kH; ++y)
        for (UInt32 x = 0; x < kW; ++x) {
          UChar* p = &page[(size_t(y) * kW + x) * 4];
          p[0] = white ? UChar(255) : static_cast<UChar>(x);
          p[1] = white ? UChar(255) : static_cast<UChar>(255 - x);
          p[2] = white ? UChar(255) : static_cast<UChar>(x ^ 0x55);
          p[3] = 255;
        }
      want = page;
      const UChar colour[4] = {UChar(c), UChar(c), UChar(c), 255};
      for (size_t i = 0; i < mask.covers.size(); ++i) PlainBlend(&want[i * 4], colour, mask.covers[i]);
      Surface surface(page.data(), kW, kH, kW * 4, SurfaceKind::kBGRA);
      surface.FillCoverage(mask, DeviceColor::Gray(c / 255.0));
      if (page != want && ++wrong <= 3) ADD_FAILURE() << "colour level " << c << (white ? " over white" : "");
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Rows of every length from 0 to 40 at every offset within a group of
// eight, over pixels of random alpha (opaque ones mixed in, so that groups
// of four take both ways) and random covers with runs of 0 and 255; the
// pixels beside each row keep their bytes.
TEST(GlyphCoverageTest, CoverageRowsOfAnyLengthBlendAsThePlainBlend) {
  constexpr UInt32 kW = 64, kH = 48;
  unsigned seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<UChar> page(size_t(kW) * kH * 4);
    for (size_t i = 0; i < page.size(); i += 4) {
      const unsigned kind = next() % 8;
      const UChar a = kind < 6 ? UChar(255) : kind == 6 ? UChar(0) : static_cast<UChar>(next());
      page[i + 3] = a;
      for (int k = 0; k < 3; ++k)
        page[i + k] = kind < 4 ? UChar(255) : a == 255 ? static_cast<UChar>(next()) : static_cast<UChar>(next() % (a + 1u));
    }
    Surface::CoverageMask mask;
    mask.x0 = static_cast<Int32>(trial % 8);
    mask.y0 = 2;
    mask.width = static_cast<UInt32>(trial + 1);
    mask.height = 40;
    mask.covers.resize(size_t(mask.width) * mask.height);
    for (UChar& c : mask.covers) {
      const unsigned r = next() % 8;
      c = r < 2 ? UChar(0) : r < 4 ? UChar(255) : static_cast<UChar>(next());
    }
    const UChar colour[4] = {UChar(next()), UChar(next()), UChar(next()), 255};
    std::vector<UChar> want = page;
    for (UInt32 y = 0; y < mask.height; ++y)
      for (UInt32 x = 0; x < mask.width; ++x)
        PlainBlend(&want[((mask.y0 + y) * size_t(kW) + mask.x0 + x) * 4], colour, mask.covers[size_t(y) * mask.width + x]);
    const DeviceColor color = DeviceColor::RGB(colour[2] / 255.0, colour[1] / 255.0, colour[0] / 255.0);
    std::vector<UChar> placed_page = page;
    Surface surface(page.data(), kW, kH, kW * 4, SurfaceKind::kBGRA);
    surface.FillCoverage(mask, color);
    EXPECT_TRUE(page == want);
    // The same covers cut into masks of 1 to 9 columns side by side, one
    // run of them, painted a page row at a time.
    std::vector<Surface::CoverageMask> parts;
    parts.reserve(mask.width);
    std::vector<Surface::PlacedMask> run;
    for (UInt32 x = 0; x < mask.width;) {
      const UInt32 w = std::min<UInt32>(mask.width - x, 1 + next() % 9);
      Surface::CoverageMask part;
      part.width = w;
      part.height = mask.height;
      for (UInt32 y = 0; y < mask.height; ++y)
        part.covers.insert(part.covers.end(), mask.covers.begin() + long(y * mask.width + x),
                           mask.covers.begin() + long(y * mask.width + x + w));
      parts.push_back(std::move(part));
      run.push_back({&parts.back(), mask.x0 + Int64(x), mask.y0});
      x += w;
    }
    Surface placed_surface(placed_page.data(), kW, kH, kW * 4, SurfaceKind::kBGRA);
    placed_surface.FillCoveragesAt(run.data(), run.size(), color);
    EXPECT_TRUE(placed_page == want);
  }
}

TEST(GlyphCoverageTest, MasksAreBoundedAndEmptyPathsMakeNone) {
  std::vector<UChar> buffer(16 * 16 * 4, 0);
  Surface surface(buffer.data(), 16, 16, 16 * 4, SurfaceKind::kBGRA);
  Surface::CoverageMask mask;
  EXPECT_FALSE(surface.PathCoverage(PathData(), mask));
  PathData huge;
  huge.Rect(0, 0, 5000, 5000);
  EXPECT_FALSE(surface.PathCoverage(huge, mask));
  PathData bad;
  bad.MoveTo(0, 0);
  bad.LineTo(std::nan(""), 3);
  bad.LineTo(4, 4);
  EXPECT_FALSE(surface.PathCoverage(bad, mask));
  // A mask wholly off the surface paints nothing.
  PathData off;
  off.Rect(-40, -40, 10, 10);
  ASSERT_TRUE(surface.PathCoverage(off, mask));
  surface.FillCoverage(mask, DeviceColor::Gray(0));
  for (UChar b : buffer) EXPECT_EQ(b, 0);
}

TEST(GlyphCacheTest, MadeOncePerKeyFailuresRemembered) {
  GlyphCache cache;
  int made = 0;
  auto make_square = [&](Surface::CoverageMask& m) {
    ++made;
    m.x0 = -1;
    m.y0 = -2;
    m.width = 3;
    m.height = 2;
    m.covers.assign(6, 200);
    return true;
  };
  const int glyph_a = 0, glyph_b = 0;
  GlyphCache::Key key;
  key.glyph = &glyph_a;
  key.a = 10;
  key.d = -10;
  const Surface::CoverageMask* first = cache.Find(key, make_square);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 3u);
  EXPECT_EQ(cache.Find(key, make_square), first);
  // Every part of the key tells glyphs apart.
  GlyphCache::Key other = key;
  other.phase_x = 1;
  EXPECT_NE(cache.Find(other, make_square), first);
  other = key;
  other.glyph = &glyph_b;
  cache.Find(other, make_square);
  other = key;
  other.d = -10.5;
  cache.Find(other, make_square);
  EXPECT_EQ(made, 4);
  EXPECT_EQ(cache.Hits(), 1u);
  EXPECT_EQ(cache.Misses(), 4u);

  int failed = 0;
  other.c = 3;
  auto fail = [&](Surface::CoverageMask&) {
    ++failed;
    return false;
  };
  EXPECT_EQ(cache.Find(other, fail), nullptr);
  EXPECT_EQ(cache.Find(other, fail), nullptr);
  EXPECT_EQ(failed, 1);
}

TEST(GlyphCacheTest, MemoryStaysWithinItsBound) {
  GlyphCache cache;
  auto make_big = [](Surface::CoverageMask& m) {
    m.width = 512;
    m.height = 512;
    m.covers.assign(size_t(512) * 512, 1);
    return true;
  };
  std::vector<int> glyphs(200);
  for (int& g : glyphs) {
    GlyphCache::Key key;
    key.glyph = &g;
    ASSERT_NE(cache.Find(key, make_big), nullptr);
    EXPECT_LE(cache.Bytes(), GlyphCache::kMaxBytes);
  }
}

TEST(GlyphCacheTest, MasksPastTheBoundStayValidUntilTrimmed) {
  GlyphCache cache;
  auto make_big = [](Surface::CoverageMask& m) {
    m.width = 1024;
    m.height = 1024;
    m.covers.assign(size_t(1024) * 1024, 7);
    return true;
  };
  // One run's glyphs, more than the bound holds: every mask handed out
  // stays readable while the run lasts.
  std::vector<int> glyphs(24);
  std::vector<const Surface::CoverageMask*> held;
  for (int& g : glyphs) {
    GlyphCache::Key key;
    key.glyph = &g;
    held.push_back(cache.Find(key, make_big));
    ASSERT_NE(held.back(), nullptr);
  }
  for (const Surface::CoverageMask* m : held) {
    ASSERT_EQ(m->covers.size(), size_t(1024) * 1024);
    EXPECT_EQ(m->covers.front(), 7);
  }
  EXPECT_LE(cache.Bytes(), GlyphCache::kMaxBytes);
  // Between runs the cache starts afresh, pins included.
  cache.Trim();
  EXPECT_EQ(cache.Bytes(), 0u);
  GlyphCache::Key first;
  first.glyph = &glyphs[0];
  const UInt64 misses = cache.Misses();
  cache.Find(first, make_big);
  EXPECT_EQ(cache.Misses(), misses + 1);
}

TEST(GlyphCacheTest, PinsLiveUntilTheEntriesGo) {
  auto font = std::make_shared<int>(5);
  std::weak_ptr<int> watch = font;
  {
    GlyphCache cache;
    int made = 0;
    cache.Pin(font.get(), [&] {
      ++made;
      return std::shared_ptr<const void>(font);
    });
    cache.Pin(font.get(), [&] {
      ++made;
      return std::shared_ptr<const void>(font);
    });
    EXPECT_EQ(made, 1);
    font.reset();
    // Trimming a cache within its bound keeps everything.
    cache.Trim();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(GlyphCacheTest, ShelfLendsOneCachePerGamma) {
  Render::GlyphCacheShelf shelf;
  std::unique_ptr<GlyphCache> a = shelf.Borrow(1.0);
  ASSERT_NE(a, nullptr);
  GlyphCache* kept = a.get();
  const int glyph = 0;
  GlyphCache::Key key;
  key.glyph = &glyph;
  a->Find(key, [](Surface::CoverageMask&) { return false; });
  // Lent out: a second borrower gets a cache of its own.
  std::unique_ptr<GlyphCache> b = shelf.Borrow(1.0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b.get(), kept);
  b.reset();
  shelf.Return(std::move(a));
  std::unique_ptr<GlyphCache> again = shelf.Borrow(1.0);
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(again->Misses(), 1u);
  shelf.Return(std::move(again));
  // Masks made for another gamma are not handed out.
  std::unique_ptr<GlyphCache> other = shelf.Borrow(1.8);
  EXPECT_EQ(other->Misses(), 0u);
  EXPECT_EQ(other->Gamma(), 1.8);
  shelf.Return(std::move(other));
  shelf.Clear();
  EXPECT_EQ(shelf.Borrow(1.8)->Misses(), 0u);
}

TEST(GlyphCacheTest, OriginsSplitIntoPixelAndPhase) {
  struct Case {
    double v;
    Int64 pixel;
    int phase;
  };
  const Case cases[] = {{0, 0, 0},      {3.1, 3, 0},     {3.13, 3, 1},  {3.5, 3, 2},   {3.74, 3, 3},
                        {3.9, 4, 0},    {-0.1, 0, 0},    {-0.3, -1, 3}, {-2.5, -3, 2}, {1e6 + 0.25, 1000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    Int64 pixel = -99;
    UInt8 phase = 99;
    Render::SplitGlyphOrigin(c.v, pixel, phase);
    EXPECT_EQ(pixel, c.pixel);
    EXPECT_EQ(phase, c.phase);
  }
}

TEST(GlyphCacheTest, RunCoverageSaturatesAndIsCut) {
  Surface::CoverageMask run;
  run.x0 = 10;
  run.y0 = 20;
  run.width = 4;
  run.height = 3;
  run.covers.assign(12, 0);
  Surface::CoverageMask glyph;
  glyph.x0 = -1;
  glyph.y0 = 0;
  glyph.width = 3;
  glyph.height = 2;
  glyph.covers = {100, 150, 200, 10, 20, 30};
  // At (12, 21): columns 11..13, rows 21..22.
  Render::AddCoverage(glyph, 12, 21, run);
  Render::AddCoverage(glyph, 12, 21, run);
  // Mostly outside: only its first column lands, at column 13.
  Render::AddCoverage(glyph, 14, 19, run);
  EXPECT_EQ(run.covers, std::vector<UChar>({0, 0, 0, 10, 0, 200, 255, 255, 0, 20, 40, 60}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
