#include "PDF/Render/GlyphCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kyv {
namespace PDF {
namespace Render {

size_t GlyphCache::HashOf(const Key& k) {
  auto mix = [](size_t h, UInt64 v) { return (h ^ v) * 0x100000001b3ull; };
  auto bits = [](double v) {
    UInt64 u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  size_t h = 0xcbf29ce484222325ull;
  h = mix(h, reinterpret_cast<UInt64>(k.glyph));
  h = mix(h, bits(k.a));
  h = mix(h, bits(k.b));
  h = mix(h, bits(k.c));
  h = mix(h, bits(k.d));
  h = mix(h, UInt64(k.phase_x) << 8 | k.phase_y);
  // The table takes the low bits: the high ones, which every input
  // reaches, are folded down.
  return static_cast<size_t>((h * 0x9E3779B97F4A7C15ull) >> 32 ^ h);
}

size_t GlyphCache::HashOf(const void* glyph) {
  const UInt64 v = reinterpret_cast<UInt64>(glyph) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(v >> 32 ^ v);
}

const Surface::CoverageMask* GlyphCache::Keep(const Key& key, size_t hash, std::unique_ptr<Entry> entry) {
  const size_t bytes = entry->mask.covers.size() + sizeof(Entry) + sizeof(Key);
  Entry* kept = entry.get();
  if (m_full || m_bytes + bytes > kMaxBytes) {
    m_full = true;
    m_overflow.push_back(std::move(entry));
  } else {
    m_bytes += bytes;
    kept = m_entries.Add(key, hash, std::move(*entry));
  }
  return kept->ok ? &kept->mask : nullptr;
}

std::unique_ptr<GlyphCache> GlyphCacheShelf::Borrow(double gamma) {
  std::unique_ptr<GlyphCache> cache;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    cache = std::move(m_cache);
  }
  if (cache && cache->Gamma() == gamma) return cache;
  // A cache made for another gamma goes here, outside the lock: its fonts
  // take their document's lock as they go.
  cache.reset();
  return std::make_unique<GlyphCache>(gamma);
}

void GlyphCacheShelf::Return(std::unique_ptr<GlyphCache> cache) {
  if (cache) cache->Trim();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    std::swap(m_cache, cache);
  }
  // What was there before goes outside the lock.
}

void GlyphCacheShelf::Clear() {
  std::unique_ptr<GlyphCache> cache;
  std::lock_guard<std::mutex> hold(m_lock);
  std::swap(m_cache, cache);
}

void SplitGlyphOrigin(double v, Int64& pixel, UInt8& phase) {
  const double whole = std::floor(v);
  Int64 p = static_cast<Int64>(whole);
  // The fraction is in [0, 1): rounding half up is a truncation.
  Int64 f = static_cast<Int64>((v - whole) * GlyphCache::kPhases + 0.5);
  if (f >= GlyphCache::kPhases) {
    f = 0;
    ++p;
  }
  pixel = p;
  phase = static_cast<UInt8>(std::clamp<Int64>(f, 0, GlyphCache::kPhases - 1));
}

void AddCoverage(const Surface::CoverageMask& mask, Int64 dx, Int64 dy, Surface::CoverageMask& run) {
  const Int64 mx0 = mask.x0 + dx, my0 = mask.y0 + dy;
  const Int64 x0 = std::max<Int64>(mx0, run.x0), x1 = std::min<Int64>(mx0 + mask.width, Int64(run.x0) + run.width);
  const Int64 y0 = std::max<Int64>(my0, run.y0), y1 = std::min<Int64>(my0 + mask.height, Int64(run.y0) + run.height);
  if (x1 <= x0 || y1 <= y0) return;
  for (Int64 y = y0; y < y1; ++y) {
    const UChar* src = mask.covers.data() + size_t(y - my0) * mask.width + size_t(x0 - mx0);
    UChar* dst = run.covers.data() + size_t(y - run.y0) * run.width + size_t(x0 - run.x0);
    // A byte sum that wraps is held to 255: the saturating add the
    // compiler turns into one vector instruction per sixteen bytes.
    for (Int64 i = 0; i < x1 - x0; ++i) {
      const UChar s = static_cast<UChar>(dst[i] + src[i]);
      dst[i] = s < dst[i] ? UChar(255) : s;
    }
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
