#include "PDF/Render/ImageRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <tbb/task_arena.h>

#include "Common/Exception.h"
#include "Common/Platform/Platform.h"
#include "Filters/DCTDecode.h"
#include "Filters/Filter.h"
#include "Filters/JPXDecode.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/DispCache/DispCacheFile.h"
#include "PDF/Image/CachedImage.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/JpxChannels.h"
#include "Common/SliceError.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/ImageSampler.h"
#include "PDF/Render/KeptPixelPool.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

UInt32 Reduced(UInt64 n, int level) { return UInt32((n + (UInt64(1) << level) - 1) >> level); }

UInt64 PlanBytes(const ImageViewPlan& plan, UInt32 pixel_bytes) {
  const UInt64 b = UInt64(1) << plan.level;
  const UInt64 x0 = plan.window.x0 / b * b, y0 = plan.window.y0 / b * b;
  return UInt64(Reduced(plan.window.x1 - x0, plan.level)) * Reduced(plan.window.y1 - y0, plan.level) * pixel_bytes;
}

// The Matte colour in the image's device layout (colour bytes only).
std::vector<Byte> MatteColor(const ImageRowSetup& image, RowLayout layout, SDF::Obj* matte) {
  ImageRowSetup one;
  one.width = 1;
  one.height = 1;
  one.bpc = 8;
  one.cs = image.cs;
  one.comps = image.cs.GetComponentNum();
  if (one.comps < 1 || matte->Size() < one.comps) return {};
  const bool indexed = image.cs.GetType() == ColorSpace::kIndexed;
  std::vector<Byte> packed(size_t(one.comps));
  for (Int32 i = 0; i < one.comps; ++i) {
    SDF::Obj* n = matte->GetAt(i);
    const double v = SDF::Obj::IsNumber(n) ? n->GetNumber() : 0;
    packed[size_t(i)] = Byte(std::lround(indexed ? std::clamp(v, 0.0, 255.0) : std::clamp(v, 0.0, 1.0) * 255));
  }
  ImageRowConverter conv(one, layout);
  std::vector<Byte> out(conv.GetPixelBytes());
  conv.ConvertRow(packed.data(), out.data());
  out.resize(conv.GetColorChannels());
  return out;
}

// Whether `ctm` maps the unit square upright or turned a quarter: the draws
// that DrawExpanded can expand in bands.
bool Rectilinear(const Common::Matrix2D& ctm, bool* upright_out = nullptr) {
  const double size = std::max(std::fabs(ctm.a) + std::fabs(ctm.b), std::fabs(ctm.c) + std::fabs(ctm.d));
  const bool upright = std::fabs(ctm.b) <= 1e-9 * size && std::fabs(ctm.c) <= 1e-9 * size;
  const bool turned = !upright && std::fabs(ctm.a) <= 1e-9 * size && std::fabs(ctm.d) <= 1e-9 * size;
  if (upright_out) *upright_out = upright;
  return upright || turned;
}

// Image rows a device pixel's samples may reach beyond its centre's row
// (the box filter's half extent is held to 32 samples).
constexpr double kSampleReach = 36;

// Draws a large upright or quarter-turned image on the workers in bands of
// device rows, each band through a surface of its own clipped to its rows
// (`draw` paints the image on the surface it is given); false, drawing
// nothing, when the draw is to be made whole. The outline of such a draw
// has whole-pixel edges and each device pixel's sample point comes from
// its own row and column, each band samples through samplers of its own,
// the blend writes only the pixel it samples for and a clip path's
// coverage is read by row: every pixel comes out as in one draw.
// Transparency paints (blend modes, soft masks of the group, knockout) and
// spot inks keep state the bands would share, so those draws stay whole,
// as do draws for which `parallel` is false and draws with one worker.
template <class DrawFn>
bool DrawInBands(Surface& surface, const Common::Matrix2D& ctm, const ImageRenderer::Banding& banding, int threads,
                 bool parallel, DrawFn&& draw) {
  if (!parallel || !Rectilinear(ctm) || surface.GetSpotPlanes()) return false;
  const PaintState* paint = surface.GetPaint();
  if (paint && paint->Active()) return false;
  if (threads == 1 || (threads <= 0 && tbb::this_task_arena::max_concurrency() <= 1)) return false;
  const Rect clip = surface.GetClip();
  double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
    double x = u, y = v;
    ctm.TransformPoint(x, y);
    bx0 = std::min(bx0, x), by0 = std::min(by0, y), bx1 = std::max(bx1, x), by1 = std::max(by1, y);
  }
  bx0 = std::max(bx0, clip.x1), by0 = std::max(by0, clip.y1);
  bx1 = std::min(bx1, clip.x2), by1 = std::min(by1, clip.y2);
  if (!(bx1 > bx0 && by1 > by0) || (bx1 - bx0) * (by1 - by0) <= double(banding.parallel_pixels) || by1 - by0 < 16)
    return false;
  // A clip path's mask is made on first use: made here, once, the bands
  // only read it.
  if (const ClipRegion* region = surface.GetClipRegion()) region->Row(region->Y0());
  const Rect base = surface.GetBaseClip();
  const Int64 top = Int64(std::floor(by0)), bottom = Int64(std::ceil(by1));
  constexpr Int64 kRows = 32;
  const Int64 bands = (bottom - top + kRows - 1) / kRows;
  // Unless the caller names the threads, one per `parallel_pixels` of the
  // draw: a draw just past the threshold wakes a worker or two, not every
  // core. With one, the draw is made whole.
  if (threads <= 0) {
    const double area = (bx1 - bx0) * (by1 - by0);
    threads = ThreadsForParts(0, static_cast<unsigned long long>(std::min(area / double(banding.parallel_pixels),
                                                                          double(bands))));
    if (threads == 1) return false;
  }
  SliceErrors errors;
  // On the kept slice threads, which sleep once the bands are taken: the
  // task pool's workers would spin after each draw, and a page draws many.
  RunParts(threads, bands, [&](long long part_index) {
    const Int64 b = part_index;
    if (errors.Failed()) return;
    try {
      Surface part = surface;
      Rect r = base;
      r.y1 = std::max(base.y1, double(top + b * kRows));
      r.y2 = std::min(base.y2, double(std::min(bottom, top + (b + 1) * kRows)));
      if (r.y2 <= r.y1) return;
      part.SetClip(r);
      draw(part);
    } catch (...) {
      errors.RecordCurrent();
    }
  });
  if (errors.Failed()) KYV_THROW("image bands drawn", errors.Message().c_str());
  return true;
}

// Draws `image` through `draw`, which paints one view of its pixels on a
// surface. Reduced opaque grays, bits of two opaque grays and coverage bits
// are sampled as they are held (large draws on several threads when `parallel` allows). Other
// compactly held images are expanded first: whole, or, when large, drawn
// upright or turned a quarter and without spot inks, in bands across the
// device axis along which their rows advance, each through a clip of its
// own with only the rows its pixels can sample expanded; every device
// pixel samples the same view coordinates as in one draw, so the pixels
// are the same.
template <class DrawFn>
void DrawExpanded(Surface& surface, const ReducedImage& image, UInt32 width, UInt32 height,
                  const Common::Matrix2D& ctm, const ImageRenderer::Banding& banding, int threads, bool parallel,
                  DrawFn&& draw) {
  Surface::ImageView view = MakeView(image, width, height);
  if (image.GetStorage() == ReducedImage::Storage::kPixels) {
    if (!DrawInBands(surface, ctm, banding, threads, parallel, [&](Surface& part) { draw(part, view); }))
      draw(surface, view);
    return;
  }
  bool upright = false;
  const bool rectilinear = Rectilinear(ctm, &upright);
  const bool turned = rectilinear && !upright;
  const UInt32 pb = image.GetPixelBytes();
  Surface::GrayPixels gray;
  const UChar bit_values[2] = {image.GetBitPixel(0)[0], image.GetBitPixel(1)[0]};
  UChar bit_pixels[2] = {0, 0};
  if (image.HasFilledRows()) {
    // Rows past the data exist only expanded.
  } else if (image.GetStorage() == ReducedImage::Storage::kGray && image.GetConverter().HasAlpha() && pb <= 8 &&
             image.GetGrayPixel()[pb - 1] == 255) {
    // Opaque grays are sampled as they are held.
    std::memcpy(gray.pixel, image.GetGrayPixel(), pb);
    gray.pixel_bytes = pb;
    gray.varies = image.GetGrayBytes();
    view.gray = &gray;
    view.pixel_bytes = 1;
  } else if (image.GetStorage() == ReducedImage::Storage::kBits && pb == 1) {
    // Coverage bits are sampled as they are held.
    view.bit_values = bit_values;
  } else if (image.GetStorage() == ReducedImage::Storage::kBits && image.GetConverter().HasAlpha() && pb <= 8) {
    // Two opaque pixels whose differing bytes differ alike (two grays):
    // sampled from the bits through a gray template.
    const Byte* p0 = image.GetBitPixel(0);
    const Byte* p1 = image.GetBitPixel(1);
    int varying = -1;
    bool alike = p0[pb - 1] == 255 && p1[pb - 1] == 255;
    for (UInt32 c = 0; c + 1 < pb && alike; ++c) {
      if (p0[c] == p1[c]) continue;
      if (varying < 0) varying = int(c);
      alike = p0[c] == p0[varying] && p1[c] == p1[varying];
      gray.varies |= 1u << c;
    }
    if (alike) {
      std::memcpy(gray.pixel, p0, pb);
      gray.pixel_bytes = pb;
      bit_pixels[0] = varying < 0 ? 0 : p0[varying];
      bit_pixels[1] = varying < 0 ? 0 : p1[varying];
      view.gray = &gray;
      view.bit_values = bit_pixels;
      view.pixel_bytes = 1;
    }
  }
  if (view.gray || view.bit_values) {
    if (!DrawInBands(surface, ctm, banding, threads, parallel, [&](Surface& part) { draw(part, view); }))
      draw(surface, view);
    return;
  }
  const UInt64 bytes = image.ExpandedBytes();
  const UInt64 stride = UInt64(image.GetWidth()) * pb;
  // Zeros until a band needs its rows: fresh pages from the system when
  // large, so that untouched rows take no memory.
  struct Free {
    void operator()(Byte* p) const { std::free(p); }
  };
  std::unique_ptr<Byte, Free> pixels(static_cast<Byte*>(std::calloc(size_t(std::max<UInt64>(bytes, 1)), 1)));
  if (!pixels) throw std::bad_alloc();
  view.pixels = pixels.get();
  view.stride = stride;
  view.pixel_bytes = pb;
  // Device units per unit of the square's v, and where v = 0 lies.
  const double scale = upright ? ctm.d : ctm.c;
  const double offset = upright ? ctm.v : ctm.h;
  const Rect clip = surface.GetClip();
  const double t0 = std::min(offset, offset + scale), t1 = std::max(offset, offset + scale);
  const double lo = std::max(t0, upright ? clip.y1 : clip.x1), hi = std::min(t1, upright ? clip.y2 : clip.x2);
  const double dv = view.v1 - view.v0;
  if (bytes <= banding.min_bytes || surface.GetSpotPlanes() || !(upright || turned) || !std::isfinite(scale) ||
      std::fabs(scale) < 1 || !(hi - lo >= 2) || !(dv > 0)) {
    image.ExpandRows(0, image.GetHeight(), pixels.get(), stride);
    if (!DrawInBands(surface, ctm, banding, threads, parallel, [&](Surface& part) { draw(part, view); }))
      draw(surface, view);
    return;
  }
  const double rows_per_v = view.height / dv;
  const double band = std::max(1.0, std::floor(banding.rows / (rows_per_v / std::fabs(scale))));
  auto row_at = [&](double t) { return (view.v1 - std::clamp((t - offset) / scale, 0.0, 1.0)) * rows_per_v; };
  const Rect base = surface.GetBaseClip();
  struct Restore {
    Surface& surface;
    Rect base;
    ~Restore() { surface.SetClip(base); }
  } restore{surface, base};
  UInt32 held0 = 0, held1 = 0;
  auto release = [&](UInt32 from, UInt32 to) {
    if (from < to) Common::Platform::ReleasePages(pixels.get() + from * stride, size_t((to - from) * stride));
  };
  auto expand = [&](UInt32 from, UInt32 to) {
    if (from < to) image.ExpandRows(from, to - from, pixels.get() + from * stride, stride);
  };
  const double end = std::ceil(hi);
  for (double d0 = std::floor(lo); d0 < end; d0 += band) {
    const double d1 = std::min(d0 + band, end);
    const double ya = row_at(d0), yb = row_at(d1);
    const double h = view.height;
    const UInt32 r0 = UInt32(std::clamp(std::floor(std::min(ya, yb)) - kSampleReach, 0.0, h));
    const UInt32 r1 = UInt32(std::clamp(std::ceil(std::max(ya, yb)) + kSampleReach, 0.0, h));
    if (held1 <= r0 || r1 <= held0) {
      release(held0, held1);
      expand(r0, r1);
    } else {
      release(held0, r0);
      release(r1, held1);
      expand(r0, held0);
      expand(held1, r1);
    }
    held0 = r0;
    held1 = r1;
    Rect part = base;
    if (upright) {
      part.y1 = std::max(base.y1, d0);
      part.y2 = std::min(base.y2, d1);
    } else {
      part.x1 = std::max(base.x1, d0);
      part.x2 = std::min(base.x2, d1);
    }
    if (part.y2 <= part.y1 || part.x2 <= part.x1) continue;
    surface.SetClip(part);
    draw(surface, view);
  }
}

// Cache roles of images kept with their Matte taken out (added to the
// layout), and of the soft masks that took it out.
constexpr int kMatteRole = 16;
constexpr int kMatteMaskRole = -3;

bool IsOneBitGray(const ImageRowSetup& s) {
  return !s.is_mask && s.bpc == 1 && !s.cs.IsNull() && s.cs.GetType() == ColorSpace::kDeviceGray;
}

// Whether the image's levels are block means of its samples (JPEG and
// JPEG 2000 data are reduced by their decoders, which filter otherwise):
// a draw that maps each block of its level onto one whole device pixel then
// takes each block as it stands. `source` is the open decoder (null: not
// opened yet).
bool HasBoxLevels(const Filters::Filter* source, SDF::Obj* stream) {
  if (dynamic_cast<const Filters::DCTDecode*>(source) || dynamic_cast<const Filters::JPXDecode*>(source))
    return false;
  if (!stream) return source != nullptr;
  try {
    const CompressionKind kind = Image(stream).GetCompressionKind();
    return kind != kCompressionDCT && kind != kCompressionJPX;
  } catch (const Common::Exception&) {
    return false;
  }
}

// A draw of one block a pixel has box footprints that each cover one block,
// give or take 2e-4 of a device pixel: the block under each pixel centre
// gives the box filter's bytes without summing. A neighbour weighted 2e-4
// moves a value by under 0.06 of a level, so no byte (corners on whole
// pixels weigh it nothing); only a colour whose alpha is near 0 beside an
// opaque one can move, and such a pixel hardly paints.
ImageFilter BlockFilter(ImageFilter filter, const ImageViewPlan& plan) {
  return plan.block_per_pixel && filter == ImageFilter::kArea ? ImageFilter::kNearest : filter;
}

}  // namespace

Surface::ImageView MakeView(const ReducedImage& image, UInt32 width, UInt32 height) {
  Surface::ImageView view;
  view.pixels = image.GetPixels();
  view.width = image.GetWidth();
  view.height = image.GetHeight();
  view.stride = image.GetStride();
  view.pixel_bytes = image.GetPixelBytes();
  // Pixels centred off their blocks' centres are drawn where their values
  // stand.
  const ImageWindow& w = image.GetWindow();
  const double off = image.GetSampleOffset();
  view.u0 = (w.x0 - off) / width;
  view.u1 = (w.x1 - off) / width;
  view.v0 = 1 - (w.y1 - off) / height;
  view.v1 = 1 - (w.y0 - off) / height;
  return view;
}

namespace {

// An image is named in a cache by its document entry, which outlives the
// loading and unloading of the stream's value.
const SDF::Obj* StableKey(const SDF::Obj* stream) {
  if (stream && !stream->IsIndirect() && stream->GetIndirect()) return stream->GetIndirect();
  return stream;
}

}  // namespace

namespace {

// The draw in progress on this thread that is the first of its image, in
// the cache that found nothing for it; a draw starts with a lookup.
struct FirstDraw {
  const void* cache = nullptr;
  DecodedImageCache::Key key;
  // The first draw of the image at this level, after draws at others (the
  // resolution changed): it keeps nothing even with pixels kept at once.
  bool new_level = false;
};
thread_local FirstDraw t_first_draw;

}  // namespace

DecodedImageCache::DecodedImageCache(UInt64 budget) : m_budget(budget) { m_pool = KeptPixelPool::Process(); }

DecodedImageCache::~DecodedImageCache() {
  if (t_first_draw.cache == this) t_first_draw.cache = nullptr;
  // The blocks go back before the cache stops using the pool, so that the
  // last user's go with their pages.
  m_entries.clear();
  if (m_pool_user) m_pool->RemoveUser();
}

bool DecodedImageCache::NoteMiss(const Key& key) {
  // An image about to be drawn again is kept at once.
  if (DrawnAgainScope::IsOpen()) return false;
  // A level of an image drawn before at other levels (thumbnails, then the
  // pages themselves) is decoded as drawn, as without a cache, and kept
  // from its second draw: a resolution is seldom drawn just once again.
  {
    const int bit = std::clamp(key.level, 0, 30) + (key.decimate ? 32 : 0);
    if (m_levels_drawn.size() >= 4096) m_levels_drawn.clear();
    UInt64& levels = m_levels_drawn[{key.stream, key.role}];
    const UInt64 mask = UInt64(1) << bit;
    const bool new_level = levels != 0 && !(levels & mask);
    levels |= mask;
    if (new_level) {
      t_first_draw.cache = this;
      t_first_draw.key = key;
      t_first_draw.new_level = true;
      return true;
    }
  }
  // Without a file, kept pixels stay on the heap at no cost.
  if (!m_keep_from_second_draw || (!m_open_file && !mp_file)) return false;
  if (m_drawn.size() >= 4096) m_drawn.clear();
  UInt8& misses = m_drawn[{key.stream, key.role}];
  if (misses < 2) ++misses;
  if (misses > 1) return false;
  t_first_draw.cache = this;
  t_first_draw.key = key;
  t_first_draw.new_level = false;
  return true;
}

bool DecodedImageCache::MissedOnce(const Key& key) const {
  const auto it = m_drawn.find({key.stream, key.role});
  return it != m_drawn.end() && it->second == 1;
}

bool DecodedImageCache::IsFirstDraw(const Key* key) const {
  return t_first_draw.cache == this && (!key || t_first_draw.key == *key);
}

std::shared_ptr<const ReducedImage> DecodedImageCache::Find(const Key& key, UInt64 max_bytes) {
  std::shared_ptr<const ReducedImage> whole;
  bool own_level = false;
  if (t_first_draw.cache == this) t_first_draw.cache = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (!(m_entries[i].key == key)) continue;
      if (!Map(m_entries[i])) {
        Forget(m_entries[i]);
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
        return nullptr;
      }
      ++m_hits;
      return m_entries[i].image;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
      Entry& entry = m_entries[i];
      if (!entry.whole || entry.key.stream != key.stream || entry.key.role != key.role) continue;
      // A decoder's own level serves only windows of that level.
      if (entry.own_level && (entry.key.level != key.level || entry.key.decimate != key.decimate)) continue;
      if (Map(entry)) {
        whole = entry.image;
        own_level = entry.own_level;
      } else {
        Forget(entry);
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
      }
      break;
    }
    if (!whole) {
      NoteMiss(key);
      return nullptr;
    }
  }
  // Made outside the lock: other draws go on meanwhile.
  std::shared_ptr<ReducedImage> level;
  try {
    const auto allocate = [this](UInt64 n) { return Allocate(n); };
    level = own_level ? CachedImage::CropLevel(*whole, key.window, max_bytes, allocate)
              : CachedImage::ReduceLevel(*whole, key.level, key.window, key.decimate, max_bytes, allocate);
  } catch (...) {
    whole.reset();
    std::lock_guard<std::mutex> hold(m_mutex);
    for (Entry& entry : m_entries) Unmap(entry);
    throw;
  }
  whole.reset();
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_hits;
  ++m_levels_made;
  Insert(key, level, false);
  return level;
}

std::shared_ptr<const ReducedImage> DecodedImageCache::DecodeWhole(const ImageRowSetup& setup, RowLayout layout,
                                                                   std::unique_ptr<Filters::Filter>& source,
                                                                   const Key& key, const ReducedImage::Options& options) {
  if (!source || setup.width <= 0 || setup.height <= 0 || !CachedImage::HasLevelsFromFullSize(setup)) return nullptr;
  // Each level is decoded whole by the draw's own routine, in the draw's
  // bytes: a single pass decodes and holds no more than it draws. Decoders
  // that scale (JPEG, JPEG 2000) make levels a full-size decode cannot
  // reproduce; an image of another decoder that was already decoded at
  // kLevelsApart other levels is decoded once at full size, and every
  // later level is reduced from that.
  const bool scales =
      dynamic_cast<Filters::DCTDecode*>(source.get()) || dynamic_cast<Filters::JPXDecode*>(source.get());
  const int asked = std::clamp(key.level, 0, 30);
  const std::pair<const SDF::Obj*, int> stream_key{key.stream, key.role};
  bool wanted_whole = false;
  if (!scales && asked > 0) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const UInt64 bit = UInt64(1) << (asked + (key.decimate ? 32 : 0));
    auto it = m_levels_asked.find(stream_key);
    const UInt64 seen = it == m_levels_asked.end() ? 0 : it->second;
    wanted_whole = !(seen & bit) && std::popcount(seen) >= kLevelsApart;
  }
  const bool full = !scales && (asked == 0 || wanted_whole);
  const int level = full ? 0 : asked;
  const bool decimate = !full && key.decimate;
  auto whole = std::make_shared<ReducedImage>(setup, layout);
  const ImageWindow all{0, 0, UInt32(setup.width), UInt32(setup.height)};
  // Held whole only while it takes a fair share of the budget.
  const UInt64 whole_bytes = whole->WindowBytes(level, all);
  if (whole_bytes > m_budget / 4) return nullptr;
  if (!wanted_whole && whole->WindowBytes(level, key.window) < whole_bytes / 2) {
    // A small part of a level is decoded as drawn the first time: the
    // whole level is decoded when a second window of it is needed.
    std::lock_guard<std::mutex> hold(m_mutex);
    const Key seen{key.stream, key.role, level, all, decimate};
    if (std::find(m_partly_drawn.begin(), m_partly_drawn.end(), seen) == m_partly_drawn.end()) {
      if (m_partly_drawn.size() >= 1024) m_partly_drawn.clear();
      m_partly_drawn.push_back(seen);
      return nullptr;
    }
  }
  // An image's first draw decodes what it shows, as drawn without a cache.
  if (IsFirstDraw(&key)) return nullptr;
  ReducedImage::Options whole_options = options;
  whole_options.decimate = decimate;
  whole_options.compact_bilevel = false;
  whole_options.allocate = [this](UInt64 n) { return Allocate(n); };
  const bool ok = whole->Decode(std::move(source), level, all, whole_options);
  source.reset();
  // Damaged data, or rows past the window that fail: decoded as drawn.
  if (!ok || !(full ? CachedImage::IsWholeDecode(*whole) : CachedImage::IsWholeLevel(*whole))) return nullptr;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    ++m_whole_decodes;
    if (!scales && !full) {
      if (m_levels_asked.size() >= 4096) m_levels_asked.clear();
      m_levels_asked[stream_key] |= UInt64(1) << (level + (decimate ? 32 : 0));
    }
    Insert(Key{key.stream, key.role, level, all, decimate}, std::move(whole), true, !full);
  }
  return Find(key, options.max_bytes);
}

void DecodedImageCache::SetFile(std::function<ImageCacheFile*()> open) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_open_file = std::move(open);
  mp_file = nullptr;
  m_file_failed = false;
}

void DecodedImageCache::SetKeepFromSecondDraw(bool on) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_keep_from_second_draw = on;
}

void DecodedImageCache::SetPool(std::shared_ptr<KeptPixelPool> pool) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_pool_user) m_pool->RemoveUser();
  m_pool_user = false;
  m_pool = std::move(pool);
}

std::shared_ptr<KeptPixelPool> DecodedImageCache::GetPool() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_pool;
}

void DecodedImageCache::SetHeapShare(UInt64 bytes) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_heap_share = bytes;
  // A smaller share holds no more than it says from now on.
  if (m_keep_from_second_draw) MakeHeapRoom(0);
}

void DecodedImageCache::SetShareHeldElsewhere(std::function<UInt64()> held) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_held_elsewhere = std::move(held);
}

UInt64 DecodedImageCache::HeapBytes() const {
  return m_heap_bytes.load();
}

UInt64 DecodedImageCache::FileBytesPlaced() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_file_bytes;
}

void DecodedImageCache::Forget(const Entry& entry) {
  m_bytes -= entry.bytes;
  m_heap_bytes -= entry.heap;
}

bool DecodedImageCache::MakeHeapRoom(UInt64 more) {
  const UInt64 elsewhere = m_held_elsewhere ? m_held_elsewhere() : 0;
  const UInt64 share = m_heap_share - std::min(m_heap_share, elsewhere);
  // Pixels larger than the share go to the file without moving the others.
  if (more > share) return false;
  for (Entry& entry : m_entries) {
    if (m_heap_bytes + more <= share) break;
    // Pixels a draw reads now stay where they are.
    if (!entry.heap || entry.image.use_count() != 1) continue;
    std::shared_ptr<Region> region = MoveToFile(*entry.image);
    if (!region) continue;
    m_heap_bytes -= entry.heap;
    entry.heap = 0;
    entry.region = std::move(region);
    Unmap(entry);
  }
  return m_heap_bytes + more <= share;
}

void DecodedImageCache::DropFile() {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Pixels not mapped now cannot be read once the file is gone.
  for (size_t i = m_entries.size(); i-- > 0;) {
    if (CachedImage::HasPixels(*m_entries[i].image)) continue;
    Forget(m_entries[i]);
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
  }
  m_open_file = nullptr;
  mp_file = nullptr;
  m_file_failed = true;
}

void DecodedImageCache::UnmapIdle() {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (Entry& entry : m_entries) Unmap(entry);
}

UInt64 DecodedImageCache::DescriptionKey(const SDF::Obj* key_object, bool is_image, bool overprint) {
  return UInt64(reinterpret_cast<std::uintptr_t>(key_object)) + (overprint ? 1 : 0) + (is_image ? 0 : 2);
}

DecodedImageCache::ImageFacts DecodedImageCache::Describe(SDF::Obj* image, bool is_image, UInt32 output_channels,
                                                          bool overprint) {
  SDF::Obj* key_object = image;
  if (!is_image && image) {
    const Image of(image);
    key_object = of.GetSoftMask();
    if (!key_object && SDF::Obj::IsStream(of.GetMask())) key_object = of.GetMask();
  }
  const UInt64 key = key_object ? DescriptionKey(StableKey(key_object), is_image, overprint) : 0;
  bool one_off = key == 0;
  if (!one_off) {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto it = m_facts.find(key);
    if (it != m_facts.end()) {
      if (it->second.output_channels == output_channels) return it->second;
      one_off = true;
    }
  }
  // Described outside the lock: it reads the document.
  const CachedImage described(Image(image), output_channels, is_image, overprint);
  ImageFacts facts;
  facts.flags = described.GetFlags();
  facts.family = described.GetFamily();
  facts.channels = described.GetChannelCount();
  facts.output_channels = described.GetOutputChannels();
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_descriptions;
  if (!one_off) m_facts.emplace(key, facts);
  return facts;
}

UInt64 DecodedImageCache::Descriptions() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_descriptions;
}

UInt64 DecodedImageCache::Hits() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_hits;
}

UInt64 DecodedImageCache::WholeDecodes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_whole_decodes;
}

UInt64 DecodedImageCache::LevelsMade() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_levels_made;
}

UInt64 DecodedImageCache::GetBytes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_bytes;
}

void DecodedImageCache::Put(const Key& key, std::shared_ptr<ReducedImage> image) {
  if (!image) return;
  const bool new_level = IsFirstDraw(&key) && t_first_draw.new_level;
  if (IsFirstDraw(&key)) t_first_draw.cache = nullptr;
  if (new_level) return;
  std::lock_guard<std::mutex> hold(m_mutex);
  if (MissedOnce(key)) return;
  Insert(key, std::move(image), false);
}

// A region of the image file: given back (to be reused) when its entry and
// every mapping of it are gone.
struct DecodedImageCache::Region {
  UInt64 id = 0;
  UInt64 size = 0;
  std::weak_ptr<Released> released;
  ~Region() {
    if (std::shared_ptr<Released> to = released.lock()) {
      std::lock_guard<std::mutex> hold(to->mutex);
      to->buffers.push_back(id);
    }
  }
};

namespace {

// What pixels read from the image file hold: their mapping and region.
struct FileHold {
  std::shared_ptr<CacheStorageView> view;
  std::shared_ptr<void> region;
};

}  // namespace

void DecodedImageCache::Insert(const Key& key, std::shared_ptr<ReducedImage> image, bool whole, bool own_level) {
  const UInt64 bytes = CachedImage::HeldBytes(*image) + sizeof(ReducedImage);
  if (bytes > m_budget) return;
  // Another renderer decoded the same image meanwhile.
  for (const Entry& entry : m_entries)
    if (entry.key == key) return;
  while (!m_entries.empty() && m_bytes + bytes > m_budget) {
    Forget(m_entries.front());
    m_entries.erase(m_entries.begin());
  }
  // Decoded straight into the file, or moved there now.
  std::shared_ptr<Region> region;
  auto placed = m_allocated.find(image->GetPixels());
  if (placed != m_allocated.end()) {
    region = placed->second.lock();
    m_allocated.erase(placed);
  }
  // Kept from a second draw: on the heap while the share has room, so that
  // a page drawn just twice writes no file.
  UInt64 heap = 0;
  if (!region) {
    const UInt64 held = CachedImage::HeldBytes(*image);
    if (m_keep_from_second_draw && held >= kMinFileBuffer && MakeHeapRoom(held))
      heap = held;
    else
      region = MoveToFile(*image);
  }
  m_entries.push_back(Entry{key, std::move(image), bytes, whole, std::move(region), own_level, heap});
  m_bytes += bytes;
  m_heap_bytes += heap;
  for (Entry& entry : m_entries) Unmap(entry);
}

void DecodedImageCache::Unmap(Entry& entry) {
  if (!entry.region || entry.image.use_count() != 1 || !CachedImage::HasPixels(*entry.image)) return;
  CachedImage::SetPixels(*entry.image, nullptr, nullptr);
}

bool DecodedImageCache::Map(Entry& entry) {
  if (CachedImage::HasPixels(*entry.image)) return true;
  if (!mp_file || !entry.region) return false;
  try {
    const UInt64 id = entry.region->id;
    Byte* buffer = mp_file->GetMipMapBuffer(id, entry.region->size, false, id);
    auto hold = std::make_shared<FileHold>();
    hold->view = mp_file->GetReaderView(id);
    hold->region = entry.region;
    mp_file->RemoveReader(id);
    if (!buffer || !hold->view) return false;
    CachedImage::SetPixels(*entry.image, buffer, std::move(hold));
    return true;
  } catch (const CacheException&) {
    return false;
  }
}

std::shared_ptr<DecodedImageCache::Region> DecodedImageCache::NewRegion(UInt64 size, Byte*& buffer,
                                                                     std::shared_ptr<void>& keep) {
  // Small buffers stay on the heap: a mapping of their own would cost more
  // than the memory it spares.
  if (size < kMinFileBuffer || m_file_failed) return nullptr;
  if (!mp_file && m_open_file) mp_file = m_open_file();
  if (!mp_file) {
    m_file_failed = true;
    return nullptr;
  }
  {
    std::vector<UInt64> gone;
    {
      std::lock_guard<std::mutex> hold(m_released->mutex);
      gone.swap(m_released->buffers);
    }
    for (UInt64 id : gone) mp_file->ReleaseBuffer(id);
  }
  // Each buffer is read through a mapping of its own, which its pixels
  // keep; the file lets go of it at once.
  auto region = std::make_shared<Region>();
  region->id = ++m_next_buffer;
  region->size = size;
  region->released = m_released;
  try {
    buffer = mp_file->GetMipMapBuffer(region->id, size, true, region->id);
    auto hold = std::make_shared<FileHold>();
    hold->view = mp_file->GetReaderView(region->id);
    hold->region = region;
    mp_file->RemoveReader(region->id);
    if (buffer && hold->view) {
      keep = std::move(hold);
      m_file_bytes += size;
      return region;
    }
  } catch (const CacheException&) {
    // No room in the file: the pixels stay on the heap.
    mp_file->RemoveReader(region->id);
  }
  region->released.reset();
  mp_file->ReleaseBuffer(region->id);
  return nullptr;
}

std::shared_ptr<DecodedImageCache::Region> DecodedImageCache::MoveToFile(ReducedImage& image) {
  Byte* buffer = nullptr;
  std::shared_ptr<void> keep;
  std::shared_ptr<Region> region = NewRegion(CachedImage::HeldBytes(image), buffer, keep);
  if (region) CachedImage::MovePixels(image, buffer, std::move(keep));
  return region;
}

std::shared_ptr<Byte[]> DecodedImageCache::Allocate(UInt64 size) {
  // The first draw of an image keeps nothing large: its pixels stay on
  // the heap and go with the draw.
  if (size >= kMinFileBuffer && IsFirstDraw(nullptr)) return nullptr;
  std::lock_guard<std::mutex> hold(m_mutex);
  // Pixels kept from a second draw start on the heap, older ones making
  // room in the share (Insert decides where they stay). Small ones go to
  // the file as before: Insert would move them there, and making room for
  // them would move others for nothing.
  // Those on the heap take pages a document drawn before left in the pool.
  if (m_keep_from_second_draw && size >= kMinFileBuffer && MakeHeapRoom(size)) {
    if (!m_pool) return nullptr;
    if (!m_pool_user) m_pool->AddUser();
    m_pool_user = true;
    return m_pool->Take(size);
  }
  Byte* buffer = nullptr;
  std::shared_ptr<void> keep;
  std::shared_ptr<Region> region = NewRegion(size, buffer, keep);
  if (!region) return nullptr;
  // Pixels of decodes that were never kept.
  if (m_allocated.size() > 64) {
    for (auto it = m_allocated.begin(); it != m_allocated.end();)
      it = it->second.expired() ? m_allocated.erase(it) : std::next(it);
  }
  m_allocated[buffer] = region;
  return std::shared_ptr<Byte[]>(std::move(keep), buffer);
}

namespace {

// Whether `samples` of a level cover `device` pixels well enough to be
// area-averaged onto them: 1.25 samples a pixel or more, or as many
// samples as pixels (half a sample more, or a thousandth fewer, for sizes
// that are not whole). Just over one sample a pixel, the footprints drift
// across the samples, so that a thin line falls in one pixel here and
// smeared over two there and fades; at exactly one, or from 1.25 on, every
// line softens alike and little.
bool CoversDevice(UInt32 samples, double device) {
  constexpr double kMinSamplesPerPixel = 1.25;
  const double n = samples;
  return n >= kMinSamplesPerPixel * device || (n >= device * (1 - 1e-3) && n <= device + 0.5);
}

}  // namespace

bool BlocksOntoPixels(UInt32 width, UInt32 height, const Common::Matrix2D& ctm, int level) {
  if (level < 1 || level > 16) return false;
  const UInt32 block = UInt32(1) << level;
  if (width < block || height < block || (width | height) & (block - 1)) return false;
  bool upright = false;
  if (!Rectilinear(ctm, &upright)) return false;
  // Corners off whole pixels by at most this (page sizes in points that are
  // not whole pixels leave 1e-5) move each footprint edge by 1e-4 of a
  // pixel and a box mean by at most 255 × 2e-4, about 0.05 of a level:
  // only a mean within that of a half level can round otherwise.
  constexpr double kOff = 1e-4;
  auto whole = [](double v) { return std::isfinite(v) && std::fabs(v - std::nearbyint(v)) <= kOff; };
  if (!whole(ctm.h) || !whole(ctm.v)) return false;
  // Device pixels along the image's rows and down its columns.
  const double across = upright ? ctm.a : ctm.b, down = upright ? ctm.d : ctm.c;
  if (!whole(across) || !whole(down)) return false;
  return std::nearbyint(std::fabs(across)) * block == double(width) &&
         std::nearbyint(std::fabs(down)) * block == double(height);
}

ImageViewPlan PlanImageView(UInt32 width, UInt32 height, const Common::Matrix2D& ctm, UInt32 surface_w,
                            UInt32 surface_h, bool smoothing, UInt32 pixel_bytes, UInt64 budget, bool box_levels) {
  ImageViewPlan plan;
  if (width == 0 || height == 0) {
    plan.empty = true;
    return plan;
  }
  // The reduced level that still covers the device size.
  const double dev_w = std::hypot(ctm.a, ctm.b), dev_h = std::hypot(ctm.c, ctm.d);
  if (smoothing) {
    // Shrunk images are area-averaged from the smallest level that still
    // covers the device size (CoversDevice): shrunk 2.5 to 5 times, or
    // exactly 2 times, the halved image; 5 to 10, or exactly 4 times, the
    // quartered one. A device pixel's footprint then spans 1 to 2.5 blocks;
    // where it cuts a block, the block counts at its mean, which softens an
    // edge against the whole image's box filter. Blending in the next level
    // would soften it more, so none is.
    // A side already down to one sample loses nothing by a further level
    // (an image one sample wide and a billion high).
    while (plan.level < 30) {
      const UInt32 w0 = Reduced(width, plan.level), h0 = Reduced(height, plan.level);
      const UInt32 nw = Reduced(width, plan.level + 1), nh = Reduced(height, plan.level + 1);
      if ((!CoversDevice(nw, dev_w) && nw < w0) || (!CoversDevice(nh, dev_h) && nh < h0)) break;
      if (nw == w0 && nh == h0) break;
      ++plan.level;
    }
    // Each block of the level exactly onto one device pixel: the level's
    // blocks are the whole image's box filter, and are drawn as they stand.
    plan.block_per_pixel = box_levels && BlocksOntoPixels(width, height, ctm, plan.level);
  } else {
    plan.decimate = true;
  }
  // The samples under the surface: its corners mapped back into the image,
  // with a margin for the filters' reach.
  plan.window = {0, 0, width, height};
  const double det = ctm.Determinant();
  if (std::isfinite(det) && std::fabs(det) > 1e-12) {
    const Common::Matrix2D inv = ctm.Inverse();
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    const double cx[4] = {0, double(surface_w), double(surface_w), 0};
    const double cy[4] = {0, 0, double(surface_h), double(surface_h)};
    bool finite = true;
    for (int i = 0; i < 4; ++i) {
      double u = cx[i], v = cy[i];
      inv.TransformPoint(u, v);
      const double x = u * width, y = (1 - v) * height;
      finite = finite && std::isfinite(x) && std::isfinite(y);
      lo_x = std::min(lo_x, x);
      hi_x = std::max(hi_x, x);
      lo_y = std::min(lo_y, y);
      hi_y = std::max(hi_y, y);
    }
    if (finite) {
      const double ex = (std::fabs(inv.a) + std::fabs(inv.c)) * width;
      const double ey = (std::fabs(inv.b) + std::fabs(inv.d)) * height;
      const double margin = std::max(ex, ey) + double(UInt64(4) << plan.level);
      lo_x = std::max(0.0, lo_x - margin);
      lo_y = std::max(0.0, lo_y - margin);
      hi_x = std::min(double(width), hi_x + margin);
      hi_y = std::min(double(height), hi_y + margin);
      if (hi_x <= lo_x || hi_y <= lo_y) {
        plan.empty = true;
        return plan;
      }
      plan.window = {UInt32(std::floor(lo_x)), UInt32(std::floor(lo_y)), UInt32(std::ceil(hi_x)),
                     UInt32(std::ceil(hi_y))};
    }
  }
  // Without smoothing, an image far larger than its device size is taken in
  // blocks once its window passes a working size: nearest sampling picks
  // one sample of many there all the same.
  constexpr UInt64 kWorkingBytes = UInt64(16) << 20;
  while (!smoothing && plan.level < 30 && PlanBytes(plan, pixel_bytes) > std::min(budget, kWorkingBytes)) {
    const UInt32 w0 = Reduced(width, plan.level), h0 = Reduced(height, plan.level);
    const UInt32 nw = Reduced(width, plan.level + 1), nh = Reduced(height, plan.level + 1);
    if ((nw < 4 * dev_w && nw < w0) || (nh < 4 * dev_h && nh < h0) || (nw == w0 && nh == h0)) break;
    ++plan.level;
  }
  // Too large at this level (a huge image magnified): reduce further
  // rather than fail.
  while (plan.level < 30 && PlanBytes(plan, pixel_bytes) > budget) ++plan.level;
  return plan;
}

void ImageRenderer::Draw(ImageDrawRequest& request) {
  const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
  const RowLayout layout = cmyk ? RowLayout::kCMYKA : RowLayout::kBGRA;
  ImageRowSetup& setup = request.setup;
  if (setup.width <= 0 || setup.height <= 0) return;
  const UInt32 width = UInt32(setup.width), height = UInt32(setup.height);
  const Common::Matrix2D& ctm = request.ctm;
  if (setup.is_mask) {
    DrawStencil(request);
    return;
  }
  try {
    // A JPEG 2000 image with an alpha channel: the colour channels are the
    // image, the alpha channel its soft mask when SMaskInData asks for it.
    const Int32 jpx_total = setup.is_mask ? 0 : JpxChannelsWithAlpha(request.image_stream, setup.comps);
    Int32 smask_in_data = 0;
    if (jpx_total) {
      request.source = JpxChannels(request.image_stream, jpx_total, 0, jpx_total - 1);
      setup.bpc = 8;
      smask_in_data = Image(request.image_stream).GetSMaskInData();
      request.open_on_demand = false;
    }
    const bool open_on_demand = request.open_on_demand && request.image_stream;
    if (!request.source && !open_on_demand) return;
    // The colour layouts carry an alpha byte after their channels.
    const UInt32 pixel_bytes = cmyk ? 5 : 4;
    // A Matte rewrites the decoded pixels, and JPEG 2000 alpha images are
    // decoded apart: those are decoded for each draw.
    const bool matte_free = [&] {
      if (!request.soft_mask) return true;
      try {
        return !SDF::Obj::IsArray(Image(request.soft_mask).GetMatte());
      } catch (const Common::Exception&) {
        return false;
      }
    }();
    // A soft mask with a Matte takes the image's level: both must then be
    // reduced by block means.
    const bool box_levels = !jpx_total && HasBoxLevels(request.source.get(), request.image_stream) && [&] {
      if (matte_free) return true;
      try {
        return HasBoxLevels(nullptr, request.soft_mask);
      } catch (const Common::Exception&) {
        return false;
      }
    }();
    const ImageViewPlan plan = PlanImageView(width, height, ctm, m_surface.Width(), m_surface.Height(), m_smooth,
                                             pixel_bytes, kMaxImageDataBytes, box_levels);
    if (plan.empty) return;
    const bool cacheable = m_cache && request.image_stream && request.keep_decoded && !jpx_total && matte_free;
    // An image whose soft mask has a Matte is kept as drawn, the Matte taken
    // out, under a role of its own; its mask under one of its own too.
    const bool matte_cacheable =
        m_cache && request.image_stream && request.keep_decoded && !jpx_total && !matte_free;
    // The cache describes each image once; the draw reads its facts there.
    bool interpolate = request.interpolate;
    if (cacheable) {
      try {
        const auto facts = m_cache->Describe(request.image_stream, true, cmyk ? 4 : 3,
                                             m_surface.GetSpotPlanes() != nullptr);
        interpolate = (facts.flags & CachedImage::kInterpolate) != 0;
      } catch (const Common::Exception&) {
        // The decode reports what is wrong with the image.
      }
    }
    ReducedImage::Options options;
    options.threads = m_threads;
    options.decimate = plan.decimate;
    options.max_bytes = kMaxImageDataBytes;
    options.compact_bilevel = matte_free;
    // A gray shrunk onto the page is held a byte a pixel: its box filter
    // then weighs one channel instead of four.
    {
      ImageFilterRequest shrink;
      shrink.scale = ImageScale(ctm, width, height);
      shrink.smoothing = m_smooth;
      shrink.interpolate = interpolate;
      shrink.one_bit = IsOneBitGray(setup);
      options.compact_gray = matte_free && plan.level == 0 && !plan.decimate &&
                             BlockFilter(ChooseImageFilter(shrink), plan) == ImageFilter::kArea;
    }
    if (cacheable) options.allocate = m_cache->FileAllocator();
    const DecodedImageCache::Key key{StableKey(request.image_stream), int(layout) + (matte_free ? 0 : kMatteRole),
                                     plan.level, plan.window, plan.decimate};
    std::shared_ptr<const ReducedImage> held =
        cacheable || matte_cacheable ? m_cache->Find(key, options.max_bytes) : nullptr;
    std::shared_ptr<ReducedImage> decoded;
    if (!held) {
      if (!request.source && open_on_demand) request.source = Image(request.image_stream).GetImageData();
      // Decoded whole at its level and kept, every window of it served.
      if (cacheable) {
        held = m_cache->DecodeWhole(setup, layout, request.source, key, options);
        if (!held && !request.source) request.source = Image(request.image_stream).GetImageData();
      }
    }
    if (!held) {
      if (!request.source) return;
      decoded = std::make_shared<ReducedImage>(setup, layout);
      if (decoded->GetPixelBytes() != pixel_bytes) KYV_THROW("pixel bytes", "Bad image layout");
      if (!decoded->Decode(std::move(request.source), plan.level, plan.window, options)) {
        m_report("Image not drawn: " + decoded->GetError());
        return;
      }
      if (cacheable && decoded->GetError().empty()) m_cache->Put(key, decoded);
      held = decoded;
    }
    const ReducedImage& image = *held;
    Surface::ImageDrawParams params;
    ImageFilterRequest how;
    how.scale = ImageScale(ctm, width, height);
    how.smoothing = m_smooth;
    how.interpolate = interpolate;
    how.one_bit = IsOneBitGray(setup);
    params.filter = BlockFilter(ChooseImageFilter(how), plan);
    params.mask_filter = params.filter;
    params.opacity = request.opacity;
    // The mask: a soft mask gives alpha as it stands; a stencil /Mask
    // paints where its samples are 0 (after Decode), like an image mask.
    std::shared_ptr<const ReducedImage> mask;
    Surface::ImageView mask_view;
    SDF::Obj* mask_obj = request.soft_mask ? request.soft_mask : request.stencil_mask;
    const bool jpx_alpha = !request.soft_mask && jpx_total && smask_in_data != 0;
    if (((mask_obj && mask_obj->IsStream()) || jpx_alpha) && !setup.is_mask) {
      const bool stencil = !request.soft_mask && !jpx_alpha;
      try {
        ImageRowSetup ms;
        std::unique_ptr<Filters::Filter> mask_source;
        SDF::Obj* matte = nullptr;
        bool mask_interpolate = false;
        if (jpx_alpha) {
          ms.width = setup.width;
          ms.height = setup.height;
          ms.bpc = 8;
          mask_source = JpxChannels(request.image_stream, jpx_total, jpx_total - 1, 1);
          // Colour premultiplied by the alpha channel against the image's Matte.
          if (smask_in_data == 2) matte = Image(request.image_stream).GetMatte();
        } else {
          Image mask_image(mask_obj);
          ms = ImageRowSetup::FromImage(mask_image);
          mask_source = mask_image.GetImageData();
          mask_interpolate = mask_image.IsImageInterpolate();
          if (!stencil) matte = mask_image.GetMatte();
        }
        ms.color_key = nullptr;
        if (stencil) {
          ms.is_mask = true;
        } else {
          ms.is_mask = false;
          ms.cs = ColorSpace::CreateDeviceGray();
          ms.comps = 1;
        }
        const UInt32 mw = UInt32(std::max(0, ms.width)), mh = UInt32(std::max(0, ms.height));
        if (!SDF::Obj::IsArray(matte) || mw != width || mh != height) matte = nullptr;
        // A Matte un-premultiplies pixel by pixel: the mask takes the
        // image's own reduction and window.
        const bool mask_box_levels = !jpx_alpha && HasBoxLevels(mask_source.get(), mask_obj);
        const ImageViewPlan mask_plan =
            matte ? plan : PlanImageView(mw, mh, ctm, m_surface.Width(), m_surface.Height(), m_smooth, 1,
                                         kMaxImageDataBytes, mask_box_levels);
        const bool mask_cacheable = cacheable && !jpx_alpha && !matte;
        const bool matte_mask_cacheable = matte_cacheable && !stencil;
        const DecodedImageCache::Key mask_key{StableKey(mask_obj), matte_mask_cacheable ? kMatteMaskRole
                                                                   : stencil          ? -1
                                                                                      : -2,
                                              mask_plan.level, mask_plan.window, mask_plan.decimate};
        if ((mask_cacheable || matte_mask_cacheable) && !mask_plan.empty) mask = m_cache->Find(mask_key);
        // A soft mask too is kept a level at a time when it can be.
        if (!mask && mask_cacheable && !stencil && !mask_plan.empty && mw > 0 && mh > 0) {
          mask = m_cache->DecodeWhole(ms, RowLayout::kDeviceN, mask_source, mask_key, options);
          if (!mask && !mask_source) mask_source = Image(mask_obj).GetImageData();
        }
        // The Matte taken out of pixels decoded for this draw.
        auto remove_matte = [&] {
          if (!matte || !decoded) return;
          const std::vector<Byte> color = MatteColor(setup, layout, matte);
          if (color.size() == image.GetConverter().GetColorChannels() && mask->GetWidth() == image.GetWidth() &&
              mask->GetHeight() == image.GetHeight())
            RemoveMatte(decoded->GetMutablePixels(), image.GetWidth(), image.GetHeight(), image.GetStride(),
                        image.GetPixelBytes(), UInt32(color.size()), mask->GetPixels(), mask->GetStride(),
                        color.data());
        };
        if (mask) {
          mask_view = MakeView(*mask, mw, mh);
          how.scale = ImageScale(ctm, mw, mh);
          how.interpolate = request.interpolate || mask_interpolate;
          how.one_bit = false;
          params.mask_filter = BlockFilter(ChooseImageFilter(how), mask_plan);
          remove_matte();
        } else if (!mask_plan.empty && mw > 0 && mh > 0) {
          auto fresh = std::make_shared<ReducedImage>(ms, RowLayout::kDeviceN);
          mask = fresh;
          ReducedImage::Options mask_options = options;
          mask_options.decimate = mask_plan.decimate;
          // The mask's pixels are rewritten and sampled as they stand.
          mask_options.compact_bilevel = false;
          if (fresh->Decode(std::move(mask_source), mask_plan.level, mask_plan.window, mask_options) &&
              fresh->GetPixelBytes() == 1) {
            if (stencil) {
              // Stencil samples convert as gray (0 paints): alpha is the
              // complement.
              Byte* p = fresh->GetMutablePixels();
              const UInt64 n = fresh->GetStride() * fresh->GetHeight();
              for (UInt64 i = 0; i < n; ++i) p[i] = Byte(255 - p[i]);
            }
            if ((mask_cacheable || matte_mask_cacheable) && fresh->GetError().empty()) m_cache->Put(mask_key, fresh);
            mask_view = MakeView(*mask, mw, mh);
            how.scale = ImageScale(ctm, mw, mh);
            how.interpolate = request.interpolate || mask_interpolate;
            how.one_bit = false;
            params.mask_filter = BlockFilter(ChooseImageFilter(how), mask_plan);
            remove_matte();
          } else {
            m_report(std::string(stencil ? "Mask" : "Soft mask") + " not applied: " + fresh->GetError());
            mask.reset();
          }
        }
      } catch (const Common::Exception& e) {
        m_report(std::string(stencil ? "Mask" : "Soft mask") + " not applied: " + e.GetMessage());
      }
    }
    // Kept once its mask came clean: a later draw finds what this one drew.
    if (matte_cacheable && decoded && decoded->GetError().empty() && mask && mask->GetError().empty())
      m_cache->Put(key, decoded);
    DrawExpanded(m_surface, image, width, height, ctm, m_banding, m_threads, true,
                 [&](Surface& surface, const Surface::ImageView& view) {
                   surface.DrawImage(view, mask_view.pixels ? &mask_view : nullptr, ctm, params);
                 });
  } catch (const Common::Exception& e) {
    m_report("Image not drawn: " + std::string(e.GetMessage()));
  }
  // The pixels drawn are let go of: kept in the file, they take no memory
  // until drawn again.
  if (m_cache) m_cache->UnmapIdle();
}

void ImageRenderer::DrawStencil(ImageDrawRequest& request) {
  const ImageRowSetup& setup = request.setup;
  if (setup.width <= 0 || setup.height <= 0 || !request.source) return;
  const UInt32 width = UInt32(setup.width), height = UInt32(setup.height);
  const Common::Matrix2D& ctm = request.ctm;
  const bool cmyk = m_surface.Kind() == SurfaceKind::kCMYK;
  try {
    // The stencil is decoded as one coverage byte per sample and paints
    // the fill colour through it: a quarter of the memory of colour pixels,
    // and one channel to reduce.
    ReducedImage coverage(setup, RowLayout::kDeviceN);
    const ImageViewPlan plan = PlanImageView(width, height, ctm, m_surface.Width(), m_surface.Height(), m_smooth,
                                             1, kMaxImageDataBytes,
                                             HasBoxLevels(request.source.get(), request.image_stream));
    if (plan.empty) return;
    ReducedImage::Options options;
    options.threads = m_threads;
    options.decimate = plan.decimate;
    options.max_bytes = kMaxImageDataBytes;
    // Halved coverage is held compactly only where it can be expanded in
    // bands; elsewhere it would be expanded whole beside it.
    options.compact_bilevel = plan.level == 0 || Rectilinear(ctm);
    if (!coverage.Decode(std::move(request.source), plan.level, plan.window, options) ||
        coverage.GetPixelBytes() != 1) {
      m_report("Image not drawn: " + coverage.GetError());
      return;
    }
    // Samples that paint convert to 0 (black through DeviceGray).
    coverage.InvertOneByte();
    if (request.stencil_paint) {
      Surface::ImageDrawParams params;
      ImageFilterRequest how;
      how.scale = ImageScale(ctm, width, height);
      how.smoothing = m_smooth;
      how.interpolate = request.interpolate;
      params.mask_filter = ChooseImageFilter(how);
      params.opacity = request.opacity;
      // A paint source keeps state of its own: one band at a time.
      DrawExpanded(m_surface, coverage, width, height, ctm, m_banding, m_threads, false,
                   [&](Surface& surface, const Surface::ImageView& mask_view) {
                     surface.DrawStencil(mask_view, ctm, params, *request.stencil_paint);
                   });
      return;
    }

    // The fill colour as one opaque pixel of the surface's layout.
    UChar fill[5] = {0, 0, 0, 0, 0};
    const std::vector<Byte>& f = setup.stencil_fill;
    Surface::ImageView color;
    color.pixels = fill;
    color.width = color.height = 1;
    if (cmyk) {
      for (size_t i = 0; i < 4 && i < f.size(); ++i) fill[i] = f[i];
      if (f.empty()) fill[3] = 255;
      fill[4] = 255;
      color.pixel_bytes = 5;
    } else {
      // R, G, B to B, G, R.
      for (size_t i = 0; i < 3 && i < f.size(); ++i) fill[2 - i] = f[i];
      fill[3] = 255;
      color.pixel_bytes = 4;
    }
    color.stride = color.pixel_bytes;
    Surface::ImageDrawParams params;
    params.filter = ImageFilter::kNearest;
    ImageFilterRequest how;
    how.scale = ImageScale(ctm, width, height);
    how.smoothing = m_smooth;
    how.interpolate = request.interpolate;
    params.mask_filter = ChooseImageFilter(how);
    params.opacity = request.opacity;
    DrawExpanded(m_surface, coverage, width, height, ctm, m_banding, m_threads, true,
                 [&](Surface& surface, const Surface::ImageView& mask_view) {
                   surface.DrawImage(color, &mask_view, ctm, params);
                 });
  } catch (const Common::Exception& e) {
    m_report("Image not drawn: " + std::string(e.GetMessage()));
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
