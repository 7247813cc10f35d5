#pragma once
// Glyph coverage made once: the scan-converted coverage of a glyph outline
// at one device size and one quarter-pixel position, reused by every later
// placement of the glyph at the same size and phase.
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "Common/Types.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

class GlyphCache {
public:
  // Positions within a pixel a glyph origin is rounded to, per axis.
  static constexpr Int32 kPhases = 4;
  // Coverage bytes held at most; past it the cache starts afresh.
  static constexpr size_t kMaxBytes = size_t(16) << 20;

  struct Key {
    const void* glyph = nullptr;  // the outline, stable while its font lives
    double a = 0, b = 0, c = 0, d = 0;  // glyph units to device pixels
    UInt8 phase_x = 0, phase_y = 0;     // the origin's fraction in 1/kPhases
    bool operator==(const Key& o) const {
      return glyph == o.glyph && a == o.a && b == o.b && c == o.c && d == o.d && phase_x == o.phase_x &&
             phase_y == o.phase_y;
    }
  };

  // The coverage under `key`, made by `make` (which fills the mask, the
  // origin at pixel (0, 0)) the first time; null when `make` failed, which
  // is remembered too.
  template <class Make>
  const Surface::CoverageMask* Find(const Key& key, Make&& make) {
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
      ++m_hits;
      return it->second->ok ? &it->second->mask : nullptr;
    }
    ++m_misses;
    auto entry = std::make_unique<Entry>();
    entry->ok = make(entry->mask);
    return Keep(key, std::move(entry));
  }

  UInt64 Hits() const { return m_hits; }
  UInt64 Misses() const { return m_misses; }
  size_t Bytes() const { return m_bytes; }

private:
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    bool ok = false;
    Surface::CoverageMask mask;
  };
  // Stores a new entry, starting afresh when the bound would be passed.
  const Surface::CoverageMask* Keep(const Key& key, std::unique_ptr<Entry> entry);
  std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> m_entries;
  size_t m_bytes = 0;
  UInt64 m_hits = 0, m_misses = 0;
};

// Splits a device coordinate into a whole pixel and a phase of
// 1/GlyphCache::kPhases (rounded to the nearest).
void SplitGlyphOrigin(double v, Int64& pixel, UInt8& phase);

// Adds `mask` at (dx, dy) into `run` (coverage summed, held to 255); the
// parts outside `run` are left out.
void AddCoverage(const Surface::CoverageMask& mask, Int64 dx, Int64 dy, Surface::CoverageMask& run);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
