#include "PDF/Render/ClipStack.h"

#include "Common/WideScanline.h"
#include "PDF/Render/BoundedRasterizer.h"

#include <agg_basics.h>
#include <agg_gamma_functions.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Pending clips a chain may hold before the older ones are made into masks.
constexpr size_t kMaxChain = 32;

// As for fills: AGG keeps cell coordinates in 24.8 fixed point.
constexpr double kCoordLimit = 4.0e6;
inline double Limit(double v) { return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v); }

inline UChar Mul255(unsigned a, unsigned b) { return static_cast<UChar>((a * b + 127) / 255); }

// The path in device pixels, curves flattened there. False when a
// coordinate is not finite.
bool ToDevice(const PathData& path, const Common::Matrix2D& ctm, std::vector<UChar>& ops,
              std::vector<double>& pts) {
  const std::vector<UChar>& in_ops = path.Ops();
  const std::vector<double>& in = path.Points();
  // At least as many segments as the path has: curves add to them.
  ops.reserve(ops.size() + in_ops.size());
  pts.reserve(pts.size() + in.size());
  size_t k = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  auto xf = [&ctm](double x, double y, double& ox, double& oy) {
    ox = ctm.a * x + ctm.c * y + ctm.h;
    oy = ctm.b * x + ctm.d * y + ctm.v;
    return std::isfinite(ox) && std::isfinite(oy);
  };
  for (UChar op : in_ops) {
    switch (op) {
      case PathData::kMoveTo:
      case PathData::kLineTo:
        if (k + 2 > in.size() || !xf(in[k], in[k + 1], cx, cy)) return false;
        k += 2;
        if (op == PathData::kMoveTo) {
          sx = cx;
          sy = cy;
        }
        ops.push_back(op);
        pts.insert(pts.end(), {cx, cy});
        break;
      case PathData::kCurveTo: {
        double x1, y1, x2, y2, x3, y3;
        if (k + 6 > in.size() || !xf(in[k], in[k + 1], x1, y1) || !xf(in[k + 2], in[k + 3], x2, y2) ||
            !xf(in[k + 4], in[k + 5], x3, y3))
          return false;
        k += 6;
        const double len = std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - x1, y2 - y1) +
                           std::hypot(x3 - x2, y3 - y2);
        int n = static_cast<int>(std::sqrt(std::min(len, 1e6)) * 1.5) + 1;
        n = std::clamp(n, 1, 256);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          ops.push_back(PathData::kLineTo);
          pts.insert(pts.end(), {a * cx + b * x1 + c * x2 + d * x3, a * cy + b * y1 + c * y2 + d * y3});
        }
        cx = x3;
        cy = y3;
        break;
      }
      case PathData::kClose:
        ops.push_back(PathData::kClose);
        cx = sx;
        cy = sy;
        break;
    }
  }
  return true;
}

// Set by tests: the digest every path takes.
thread_local UInt64 t_forced_digest = 0;

// A digest of a device path and its fill rule; never 0.
UInt64 PathDigest(const std::vector<UChar>& ops, const std::vector<double>& pts, FillRule rule) {
  if (t_forced_digest) return t_forced_digest;
  UInt64 h = 1469598103934665603ULL ^ (rule == FillRule::kEvenOdd ? 1 : 2);
  // Eight bytes a step (a point's coordinate is one), each step a
  // bijection of the digest so far: paths with many points cost little.
  auto step = [&h](UInt64 v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  };
  auto mix = [&step](const void* data, size_t n) {
    const UChar* b = static_cast<const UChar*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      UInt64 v;
      std::memcpy(&v, b + i, 8);
      step(v);
    }
    UInt64 tail = 0;
    if (n > i) std::memcpy(&tail, b + i, n - i);
    step(tail);
    step(n);
  };
  mix(ops.data(), ops.size());
  mix(pts.data(), pts.size() * sizeof(double));
  return h ? h : 1;
}

// The pixel box of a path that is one axis-aligned rectangle with corners on
// whole pixels.
bool PixelBox(const std::vector<UChar>& ops, const std::vector<double>& pts, double box[4]) {
  size_t n = ops.size();
  if (n > 0 && ops[n - 1] == PathData::kClose) --n;
  if (n < 4 || n > 5 || ops[0] != PathData::kMoveTo) return false;
  for (size_t i = 1; i < n; ++i)
    if (ops[i] != PathData::kLineTo) return false;
  if (n == 5 && (pts[8] != pts[0] || pts[9] != pts[1])) return false;
  for (size_t i = 0; i < 8; ++i)
    if (pts[i] != std::floor(pts[i])) return false;
  // Consecutive corners share x or y, alternately.
  const bool x_first = pts[0] == pts[2];
  for (int i = 0; i < 4; ++i) {
    const double* p = &pts[2 * i];
    const double* q = &pts[2 * ((i + 1) % 4)];
    const bool same_x = p[0] == q[0], same_y = p[1] == q[1];
    if (((i % 2 == 0) == x_first) ? !same_x : !same_y) return false;
  }
  box[0] = std::min(pts[0], pts[4]);
  box[1] = std::min(pts[1], pts[5]);
  box[2] = std::max(pts[0], pts[4]);
  box[3] = std::max(pts[1], pts[5]);
  return true;
}

// A four-sided path that the rasteriser, rounding its points to its 1/256
// pixel grid, takes as an upright rectangle on whole pixels: its box in
// whole pixels (x0, y0, x1, y1), which such a fill covers fully and nothing
// outside. Edges long enough to be halved on their way to the cells are
// left to the mask.
bool RoundedPixelBox(const std::vector<UChar>& ops, const std::vector<double>& pts, Int64 box[4]) {
  size_t n = ops.size();
  if (n > 0 && ops[n - 1] == PathData::kClose) --n;
  if (n < 4 || n > 5 || ops[0] != PathData::kMoveTo || pts.size() < 2 * n) return false;
  for (size_t i = 1; i < n; ++i)
    if (ops[i] != PathData::kLineTo) return false;
  Int64 r[10];
  for (size_t i = 0; i < 2 * n; ++i) {
    // As the rasteriser converts a coordinate (AGG's iround of v * 256).
    const double v = Limit(pts[i]) * 256;
    const Int64 q = static_cast<Int64>(v < 0.0 ? v - 0.5 : v + 0.5);
    if (q % 256 != 0) return false;
    r[i] = q / 256;
  }
  if (n == 5 && (r[8] != r[0] || r[9] != r[1])) return false;
  const bool x_first = r[0] == r[2];
  for (int i = 0; i < 4; ++i) {
    const Int64* p = &r[2 * i];
    const Int64* q = &r[2 * ((i + 1) % 4)];
    if (((i % 2 == 0) == x_first) ? p[0] != q[0] : p[1] != q[1]) return false;
  }
  box[0] = std::min(r[0], r[4]);
  box[1] = std::min(r[1], r[5]);
  box[2] = std::max(r[0], r[4]);
  box[3] = std::max(r[1], r[5]);
  constexpr Int64 kLongEdge = 16384;
  return box[2] > box[0] && box[3] > box[1] && box[2] - box[0] < kLongEdge && box[3] - box[1] < kLongEdge;
}

// Mixes one value into a region's lineage.
UInt64 MixLineage(UInt64 h, UInt64 v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xFF51AFD7ED558CCDULL;
  return h ^ (h >> 33);
}

// The lineage of a region made by `how` from its parent's, with the box
// and the path digest that made it.
UInt64 Lineage(UInt64 parent, UInt64 digest, int how, const ClipRegion& r, bool anti_alias) {
  UInt64 h = MixLineage(parent, digest);
  h = MixLineage(h, UInt64(how) | (anti_alias ? 0x100 : 0));
  h = MixLineage(h, (UInt64(UInt32(r.X0())) << 32) | UInt32(r.Y0()));
  return MixLineage(h, (UInt64(UInt32(r.X1())) << 32) | UInt32(r.Y1()));
}

// What a mask's own path is besides its digest: a mask is taken from the
// shelf only for a path of its size and bounds, so that two paths of one
// digest (a file made to collide) do not share one.
struct PathShape {
  size_t points = 0;
  double box[4] = {0, 0, 0, 0};

  PathShape(const std::vector<double>& pts) : points(pts.size() / 2) {
    if (pts.size() < 2) return;
    box[0] = box[2] = pts[0];
    box[1] = box[3] = pts[1];
    for (size_t i = 2; i + 1 < pts.size(); i += 2) {
      box[0] = std::min(box[0], pts[i]);
      box[1] = std::min(box[1], pts[i + 1]);
      box[2] = std::max(box[2], pts[i]);
      box[3] = std::max(box[3], pts[i + 1]);
    }
  }
  bool operator==(const PathShape& o) const {
    return points == o.points && box[0] == o.box[0] && box[1] == o.box[1] && box[2] == o.box[2] &&
           box[3] == o.box[3];
  }
};

// One rasteriser per thread makes the clip masks: a page of many clips
// would otherwise allocate (and fault in) its cell blocks and tables anew
// for each. Its clip box, rule and shaping are set for each mask.
struct MaskTag {
  static void SetUp(BoundedRasterizer& ras) {
    ras.CheckRepeatedEdges(true);
    ras.CheckStackedCells(true);
  }
};
using KeptMaskRasterizer = KeptRasterizer<MaskTag>;

}  // namespace

// Masks made under a shelf, by lineage, within a budget of bytes.
class ClipMaskShelf {
public:
  struct Mask {
    Int32 box[4];
    PathShape shape;
    std::shared_ptr<const ClipRegion::RowStore> store;
    std::vector<const UChar*> rows;
  };
  static constexpr size_t kMaxBytes = size_t(32) << 20;
  std::unordered_map<UInt64, Mask> masks;
  size_t bytes = 0;
};

// Mask rows are written into chunks of about 64 KB that never move, so the
// row pointers into them stay valid while more rows are added.
struct ClipRegion::RowStore {
  static constexpr size_t kChunk = size_t(64) << 10;

  explicit RowStore(size_t width) : m_width(width) {}

  // Room for one more row.
  UChar* Add() {
    if (m_left == 0) {
      const size_t rows = std::max<size_t>(1, kChunk / std::max<size_t>(m_width, 1));
      m_chunks.emplace_back(new UChar[rows * m_width]);
      m_next = m_chunks.back().get();
      m_left = rows;
    }
    UChar* row = m_next;
    m_next += m_width;
    --m_left;
    return row;
  }
  // Room for `rows` more rows in one chunk of their size.
  void Reserve(size_t rows) {
    if (rows <= m_left) return;
    m_chunks.emplace_back(new UChar[std::max<size_t>(rows, 1) * m_width]);
    m_next = m_chunks.back().get();
    m_left = std::max<size_t>(rows, 1);
  }
  // Gives back the row the last Add returned.
  void Undo() {
    m_next -= m_width;
    ++m_left;
  }

  size_t m_width;
  std::vector<std::unique_ptr<UChar[]>> m_chunks;
  UChar* m_next = nullptr;
  size_t m_left = 0;
};

std::shared_ptr<const ClipRegion> ClipRegion::Box(Int32 x0, Int32 y0, Int32 x1, Int32 y1) {
  auto r = std::make_shared<ClipRegion>();
  r->m_x0 = x0;
  r->m_y0 = y0;
  r->m_x1 = x1;
  r->m_y1 = y1;
  r->m_exact[0] = x0;
  r->m_exact[1] = y0;
  r->m_exact[2] = x1;
  r->m_exact[3] = y1;
  return r;
}

const UChar* ClipRegion::Row(Int32 y) const {
  Resolve();
  if (m_rows.empty() || y < m_y0 || y >= m_y1) return nullptr;
  return m_rows[static_cast<size_t>(y - m_y0)];
}

UChar ClipRegion::CoverAt(Int32 x, Int32 y) const {
  if (x < m_x0 || x >= m_x1 || y < m_y0 || y >= m_y1) return 0;
  const UChar* row = Row(y);
  return row ? row[x - m_x0] : 255;
}

void ClipRegion::Apply(Int32 y, Int32 x, Int32 len, UChar* covers) const {
  if (len <= 0) return;
  if (y < m_y0 || y >= m_y1) {
    std::fill(covers, covers + len, UChar(0));
    return;
  }
  const Int32 end = x + len;
  const Int32 lo = std::clamp(m_x0, x, end), hi = std::clamp(m_x1, x, end);
  std::fill(covers, covers + (lo - x), UChar(0));
  std::fill(covers + (hi - x), covers + len, UChar(0));
  const UChar* row = Row(y);
  if (!row) return;
  // Branch-free so that the loop vectorises: a full cover (255) leaves
  // every value as it is.
  UChar* c = covers + (lo - x);
  const UChar* m = row + (lo - m_x0);
  for (Int32 i = 0, n = hi - lo; i < n; ++i) c[i] = static_cast<UChar>((unsigned(c[i]) * m[i] + 127) / 255);
}

void ClipStack::Reset(UInt32 width, UInt32 height, bool anti_alias) {
  m_anti_alias = anti_alias;
  m_budget = std::max<size_t>(size_t(64) << 20, 4 * size_t(width) * size_t(height));
  m_levels.clear();
  auto page = ClipRegion::Box(0, 0, static_cast<Int32>(std::min<UInt32>(width, 0x7FFFFFFF)),
                              static_cast<Int32>(std::min<UInt32>(height, 0x7FFFFFFF)));
  std::const_pointer_cast<ClipRegion>(page)->m_lineage = Lineage(0, 0, 0, *page, anti_alias);
  m_levels.push_back(std::move(page));
}

std::shared_ptr<ClipMaskShelf> ClipStack::NewMaskShelf() { return std::make_shared<ClipMaskShelf>(); }

size_t ClipStack::ShelvedMasksForTesting(const ClipMaskShelf& shelf) { return shelf.masks.size(); }

void ClipStack::SetPathDigestForTesting(UInt64 digest) { t_forced_digest = digest; }

size_t ClipStack::MaskBytes() const {
  size_t total = 0;
  const ClipRegion* last = nullptr;
  for (const auto& level : m_levels) {
    if (level.get() == last) continue;  // a saved level shares its region
    last = level.get();
    if (level->m_masked)
      total += static_cast<size_t>(level->m_x1 - level->m_x0) * static_cast<size_t>(level->m_y1 - level->m_y0);
  }
  return total;
}

void ClipStack::Save() {
  if (m_levels.empty()) Reset(0, 0, m_anti_alias);
  m_levels.push_back(m_levels.back());
}

void ClipStack::Restore() {
  if (m_levels.size() > 1) m_levels.pop_back();
}

void ClipStack::RestoreTo(size_t depth) {
  while (m_levels.size() > std::max<size_t>(depth, 1)) m_levels.pop_back();
}

// The clips of content drawn twice, as its first drawing made them.
class KeptClips {
public:
  struct Clip {
    std::vector<UChar> ops;
    std::vector<double> pts;
    Common::Matrix2D ctm;
    FillRule rule;
    // The region narrowed, the stack's mask bytes and budget then, and the
    // region made (null: the stack was left as it was).
    UInt64 lineage;
    Int32 box[4];
    bool masked;
    size_t mask_bytes, budget;
    std::shared_ptr<const ClipRegion> made;
  };
  KeptClips(std::shared_ptr<size_t> page_bytes, size_t page_limit, size_t max_bytes)
      : page(std::move(page_bytes)), page_limit(page_limit), max_bytes(max_bytes) {}
  ~KeptClips() {
    if (page) *page -= bytes;
  }
  KeptClips(const KeptClips&) = delete;
  KeptClips& operator=(const KeptClips&) = delete;
  // Takes `add` more bytes if they fit both budgets.
  bool Take(size_t add) {
    if (bytes > max_bytes || add > max_bytes - bytes) return false;
    if (page && (*page > page_limit || add > page_limit - *page)) return false;
    bytes += add;
    if (page) *page += add;
    return true;
  }
  std::vector<Clip> clips;
  // What the clips hold (paths, masks and the entries themselves), at most
  // `max_bytes`, and what all that the page keeps holds (null: not counted),
  // at most `page_limit`.
  size_t bytes = 0;
  std::shared_ptr<size_t> page;
  size_t page_limit, max_bytes;
  // Set once a clip did not fit: later clips are not kept either, so that
  // the kept ones stay at their places in the order.
  bool full = false;
  size_t next = 0;
};

namespace {

thread_local UInt64 t_clips_taken = 0;

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

std::shared_ptr<KeptClips> ClipStack::NewKeptClips(std::shared_ptr<size_t> page_bytes, size_t page_limit,
                                                   size_t max_bytes) {
  return std::make_shared<KeptClips>(std::move(page_bytes), page_limit, max_bytes);
}

size_t ClipStack::KeptClipCountForTesting(const KeptClips& kept) { return kept.clips.size(); }

void ClipStack::KeepClips(std::shared_ptr<KeptClips> kept, bool replay) {
  m_kept = std::move(kept);
  m_replay = replay;
  if (m_kept) m_kept->next = 0;
}

UInt64 ClipStack::ClipsTakenForTesting() { return t_clips_taken; }

void ClipStack::Intersect(const PathData& path, const Common::Matrix2D& ctm, FillRule rule) {
  if (!m_kept) return IntersectNow(path, ctm, rule);
  if (m_levels.empty()) Reset(0, 0, m_anti_alias);
  const std::shared_ptr<const ClipRegion> cur = m_levels.back();
  const size_t mask_bytes = MaskBytes();
  auto same_start = [&](const KeptClips::Clip& c) {
    return c.lineage == cur->m_lineage && c.box[0] == cur->m_x0 && c.box[1] == cur->m_y0 && c.box[2] == cur->m_x1 &&
           c.box[3] == cur->m_y1 && c.masked == cur->m_masked && c.mask_bytes == mask_bytes &&
           c.budget == m_budget && c.rule == rule && c.ctm == ctm && SameBytes(c.ops, path.Ops()) &&
           SameBytes(c.pts, path.Points());
  };
  if (m_replay) {
    const size_t i = m_kept->next++;
    if (i < m_kept->clips.size() && same_start(m_kept->clips[i])) {
      if (m_kept->clips[i].made) m_levels.back() = m_kept->clips[i].made;
      ++t_clips_taken;
      return;
    }
    return IntersectNow(path, ctm, rule);
  }
  IntersectNow(path, ctm, rule);
  // The path and the mask the region made holds, kept alive: past the
  // budget the second drawing makes its clips itself (its order still
  // counts every clip, and finds none kept past the last).
  KeptClips& kept = *m_kept;
  if (kept.full) return;
  const ClipRegion& made = *m_levels.back();
  // The entry counts twice: the list may hold as much again unused.
  size_t bytes = path.Ops().size() + path.Points().size() * sizeof(double) + 2 * sizeof(KeptClips::Clip);
  if (m_levels.back() != cur && made.m_masked)
    bytes += static_cast<size_t>(made.m_x1 - made.m_x0) * static_cast<size_t>(made.m_y1 - made.m_y0);
  if (!kept.Take(bytes)) {
    kept.full = true;
    return;
  }
  KeptClips::Clip c;
  c.ops = path.Ops();
  c.pts = path.Points();
  c.ctm = ctm;
  c.rule = rule;
  c.lineage = cur->m_lineage;
  c.box[0] = cur->m_x0;
  c.box[1] = cur->m_y0;
  c.box[2] = cur->m_x1;
  c.box[3] = cur->m_y1;
  c.masked = cur->m_masked;
  c.mask_bytes = mask_bytes;
  c.budget = m_budget;
  if (m_levels.back() != cur) c.made = m_levels.back();
  kept.clips.push_back(std::move(c));
}

void ClipStack::IntersectNow(const PathData& path, const Common::Matrix2D& ctm, FillRule rule) {
  if (m_levels.empty()) Reset(0, 0, m_anti_alias);
  const ClipRegion& cur = *m_levels.back();
  if (cur.Empty()) return;
  auto out = std::make_shared<ClipRegion>();
  out->m_clipped = true;
  std::vector<UChar> ops;
  std::vector<double> pts;
  if (!ToDevice(path, ctm, ops, pts) || pts.empty()) {
    m_levels.back() = std::move(out);  // nothing visible
    return;
  }
  // The same path again (content that re-states its clip without a save)
  // leaves the region as it is.
  const UInt64 digest = PathDigest(ops, pts, rule);
  if (cur.m_digest == digest) return;
  out->m_digest = digest;
  double bbox[4] = {pts[0], pts[1], pts[0], pts[1]};
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    bbox[0] = std::min(bbox[0], pts[i]);
    bbox[1] = std::min(bbox[1], pts[i + 1]);
    bbox[2] = std::max(bbox[2], pts[i]);
    bbox[3] = std::max(bbox[3], pts[i + 1]);
  }
  out->m_exact[0] = std::max(bbox[0], cur.m_exact[0]);
  out->m_exact[1] = std::max(bbox[1], cur.m_exact[1]);
  out->m_exact[2] = std::min(bbox[2], cur.m_exact[2]);
  out->m_exact[3] = std::min(bbox[3], cur.m_exact[3]);

  double box[4];
  if (PixelBox(ops, pts, box)) {
    const Int32 x0 = static_cast<Int32>(std::max<double>(box[0], cur.m_x0));
    const Int32 y0 = static_cast<Int32>(std::max<double>(box[1], cur.m_y0));
    const Int32 x1 = static_cast<Int32>(std::min<double>(box[2], cur.m_x1));
    const Int32 y1 = static_cast<Int32>(std::min<double>(box[3], cur.m_y1));
    if (x1 > x0 && y1 > y0) {
      out->m_x0 = x0;
      out->m_y0 = y0;
      out->m_x1 = x1;
      out->m_y1 = y1;
      if (cur.m_masked && MaskBytes() + static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) > m_budget) {
        // Over the budget: the parent's mask stays in force as it is.
        return;
      }
      if (cur.m_masked) {
        // The parent's mask, cut to the new box: its rows, from the new
        // box's left edge.
        out->m_masked = true;
        cur.Resolve();
        if (!cur.IsBox()) {
          out->m_store = cur.m_store;
          out->m_rows.resize(static_cast<size_t>(y1 - y0));
          for (Int32 y = y0; y < y1; ++y) out->m_rows[static_cast<size_t>(y - y0)] = cur.Row(y) + (x0 - cur.m_x0);
        }
      }
    }
    out->m_lineage = Lineage(cur.m_lineage, digest, 1, *out, m_anti_alias);
    m_levels.back() = std::move(out);
    return;
  }

  // Anything else becomes a mask over its box, made when something is first
  // drawn under it: a clip that nothing paints through costs no pixels.
  if (!(bbox[2] > bbox[0] && bbox[3] > bbox[1])) {
    m_levels.back() = std::move(out);  // no area
    return;
  }
  const double x0 = std::max(std::floor(bbox[0]), double(cur.m_x0));
  const double x1 = std::min(std::floor(bbox[2]) + 1, double(cur.m_x1));
  const double y0 = std::max(std::floor(bbox[1]), double(cur.m_y0));
  const double y1 = std::min(std::floor(bbox[3]) + 1, double(cur.m_y1));
  if (x1 <= x0 || y1 <= y0) {
    m_levels.back() = std::move(out);
    return;
  }
  out->m_x0 = static_cast<Int32>(x0);
  out->m_y0 = static_cast<Int32>(y0);
  out->m_x1 = static_cast<Int32>(x1);
  out->m_y1 = static_cast<Int32>(y1);
  if (MaskBytes() + static_cast<size_t>((x1 - x0) * (y1 - y0)) > m_budget) {
    // Over the budget: the clip's box narrows a box clip; a mask stays as
    // it is.
    if (!cur.m_masked) {
      out->m_lineage = Lineage(cur.m_lineage, digest, 2, *out, m_anti_alias);
      m_levels.back() = std::move(out);
    }
    return;
  }
  // A rectangle off whole pixels by less than the rasteriser sees (a page
  // box taken through a scale that rounds) inside a box: the mask would
  // come out full over its whole box, which is what it is made as here.
  // It still counts as a mask, as the mask it stands for would.
  Int64 rounded[4];
  if (!cur.m_pending && cur.IsBox() && RoundedPixelBox(ops, pts, rounded) &&
      x0 == double(std::max<Int64>(rounded[0], cur.m_x0)) && x1 == double(std::min<Int64>(rounded[2], cur.m_x1)) &&
      y0 == double(std::max<Int64>(rounded[1], cur.m_y0)) && y1 == double(std::min<Int64>(rounded[3], cur.m_y1))) {
    out->m_masked = true;
    out->m_lineage = Lineage(cur.m_lineage, digest, 3, *out, m_anti_alias);
    m_levels.back() = std::move(out);
    return;
  }
  if (cur.m_pending && cur.m_chain >= kMaxChain) cur.Resolve();
  out->m_pending = true;
  out->m_masked = true;
  out->m_chain = cur.m_pending ? cur.m_chain + 1 : 1;
  out->m_parent = m_levels.back();
  out->m_ops = std::move(ops);
  out->m_pts = std::move(pts);
  out->m_even_odd = rule == FillRule::kEvenOdd;
  out->m_anti_alias = m_anti_alias;
  out->m_lineage = Lineage(cur.m_lineage, digest, 4, *out, m_anti_alias);
  out->m_shelf = m_shelf;
  m_levels.back() = std::move(out);
}

void ClipRegion::Resolve() const {
  if (!m_pending) return;
  m_pending = false;
  const ClipRegion& cur = *m_parent;
  // The parent first, so that its mask is whole before this one is made
  // beside it.
  cur.Resolve();
  const size_t w = static_cast<size_t>(m_x1 - m_x0);
  const size_t h = static_cast<size_t>(m_y1 - m_y0);
  std::shared_ptr<ClipMaskShelf> shelf = std::move(m_shelf);
  const PathShape shape(m_pts);
  if (shelf) {
    auto it = shelf->masks.find(m_lineage);
    if (it != shelf->masks.end() && it->second.box[0] == m_x0 && it->second.box[1] == m_y0 &&
        it->second.box[2] == m_x1 && it->second.box[3] == m_y1 && it->second.shape == shape) {
      m_rows = it->second.rows;
      m_store = it->second.store;
      m_parent.reset();
      std::vector<UChar>().swap(m_ops);
      std::vector<double>().swap(m_pts);
      return;
    }
  }
  auto store = std::make_shared<RowStore>(w);
  // A small mask takes the rows it can need (its own and the zeros), not a
  // whole chunk.
  if ((h + 1) * w < RowStore::kChunk) store->Reserve(h + 1);
  // Rows the path does not reach share one row of zeros.
  UChar* const zeros = store->Add();
  std::fill_n(zeros, w, UChar(0));
  m_rows.assign(h, zeros);
  KeptMaskRasterizer lease;
  BoundedRasterizer& ras = *lease;
  ras.clip_box(cur.m_x0, cur.m_y0, cur.m_x1, cur.m_y1);
  ras.filling_rule(m_even_odd ? agg::fill_even_odd : agg::fill_non_zero);
  if (!m_anti_alias)
    ras.gamma(agg::gamma_threshold(0.5));
  else
    ras.gamma(agg::gamma_none());
  size_t k = 0;
  for (UChar op : m_ops) {
    if (op == PathData::kMoveTo) {
      ras.move_to_d(Limit(m_pts[k]), Limit(m_pts[k + 1]));
      k += 2;
    } else if (op == PathData::kLineTo) {
      ras.line_to_d(Limit(m_pts[k]), Limit(m_pts[k + 1]));
      k += 2;
    } else {
      ras.close_polygon();
    }
  }
  // Full coverage in every row so far: the mask is its box.
  bool full = true;
  size_t rows_made = 0;
  if (ras.rewind_scanlines()) {
    Common::WithScanline(ras, [&](auto& sl) {
      while (ras.sweep_scanline(sl)) {
        const Int32 y = sl.y();
        if (y < m_y0 || y >= m_y1) continue;
        ++rows_made;
        // Made in place, and given back when it equals the row above or
        // covers nothing.
        UChar* row = store->Add();
        std::fill_n(row, w, UChar(0));
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans; --spans, ++span) {
          Int32 x = span->x, len = span->len;
          const agg::int8u* covers = span->covers;
          if (x < m_x0) {
            covers += m_x0 - x;
            len -= m_x0 - x;
            x = m_x0;
          }
          if (x + len > m_x1) len = m_x1 - x;
          if (len > 0) std::copy_n(covers, len, row + (x - m_x0));
        }
        if (!cur.IsBox()) cur.Apply(y, m_x0, static_cast<Int32>(w), row);
        const size_t i = static_cast<size_t>(y - m_y0);
        const UChar* above = i > 0 ? m_rows[i - 1] : nullptr;
        if (above && std::memcmp(row, above, w) == 0) {
          m_rows[i] = above;
          store->Undo();
          continue;
        }
        if (full) full = std::all_of(row, row + w, [](UChar c) { return c == 255; });
        if (!full && std::memcmp(row, zeros, w) == 0) {
          store->Undo();  // already the row's entry
          continue;
        }
        m_rows[i] = row;
      }
    });
  }
  // A row the rasteriser did not reach covers nothing.
  if (rows_made < h) full = false;
  if (full) {
    // Full coverage over the whole box (a rectangle whose corners fall on
    // whole pixels once rounded as the rasteriser rounds them).
    std::vector<const UChar*>().swap(m_rows);
  } else {
    m_store = std::move(store);
  }
  if (shelf && m_store) {
    // Kept on the shelf, the mask's distinct rows move to a store of just
    // their size: a chunk is far larger than most masks.
    std::vector<const UChar*> distinct(m_rows);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const size_t bytes = distinct.size() * w + m_rows.size() * sizeof(const UChar*) + 64;
    if (shelf->bytes + bytes <= ClipMaskShelf::kMaxBytes && !shelf->masks.count(m_lineage)) {
      auto compact = std::make_shared<RowStore>(w);
      compact->Reserve(distinct.size());
      std::vector<const UChar*> moved(distinct.size());
      for (size_t i = 0; i < distinct.size(); ++i) {
        UChar* row = compact->Add();
        std::copy_n(distinct[i], w, row);
        moved[i] = row;
      }
      for (const UChar*& row : m_rows)
        row = moved[size_t(std::lower_bound(distinct.begin(), distinct.end(), row) - distinct.begin())];
      m_store = compact;
      shelf->masks.emplace(m_lineage, ClipMaskShelf::Mask{{m_x0, m_y0, m_x1, m_y1}, shape, m_store, m_rows});
      shelf->bytes += bytes;
    }
  } else if (shelf && !shelf->masks.count(m_lineage) && shelf->bytes + 64 <= ClipMaskShelf::kMaxBytes) {
    // Found full: its box.
    shelf->masks.emplace(m_lineage, ClipMaskShelf::Mask{{m_x0, m_y0, m_x1, m_y1}, shape, nullptr, {}});
    shelf->bytes += 64;
  }
  // The path and the parent are not needed any more.
  m_parent.reset();
  std::vector<UChar>().swap(m_ops);
  std::vector<double>().swap(m_pts);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
