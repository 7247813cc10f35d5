#pragma once
// Glyph coverage made once: the scan-converted coverage of a glyph outline
// at one device size and one quarter-pixel position, reused by every later
// placement of the glyph at the same size and phase. A cache lives for one
// page, or beside its document (GlyphCacheShelf) for the pages drawn one
// after another; it keeps the fonts of its outlines alive, so that a key's
// outline cannot be freed and its address reused while the key is held.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "PDF/Render/PathHinter.h"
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

  // `gamma` is the coverage gamma of the surfaces the masks are made for.
  explicit GlyphCache(double gamma = 1) : m_gamma(gamma) {}
  double Gamma() const { return m_gamma; }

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
    return Find(key, HashOf(key), make);
  }
  // The same with the key's hash (HashOf) worked out before.
  template <class Make>
  const Surface::CoverageMask* Find(const Key& key, size_t hash, Make&& make) {
    if (Entry* found = m_entries.Find(key, hash)) {
      ++m_hits;
      return found->ok ? &found->mask : nullptr;
    }
    ++m_misses;
    auto entry = std::make_unique<Entry>();
    entry->ok = make(entry->mask);
    return Keep(key, hash, std::move(entry));
  }

  static size_t HashOf(const Key& key);
  // Asks for the slots that a Find of the key with this hash, and a
  // FindShape of `glyph`, will read, ahead of them: a run's lookups then
  // wait on memory together rather than one after another.
  void Prefetch(size_t hash, const void* glyph) const {
    m_entries.Prefetch(hash);
    m_shapes.Prefetch(HashOf(glyph));
  }

  // What a run needs to know of an outline's points before placing it
  // (glyph units, as the outline is appended to a path).
  struct Shape {
    bool empty = true;                  // nothing is appended
    std::vector<double> points;         // x, y pairs, control points too
    double box[4] = {0, 0, 0, 0};       // around every point
    double reach = 0;                   // the largest coordinate's size
    std::vector<double> rects;          // boxes of the subpaths of three or four lines, four values each
    PathHinter::ShapeSteps steps;       // for the bound on the run's complexity
    // The points' distinct x and y values, in order, made when KeepsShape
    // first wants them (the cache is used by one renderer at a time).
    mutable PathHinter::ShapeAxes axes;
  };
  // The shape of `glyph`, made by `make` (which fills it) the first time.
  // Valid until Trim starts afresh.
  template <class Make>
  const Shape& FindShape(const void* glyph, Make&& make) {
    const size_t hash = HashOf(glyph);
    if (Shape* found = m_shapes.Find(glyph, hash)) return *found;
    Shape shape;
    make(shape);
    // Room for the points twice more, for the axes made later.
    m_bytes += sizeof(Shape) + sizeof(glyph) + (shape.rects.size() + 2 * shape.points.size()) * sizeof(double);
    if (m_bytes > kMaxBytes) m_full = true;
    return *m_shapes.Add(glyph, hash, std::move(shape));
  }

  // Keeps what `make` returns (a handle of the font that owns the outlines
  // used as keys) for as long as entries may refer to the font `id`: call
  // it before the font's glyphs are looked up.
  template <class Make>
  void Pin(const void* id, Make&& make) {
    if (m_pins.find(id) == m_pins.end()) m_pins.emplace(id, make());
  }

  // Starts afresh when the bound was passed. Masks handed out stay valid
  // until then: call it where none is held.
  void Trim() {
    if (!m_full) return;
    m_entries.Clear();
    m_overflow.clear();
    m_shapes.Clear();
    m_pins.clear();
    m_bytes = 0;
    m_full = false;
  }

  UInt64 Hits() const { return m_hits; }
  UInt64 Misses() const { return m_misses; }
  size_t Bytes() const { return m_bytes; }

private:
  struct Entry {
    bool ok = false;
    Surface::CoverageMask mask;
  };
  // Keys to owned values, probed in line in an array of hashes and
  // pointers small enough to stay in cache; the key is kept beside its
  // value, so that a hit reads one node (no bucket lists, no division).
  template <class K, class V>
  class Table {
  public:
    V* Find(const K& key, size_t hash) {
      // Text repeats a few glyphs: the ones found last are held in a small
      // array of their own, which stays in cache while the page's pixels
      // stream through it.
      Slot& recent = m_recent[(hash >> 16) % kRecent];
      if (recent.node && recent.hash == hash && recent.node->key == key) return &recent.node->value;
      if (m_slots.empty()) return nullptr;
      for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Slot& slot = m_slots[i];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && slot.node->key == key) {
          recent = slot;
          return &slot.node->value;
        }
      }
    }
    void Prefetch(size_t hash) const {
      __builtin_prefetch(&m_recent[(hash >> 16) % kRecent]);
      if (!m_slots.empty()) __builtin_prefetch(&m_slots[hash & m_mask]);
    }
    // Stores `value` under `key` (not there yet); returns the stored one.
    V* Add(const K& key, size_t hash, V&& value) {
      if (2 * (m_owned.size() + 1) > m_slots.size()) Grow();
      m_owned.push_back(std::make_unique<Node>(Node{key, std::move(value)}));
      Place(hash, m_owned.back().get());
      return &m_owned.back()->value;
    }
    void Clear() {
      m_slots.clear();
      m_owned.clear();
      m_mask = 0;
      std::fill(std::begin(m_recent), std::end(m_recent), Slot{});
    }

  private:
    struct Node {
      K key;
      V value;
    };
    struct Slot {
      size_t hash = 0;
      Node* node = nullptr;
    };
    void Place(size_t hash, Node* node) {
      size_t i = hash & m_mask;
      while (m_slots[i].node) i = (i + 1) & m_mask;
      m_slots[i] = Slot{hash, node};
    }
    void Grow() {
      std::vector<Slot> old = std::move(m_slots);
      m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
      m_mask = m_slots.size() - 1;
      for (const Slot& slot : old)
        if (slot.node) Place(slot.hash, slot.node);
    }
    static constexpr size_t kRecent = 256;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<Node>> m_owned;
    size_t m_mask = 0;
    Slot m_recent[kRecent];
  };
  static size_t HashOf(const void* glyph);
  // Stores a new entry. Past the bound it is held aside, unfound, until
  // Trim starts afresh: masks of the run being drawn may be among the
  // entries.
  const Surface::CoverageMask* Keep(const Key& key, size_t hash, std::unique_ptr<Entry> entry);
  Table<Key, Entry> m_entries;
  std::vector<std::unique_ptr<Entry>> m_overflow;
  Table<const void*, Shape> m_shapes;
  std::unordered_map<const void*, std::shared_ptr<const void>> m_pins;
  bool m_full = false;
  size_t m_bytes = 0;
  UInt64 m_hits = 0, m_misses = 0;
  double m_gamma;
};

// The glyph cache kept beside a document between draws. A renderer borrows
// it for a page and hands it back; one that finds it lent out (another
// thread drawing the same document) works with a cache of its own.
class GlyphCacheShelf {
public:
  // The kept cache when it was made for `gamma`, else a new one.
  std::unique_ptr<GlyphCache> Borrow(double gamma);
  // Puts `cache` back (it replaces a cache returned meanwhile).
  void Return(std::unique_ptr<GlyphCache> cache);
  // Drops the kept cache and the fonts it holds.
  void Clear();

private:
  std::mutex m_lock;
  std::unique_ptr<GlyphCache> m_cache;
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
