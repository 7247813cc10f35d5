#pragma once
// AGG's scanline rasteriser, kept within what it can count. AGG adds up the
// signed cover of the edges left of a pixel in an int, and keeps at most
// about four million cells a path; a path that passes over the same pixels
// thousands of times (a stroke retraced over itself, a fill of stacked
// copies) overflows the one and runs out of the other, and pixels come out
// wrong. The vertices are held until the scanlines are wanted; when the
// edges could stack that deep on one row, or make that many cells, AGG's
// cells are made in batches and summed per pixel in 64 bits instead. Only
// the rasteriser calls that the renderer uses are shadowed, so it stands in
// wherever AGG's is used directly.
#include <agg_rasterizer_cells_aa.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_rasterizer_sl_clip.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Common/LongLineClip.h"

namespace kyv {
namespace PDF {
namespace Render {

// AGG's integer clipper, its lines halved below the width AGG's cells
// count twice; every line of a path reaches cells through it.
using LineClip = Common::LongLineClip<agg::rasterizer_sl_clip_int>;
// AGG's rasteriser with that clipper, for direct use.
using ScanlineRasterizer = agg::rasterizer_scanline_aa<LineClip>;

// A line's tag: the number of its edge in the path (capped at
// kTaggedEdges, past which nothing is known of it) and the way it runs, in
// eighths of a turn (LineWay).
constexpr int kTaggedEdges = 1 << 24;
inline int LineTag(int edge, unsigned way) { return (std::min(edge, kTaggedEdges) << 3) | int(way); }
inline int TagEdge(int tag) { return tag >> 3; }
inline unsigned TagWay(int tag) { return unsigned(tag) & 7u; }
// The eighth of a turn a line from (x1, y1) to (x2, y2) runs in, counted
// round from the x axis: opposite ways are always four apart, and lines
// within an eighth of a turn of each other at most one. Ways 0 to 3 run
// down the rows or along them, 4 to 7 up them.
inline unsigned LineWay(long long x1, long long y1, long long x2, long long y2) {
  const long long dx = x2 - x1, dy = y2 - y1, ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  if (dy >= 0) return dx > 0 ? (ax > ay ? 0u : 1u) : (ay > ax ? 2u : 3u);
  return dx < 0 ? (ax > ay ? 4u : 5u) : (ay > ax ? 6u : 7u);
}
// The ways at most one eighth from each way, as bits: lines in them run
// less than a quarter turn apart.
inline unsigned NearWays(unsigned way) {
  static constexpr unsigned char kNear[8] = {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1};
  return kNear[way];
}

// BoundedRasterizer::MayStack's answer where the tags of two cells alone
// give it: 0 when they cannot stack (lines running apart, or one edge or
// neighbours on a subpath, which meet end to end), 1 when nothing is known
// of an edge (past the tagged ones), -1 when the edges' spans decide.
// Most pairs of cells in a pixel are settled here, without a call.
inline int StackByTags(int a, int b) {
  const unsigned way_a = TagWay(a), way_b = TagWay(b);
  if (!((NearWays(way_a) >> way_b) & 1u) || (way_a < 4) != (way_b < 4)) return 0;
  const int ea = TagEdge(a), eb = TagEdge(b);
  if (ea >= kTaggedEdges || eb >= kTaggedEdges) return 1;
  if (ea - eb <= 1 && eb - ea <= 1) return 0;
  return -1;
}

// AGG's cell with the subpath and the tag of the line that made it
// (LineTag), so that the cells of one pixel can be told apart by which
// way and where along the path they were made. A new tag begins a new
// cell, as a new style begins one among AGG's styled cells, so that each
// cell holds one edge's cover even where a vertex falls inside a pixel.
// Untagged lines leave both 0.
struct TaggedCell {
  int x, y, cover, area;
  int sub, tag;
  void initial() {
    x = y = INT_MAX;
    cover = area = 0;
    sub = tag = 0;
  }
  void style(const TaggedCell& c) {
    sub = c.sub;
    tag = c.tag;
  }
  int not_equal(int ex, int ey, const TaggedCell& c) const {
    return int(((unsigned)ex - (unsigned)x) | ((unsigned)ey - (unsigned)y) | ((unsigned)c.sub - (unsigned)sub) |
               ((unsigned)c.tag - (unsigned)tag));
  }
};

// A tagged cell summed per pixel rather than swept along sorted rows:
// their order along a row changes no sum, so they are left in the order
// they were made (the sort below does nothing).
struct UnsortedCell : TaggedCell {};

// The tags of the cells of each pixel of a box, for the search for
// stacked edges (BoundedRasterizer::PixelStacks): a list a pixel, newest
// first, from a head per pixel (0 for none, else the cell's place plus
// one, with kNoted once the pixel is noted), and the pixels noted for a
// look once all their cells are in: those with two cells that may stack
// (BoundedRasterizer::MayStack) or with kMaxCells.
class PixelTags {
public:
  // Past this many cells in one pixel it is taken to stack, so that a
  // pixel where many edges meet costs no more than this each.
  static constexpr unsigned kMaxCells = 64;
  static constexpr std::uint32_t kNoted = std::uint32_t(1) << 31;

  // Adds a cell of `tag` to the pixel at `at`, of head `head`, noting the
  // pixel where pairs(earlier tag) holds for one of its cells; false, with
  // nothing added, past the cells it holds (the path is then taken to
  // stack).
  template <class Pairs>
  bool Add(std::uint32_t& head, size_t at, int tag, Pairs&& pairs) {
    if (m_cells.size() >= kMostCells) return false;
    const std::uint32_t newest = head & ~kNoted;
    std::uint32_t noted = head & kNoted;
    if (!noted) {
      unsigned n = 0;
      for (std::uint32_t i = newest; i != 0; i = m_cells[i - 1].next)
        if (++n >= kMaxCells || pairs(m_cells[i - 1].tag)) {
          m_noted.push_back(at);
          noted = kNoted;
          break;
        }
    }
    m_cells.push_back({tag, newest});
    head = std::uint32_t(m_cells.size()) | noted;
    return true;
  }
  // The tags of the pixel of `head`, into `tags`.
  void Tags(std::uint32_t head, std::vector<int>& tags) const {
    tags.clear();
    for (std::uint32_t i = head & ~kNoted; i != 0; i = m_cells[i - 1].next) tags.push_back(m_cells[i - 1].tag);
  }
  // The noted pixels, by their `at`.
  const std::vector<size_t>& Noted() const { return m_noted; }
  void Clear() {
    m_cells.clear();
    m_noted.clear();
  }
  // Lets go of the memory of a large path.
  void Release() {
    std::vector<Cell>().swap(m_cells);
    std::vector<size_t>().swap(m_noted);
  }

private:
  // Cells held at most (8 bytes each).
  static constexpr size_t kMostCells = size_t(1) << 25;
  struct Cell {
    int tag;
    std::uint32_t next;
  };
  std::vector<Cell> m_cells;
  std::vector<size_t> m_noted;
};

// Whether two cells of a pixel of row `ey` may stack, by their tags, for
// DenseCellSums: BoundedRasterizer::MayStack.
using StackTest = bool (*)(void* context, int a, int b, int ey);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

namespace agg {
template <>
inline void qsort_cells<kyv::PDF::Render::UnsortedCell>(kyv::PDF::Render::UnsortedCell**, unsigned) {}
}  // namespace agg

namespace kyv {
namespace PDF {
namespace Render {

// The clipped lines of a path, as AGG's clipper hands them to its cells,
// kept with the box of their end points in whole pixels (AGG's min and max
// cell), so that their cells can be summed into a dense box afterwards.
class HeldLines {
public:
  struct Line {
    int x1, y1, x2, y2;
    int sub, tag;
  };
  void reset() {
    m_lines.clear();
    min_x = min_y = INT_MAX;
    max_x = max_y = INT_MIN;
    m_sub = m_tag = 0;
  }
  // The subpath and tag the next lines come with (TaggedCell).
  void Tag(int sub, int tag) {
    m_sub = sub;
    m_tag = tag;
  }
  void line(int x1, int y1, int x2, int y2) {
    m_lines.push_back({x1, y1, x2, y2, m_sub, m_tag});
    const int ex1 = x1 >> agg::poly_subpixel_shift, ex2 = x2 >> agg::poly_subpixel_shift;
    const int ey1 = y1 >> agg::poly_subpixel_shift, ey2 = y2 >> agg::poly_subpixel_shift;
    min_x = std::min(min_x, std::min(ex1, ex2));
    max_x = std::max(max_x, std::max(ex1, ex2));
    min_y = std::min(min_y, std::min(ey1, ey2));
    max_y = std::max(max_y, std::max(ey1, ey2));
  }
  const std::vector<Line>& Lines() const { return m_lines; }
  int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;

private:
  std::vector<Line> m_lines;
  int m_sub = 0, m_tag = 0;
};

// AGG's cells of lines summed per pixel where they are made, rather than
// stored, sorted by row and summed after: the cells are made by AGG's own
// steps (its rasterizer_cells_aa line and hline code, step for step, a
// very long line halved as LineClip halves it), so each pixel's sums and
// the pixels holding a cell that is kept (one whose cover or area is not
// zero) are what AGG's stored cells give. The sums
// lie in a box the caller sizes to the lines' box; every cell of a line
// lies in the box of its end points.
class DenseCellSums {
public:
  // `cover` and `area` hold `width` ints a row from pixel (x0, y0) and are
  // zero; `first` and `last` one int a row, INT_MAX and INT_MIN.
  DenseCellSums(int x0, int y0, int width, int* cover, int* area, int* first, int* last)
      : m_x0(x0), m_y0(y0), m_width(width), m_cover(cover), m_area(area), m_first(first), m_last(last) {}

  // Whether any cell was kept.
  bool AnyCell() const { return m_any; }
  // Notes each kept cell in `tags` from `heads`, one word a pixel laid
  // out as the sums and zero, pairing them by `stacks` (called with
  // `context`).
  void NoteCells(std::uint32_t* heads, PixelTags* tags, StackTest stacks, void* context) {
    m_notes = heads;
    m_tags = tags;
    m_stacks = stacks;
    m_context = context;
  }
  // Whether the notes ran past what they hold (NoteCells).
  bool Stacked() const { return m_stacked; }
  // The subpath and tag the next lines come with (TaggedCell).
  void Tag(int sub, int tag) {
    m_sub = sub;
    m_tag = tag;
  }
  // The box of the lines' end points in whole pixels (AGG's box of its
  // cells); empty (min above max) before the first line.
  int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
  // Ends the last cell, as AGG does before it sorts.
  void Finish() { AddCurrent(); }

  void line(int x1, int y1, int x2, int y2) {
    enum dx_limit_e { dx_limit = 16384 << agg::poly_subpixel_shift };
    long long dx = (long long)x2 - (long long)x1;
    // Very long lines are drawn as halves only (where AGG's own cells go on
    // to draw the whole line as well, which LineClip keeps them from).
    if (dx >= dx_limit || dx <= -dx_limit) {
      int cx = (int)(((long long)x1 + (long long)x2) >> 1);
      int cy = (int)(((long long)y1 + (long long)y2) >> 1);
      line(x1, y1, cx, cy);
      line(cx, cy, x2, y2);
      return;
    }
    long long dy = (long long)y2 - (long long)y1;
    int ex1 = x1 >> agg::poly_subpixel_shift;
    int ey1 = y1 >> agg::poly_subpixel_shift;
    int ey2 = y2 >> agg::poly_subpixel_shift;
    const int ex2 = x2 >> agg::poly_subpixel_shift;
    min_x = std::min(min_x, std::min(ex1, ex2));
    max_x = std::max(max_x, std::max(ex1, ex2));
    min_y = std::min(min_y, std::min(ey1, ey2));
    max_y = std::max(max_y, std::max(ey1, ey2));
    int fy1 = y1 & agg::poly_subpixel_mask;
    int fy2 = y2 & agg::poly_subpixel_mask;
    int x_from, x_to;
    int rem, mod, lift, delta, first, incr;
    long long p;

    SetCell(ex1, ey1);
    if (ey1 == ey2) {
      HLine(ey1, x1, fy1, x2, fy2);
      return;
    }
    incr = 1;
    if (dx == 0) {
      int ex = x1 >> agg::poly_subpixel_shift;
      int two_fx = (x1 - (ex << agg::poly_subpixel_shift)) << 1;
      int area;
      first = agg::poly_subpixel_scale;
      if (dy < 0) {
        first = 0;
        incr = -1;
      }
      delta = first - fy1;
      m_cell_cover += delta;
      m_cell_area += two_fx * delta;
      ey1 += incr;
      SetCell(ex, ey1);
      delta = first + first - agg::poly_subpixel_scale;
      area = two_fx * delta;
      while (ey1 != ey2) {
        m_cell_cover = delta;
        m_cell_area = area;
        ey1 += incr;
        SetCell(ex, ey1);
      }
      delta = fy2 - agg::poly_subpixel_scale + first;
      m_cell_cover += delta;
      m_cell_area += two_fx * delta;
      return;
    }
    p = (agg::poly_subpixel_scale - fy1) * dx;
    first = agg::poly_subpixel_scale;
    if (dy < 0) {
      p = fy1 * dx;
      first = 0;
      incr = -1;
      dy = -dy;
    }
    delta = (int)(p / dy);
    mod = (int)(p % dy);
    if (mod < 0) {
      delta--;
      mod += dy;
    }
    x_from = x1 + delta;
    HLine(ey1, x1, fy1, x_from, first);
    ey1 += incr;
    SetCell(x_from >> agg::poly_subpixel_shift, ey1);
    if (ey1 != ey2) {
      p = agg::poly_subpixel_scale * dx;
      lift = (int)(p / dy);
      rem = (int)(p % dy);
      if (rem < 0) {
        lift--;
        rem += dy;
      }
      mod -= dy;
      while (ey1 != ey2) {
        delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= dy;
          delta++;
        }
        x_to = x_from + delta;
        HLine(ey1, x_from, agg::poly_subpixel_scale - first, x_to, first);
        x_from = x_to;
        ey1 += incr;
        SetCell(x_from >> agg::poly_subpixel_shift, ey1);
      }
    }
    HLine(ey1, x_from, agg::poly_subpixel_scale - first, x2, fy2);
  }

private:
  void AddCurrent() {
    if (!(m_cell_area | m_cell_cover)) return;
    m_any = true;
    const int row = m_cell_y - m_y0, col = m_cell_x - m_x0;
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(col);
    m_cover[at] += m_cell_cover;
    m_area[at] += m_cell_area;
    // The row's span first, so that the sums can be cleared if noting
    // runs out of memory.
    m_first[row] = std::min(m_first[row], col);
    m_last[row] = std::max(m_last[row], col);
    if (m_notes && !m_tags->Add(m_notes[at], at, m_cell_tag, [&](int earlier) {
          const int by_tags = StackByTags(earlier, m_cell_tag);
          return by_tags >= 0 ? by_tags == 1 : m_stacks(m_context, earlier, m_cell_tag, m_cell_y);
        })) {
      m_stacked = true;
      m_notes = nullptr;
    }
  }
  void SetCell(int x, int y) {
    if (x != m_cell_x || y != m_cell_y || m_sub != m_cell_sub || m_tag != m_cell_tag) {
      AddCurrent();
      m_cell_x = x;
      m_cell_y = y;
      m_cell_cover = 0;
      m_cell_area = 0;
      m_cell_sub = m_sub;
      m_cell_tag = m_tag;
    }
  }
  void HLine(int ey, int x1, int y1, int x2, int y2) {
    int ex1 = x1 >> agg::poly_subpixel_shift;
    int ex2 = x2 >> agg::poly_subpixel_shift;
    int fx1 = x1 & agg::poly_subpixel_mask;
    int fx2 = x2 & agg::poly_subpixel_mask;
    int delta, p, first;
    long long dx;
    int incr, lift, mod, rem;
    if (y1 == y2) {
      SetCell(ex2, ey);
      return;
    }
    if (ex1 == ex2) {
      delta = y2 - y1;
      m_cell_cover += delta;
      m_cell_area += (fx1 + fx2) * delta;
      return;
    }
    p = (agg::poly_subpixel_scale - fx1) * (y2 - y1);
    first = agg::poly_subpixel_scale;
    incr = 1;
    dx = (long long)x2 - (long long)x1;
    if (dx < 0) {
      p = fx1 * (y2 - y1);
      first = 0;
      incr = -1;
      dx = -dx;
    }
    delta = (int)(p / dx);
    mod = (int)(p % dx);
    if (mod < 0) {
      delta--;
      mod += dx;
    }
    m_cell_cover += delta;
    m_cell_area += (fx1 + first) * delta;
    ex1 += incr;
    SetCell(ex1, ey);
    y1 += delta;
    if (ex1 != ex2) {
      p = agg::poly_subpixel_scale * (y2 - y1 + delta);
      lift = (int)(p / dx);
      rem = (int)(p % dx);
      if (rem < 0) {
        lift--;
        rem += dx;
      }
      mod -= dx;
      while (ex1 != ex2) {
        delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= dx;
          delta++;
        }
        m_cell_cover += delta;
        m_cell_area += agg::poly_subpixel_scale * delta;
        y1 += delta;
        ex1 += incr;
        SetCell(ex1, ey);
      }
    }
    delta = y2 - y1;
    m_cell_cover += delta;
    m_cell_area += (fx2 + agg::poly_subpixel_scale - first) * delta;
  }

  int m_x0, m_y0, m_width;
  int* m_cover;
  int* m_area;
  int* m_first;
  int* m_last;
  std::uint32_t* m_notes = nullptr;
  PixelTags* m_tags = nullptr;
  StackTest m_stacks = nullptr;
  void* m_context = nullptr;
  bool m_stacked = false;
  bool m_any = false;
  // The subpath and tag of the lines coming (TaggedCell).
  int m_sub = 0, m_tag = 0;
  // AGG's current cell: where its first line starts a new one.
  int m_cell_x = INT_MAX, m_cell_y = INT_MAX, m_cell_cover = 0, m_cell_area = 0;
  int m_cell_sub = 0, m_cell_tag = 0;
};

class BoundedRasterizer : public ScanlineRasterizer {
  using Base = ScanlineRasterizer;

public:
  // Edges that may cross one row before the wide sweep is taken: their
  // cover and area sums stay far inside an int.
  static constexpr size_t kSafeDepth = 4096;

  BoundedRasterizer() {
    for (int i = 0; i < aa_scale; ++i) m_gamma[i] = i;
  }

  void reset() {
    Base::reset();
    m_ops.clear();
    m_pts.clear();
    m_wide.reset();
    m_union.reset();
    m_rows_union.reset();
    m_own = false;
    m_coincide = -1;
    m_spans_found = false;
    m_box_known = false;
    m_fed = false;
  }
  void clip_box(double x1, double y1, double x2, double y2) {
    reset();
    Base::clip_box(x1, y1, x2, y2);
    m_clip_set = true;
    m_clip[0] = x1;
    m_clip[1] = y1;
    m_clip[2] = x2;
    m_clip[3] = y2;
  }
  void filling_rule(agg::filling_rule_e rule) {
    Base::filling_rule(rule);
    m_rule = rule;
  }
  template <class GammaF>
  void gamma(const GammaF& fn) {
    Base::gamma(fn);
    for (int i = 0; i < aa_scale; ++i)
      m_gamma[i] = static_cast<int>(
          agg::uround(fn(static_cast<double>(i) / int(aa_mask)) * int(aa_mask)));
    m_shaped = true;
  }
  // No cover shaping, as a new rasteriser has; nothing to do unless a
  // shaping was set.
  void gamma(const agg::gamma_none& fn) {
    if (!m_shaped) return;
    Base::gamma(fn);
    for (int i = 0; i < aa_scale; ++i) m_gamma[i] = i;
    m_shaped = false;
  }
  void move_to_d(double x, double y) { Add(kMove, x, y); }
  void line_to_d(double x, double y) { Add(kLine, x, y); }
  void close_polygon() { Add(kClose, 0, 0); }

  bool rewind_scanlines() {
    Feed();
    if (m_union) {
      m_union->scan_y = m_union->y0;
      m_union->next = 0;
      m_union->active.clear();
      return m_union->y1 > m_union->y0;
    }
    if (m_own) {
      if (m_cells.total_cells() == 0) return false;
      m_scan_y = m_cells.min_y();
      if (m_rows_union) {
        Union& u = *m_rows_union;
        u.next = 0;
        u.active.clear();
      }
      return true;
    }
    // Neither: DenseCoverage used the path up.
    if (!m_wide) return false;
    m_wide->scan_y = m_wide->y0;
    m_wide->band_y0 = m_wide->band_y1 = m_wide->y0;
    return m_wide->y1 > m_wide->y0;
  }
  // With no cells, AGG's empty box.
  int min_x() const { return m_union ? m_union->x0 : m_wide ? m_wide->x0 : m_own ? m_cells.min_x() : kNoMin; }
  int max_x() const { return m_union ? m_union->x1 - 1 : m_wide ? m_wide->x1 - 1 : m_own ? m_cells.max_x() : kNoMax; }
  int min_y() const { return m_union ? m_union->y0 : m_wide ? m_wide->y0 : m_own ? m_cells.min_y() : kNoMin; }
  int max_y() const { return m_union ? m_union->y1 - 1 : m_wide ? m_wide->y1 - 1 : m_own ? m_cells.max_y() : kNoMax; }

  template <class Scanline>
  bool sweep_scanline(Scanline& sl) {
    if (m_union) return SweepUnion(sl);
    if (m_own) return SweepCells(sl);
    if (!m_wide) return false;
    Wide& w = *m_wide;
    const size_t width = static_cast<size_t>(w.x1 - w.x0);
    for (; w.scan_y < w.y1; ++w.scan_y) {
      if (w.scan_y >= w.band_y1) SumBand(w.scan_y);
      sl.reset_spans();
      const size_t row = static_cast<size_t>(w.scan_y - w.band_y0) * width;
      long long cover = 0;
      for (size_t i = 0; i < width; ++i) {
        cover += w.cover[row + i];
        const unsigned alpha = Alpha(cover * (1LL << (agg::poly_subpixel_shift + 1)) - w.area[row + i]);
        if (alpha) sl.add_cell(w.x0 + static_cast<int>(i), alpha);
      }
      if (sl.num_spans()) {
        sl.finalize(w.scan_y);
        ++w.scan_y;
        return true;
      }
    }
    return false;
  }

  // True once the scanlines come from the wide sums.
  bool SweptWide() const { return m_wide != nullptr; }
  // True once the scanlines come from the winding of repeated edges.
  bool SweptByWinding() const { return m_union != nullptr; }
  // True once some rows of the scanlines come from the winding: those
  // where pieces of the path overlap so that summed areas would not hold.
  bool SweptRowsByWinding() const { return m_rows_union != nullptr; }
  // How many rows those are.
  size_t RowsSweptByWinding() const {
    return m_rows_union ? size_t(std::count(m_mixed_rows.begin(), m_mixed_rows.end(), 1)) : 0;
  }
  // The room held for where the held path's edges lie (looked up when
  // cells of far-apart edges meet in a pixel), in edges.
  size_t EdgeSpanRoom() const { return m_spans.capacity(); }
  // Whether paths are looked through for every repeated edge (on unless
  // set); glyph outlines, whose contours rarely share a slanted edge, are
  // looked through for level and upright ones only.
  void CheckRepeatedEdges(bool on) {
    m_check_repeats = on;
    m_coincide = -1;
  }
  // Whether pixels are looked through for edges stacked within them
  // (CellsStack; on unless set, and only where repeated edges are looked
  // for); glyph outlines keep their summed areas.
  void CheckStackedCells(bool on) { m_check_stacks = on; }

  // Whether the held path may have made more than `cells` cells (about one
  // a pixel its edges pass, two more an edge, the clip left aside): a
  // rasteriser kept for later paths is let go after one that did, so that
  // it does not hold that memory.
  bool MayExceedCells(double cells) const {
    // No edge adds more than the held box's width and height and 2, and
    // there is at most one an operator and one more: a path of few edges
    // against its box (a glyph) is settled without walking them, with a
    // margin far above the rounding of the sum below. Only for a path that
    // starts with a move (else its first edge starts at the origin, which
    // may lie outside the box) and whose points are all numbers (the box
    // leaves out those that are not).
    if (!m_pts.empty() && m_ops.front() == kMove) {
      double box[4];
      if (HeldBox(box)) {
        const double most = (static_cast<double>(m_ops.size()) + 1) * ((box[2] - box[0]) + (box[3] - box[1]) + 2);
        if (2 * most <= cells) return false;
      }
    }
    double bound = 0;
    ForEachEdge([&](double x0, double y0, double x1, double y1) {
      bound += std::fabs(x1 - x0) + std::fabs(y1 - y0) + 2;
    });
    return !(bound <= cells);
  }

  // Coordinates (two a point) of the fixed points the thread keeps room for
  // between paths.
  static constexpr size_t kKeptFixedCoords = size_t(1) << 17;
  // The room the thread keeps for them now.
  static size_t KeptFixedCapacity() { return ThreadFixed().capacity(); }
  // Slots of the tables of edges the thread keeps between paths (two an
  // operator of the path, rounded up to a power of two), and those it
  // keeps now.
  static constexpr size_t kKeptEdgeSlots = size_t(1) << 16;
  static size_t KeptEdgeSlots() {
    const EdgeTables& t = ThreadEdgeTables();
    return std::max(t.table.capacity(), t.lines.capacity());
  }

  // The box of the held points (x0, y0, x1, y1); there is at least one.
  // False when a coordinate is not a number (the box leaves it out).
  bool HeldBox(double box[4]) const {
    // Asked more than once a path (whether to sum it in place, how deep it
    // may stack, whether to keep the rasteriser): found once.
    if (!m_box_known) {
      m_box_numbers = FindHeldBox(m_box);
      m_box_known = true;
    }
    std::copy(m_box, m_box + 4, box);
    return m_box_numbers;
  }
  bool FindHeldBox(double box[4]) const {
    box[0] = box[2] = m_pts[0];
    box[1] = box[3] = m_pts[1];
    bool numbers = true;
    for (size_t i = 0; i + 1 < m_pts.size(); i += 2) {
      box[0] = std::min(box[0], m_pts[i]);
      box[1] = std::min(box[1], m_pts[i + 1]);
      box[2] = std::max(box[2], m_pts[i]);
      box[3] = std::max(box[3], m_pts[i + 1]);
      numbers &= !std::isnan(m_pts[i]) & !std::isnan(m_pts[i + 1]);
    }
    return numbers;
  }

  // Cuts an x0, y0, x1, y1 box to the clip box, when one is set.
  void CutToClip(double box[4]) const {
    if (!m_clip_set) return;
    box[0] = std::max(box[0], std::min(m_clip[0], m_clip[2]));
    box[1] = std::max(box[1], std::min(m_clip[1], m_clip[3]));
    box[2] = std::min(box[2], std::max(m_clip[0], m_clip[2]));
    box[3] = std::min(box[3], std::max(m_clip[1], m_clip[3]));
  }

  // Whether the held path is better summed per pixel than swept: its box,
  // cut to the clip, has at most `max_pixels` pixels and few against its
  // vertices (the edges of a run of text or glyphs, large ones too, not a
  // wide shape of a few edges, whose rows hold few cells to sort).
  bool DenseFits(long long max_pixels) const {
    if (m_fed || m_pts.empty()) return false;
    double box[4];
    HeldBox(box);
    CutToClip(box);
    // Not a number anywhere fails every comparison.
    if (!(box[0] <= box[2] && box[1] <= box[3])) return false;
    const double pixels = (box[2] - box[0] + 3) * (box[3] - box[1] + 3);
    return pixels <= static_cast<double>(max_pixels) && pixels <= 32.0 * static_cast<double>(m_pts.size() / 2) + 256;
  }

  // The held path's coverage as rows of one byte a pixel over the box of
  // its cells, for small paths such as glyphs: the cells are summed per
  // pixel and each row is read from left to right, which gives the bytes
  // the sweep gives without sorting any row. 1 when made (`x0`, `y0`, `w`,
  // `h` and `covers` set); 0 when the path makes no cell; -1 when it is left
  // to be swept as usual: its box has more than `max_pixels` pixels, it
  // could stack deeper than the sums hold, or its pieces overlap where
  // summed areas do not hold (WindingMixes, CellsStack), whose rows the
  // sweep takes by winding.
  int DenseCoverage(long long max_pixels, int& x0, int& y0, unsigned& w, unsigned& h,
                    std::vector<unsigned char>& covers) {
    if (m_fed || (m_ops.size() > 256 && !SurelyShallow() && TooDeep()) || Coincides()) return -1;
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    // Where every point lies inside the clip box, AGG's clipper hands each
    // line on as it is, and the points' box holds every cell: the lines go
    // straight into sums over that box.
    int fixed[4];
    const bool inside = StartsWithMove() && HeldFixedBox(fixed) && (!m_clip_set || FixedBoxInClip(fixed));
    if (inside) {
      const int bx0 = fixed[0] >> agg::poly_subpixel_shift, by0 = fixed[1] >> agg::poly_subpixel_shift;
      const long long bw = static_cast<long long>(fixed[2] >> agg::poly_subpixel_shift) - bx0 + 1;
      const long long bh = static_cast<long long>(fixed[3] >> agg::poly_subpixel_shift) - by0 + 1;
      if (bw <= kSumPixels && bh <= kSumPixels && bw * bh <= kSumPixels)
        return SumInPlace(
            max_pixels, bx0, by0, static_cast<int>(bw), static_cast<int>(bh),
            [&](DenseCellSums& sums) { FeedUnclipped(sums, TagsCells()); }, x0, y0, w, h, covers);
    }
    LineClip clipper;
    if (m_clip_set && !inside)
      clipper.clip_box(Conv::upscale(m_clip[0]), Conv::upscale(m_clip[1]), Conv::upscale(m_clip[2]),
                       Conv::upscale(m_clip[3]));
    // The clipped lines first, for the box their cells lie in; a box too
    // large to sum in place is left to AGG's cells.
    m_held.reset();
    FeedClipped(clipper, m_held, [] {}, TagsCells());
    if (m_held.Lines().empty()) {
      m_fed = true;
      return 0;
    }
    const long long box_w = static_cast<long long>(m_held.max_x) - m_held.min_x + 1;
    const long long box_h = static_cast<long long>(m_held.max_y) - m_held.min_y + 1;
    if (box_w > kSumPixels || box_h > kSumPixels || box_w * box_h > kSumPixels)
      return SortedCoverage(max_pixels, x0, y0, w, h, covers);
    return SumInPlace(
        max_pixels, m_held.min_x, m_held.min_y, static_cast<int>(box_w), static_cast<int>(box_h),
        [&](DenseCellSums& sums) {
          for (const HeldLines::Line& l : m_held.Lines()) {
            sums.Tag(l.sub, l.tag);
            sums.line(l.x1, l.y1, l.x2, l.y2);
          }
        },
        x0, y0, w, h, covers);
  }

private:
  enum : unsigned char { kMove, kLine, kClose };
  static constexpr int kNoMin = INT_MAX, kNoMax = INT_MIN;
  // Pixels of the largest box DenseCoverage sums in place (8 bytes each,
  // kept by the rasteriser).
  static constexpr long long kSumPixels = 1 << 18;

  // DenseCoverage from the cells of the lines `feed` makes, summed in place
  // over a box of `bw` by `bh` pixels from (bx0, by0) that holds every
  // cell; the covers are read over the box of the lines' ends.
  template <class Feed>
  int SumInPlace(long long max_pixels, int bx0, int by0, int bw, int bh, Feed&& feed, int& x0, int& y0,
                 unsigned& w, unsigned& h, std::vector<unsigned char>& covers) {
    const size_t pixels = size_t(bw) * size_t(bh);
    // The sums are kept zero between paths: only the cells' pixels are
    // touched, and each row is cleared where it is read.
    if (m_sum_cover.size() < pixels) {
      m_sum_cover.resize(pixels, 0);
      m_sum_area.resize(pixels, 0);
    }
    m_row_first.assign(size_t(bh), INT_MAX);
    m_row_last.assign(size_t(bh), INT_MIN);
    DenseCellSums sums(bx0, by0, bw, m_sum_cover.data(), m_sum_area.data(), m_row_first.data(), m_row_last.data());
    const bool notes = TagsCells();
    bool stacked = false;
    if (notes) {
      if (m_sum_notes.size() < pixels) m_sum_notes.resize(pixels, 0);
      m_pixel_cells.Clear();
      sums.NoteCells(
          m_sum_notes.data(), &m_pixel_cells,
          [](void* self, int a, int b, int ey) { return static_cast<BoundedRasterizer*>(self)->MayStack(a, b, ey); },
          this);
    }
    {
      // The sums and notes are kept zero between paths, even where the
      // feed runs out of memory.
      struct Guard {
        BoundedRasterizer* self;
        int bw, bh;
        bool notes, armed = true;
        ~Guard() {
          if (notes) self->ClearNotes(bw, bh);
          if (armed) self->ClearSums(bw, bh);
        }
      } guard{this, bw, bh, notes};
      feed(sums);
      sums.Finish();
      if (notes && !sums.Stacked())
        for (const size_t at : m_pixel_cells.Noted()) {
          m_pixel_cells.Tags(m_sum_notes[at], m_pixel_tags);
          if (PixelStacks(m_pixel_tags, bx0 + int(at % size_t(bw)), by0 + int(at / size_t(bw)))) {
            stacked = true;
            break;
          }
        }
      guard.armed = false;
    }
    // The notes are cleared with the path: a later one may be swept.
    if (notes && pixels > kSumPixels / 4)
      m_pixel_cells.Release();
    else
      m_pixel_cells.Clear();
    if (!sums.AnyCell()) {
      m_fed = true;
      return 0;
    }
    const long long ew = static_cast<long long>(sums.max_x) - sums.min_x + 1;
    const long long eh = static_cast<long long>(sums.max_y) - sums.min_y + 1;
    if (ew * eh > max_pixels) {
      ClearSums(bw, bh);
      return -1;
    }
    m_fed = true;
    x0 = sums.min_x;
    y0 = sums.min_y;
    w = static_cast<unsigned>(ew);
    h = static_cast<unsigned>(eh);
    covers.assign(static_cast<size_t>(ew * eh), 0);
    const int dx = sums.min_x - bx0, dy = sums.min_y - by0;
    const bool mixed = !m_shaped && m_rule == agg::fill_non_zero ? ReadSums<false>(bw, dx, dy, w, h, covers.data())
                                                                 : ReadSums<true>(bw, dx, dy, w, h, covers.data());
    if (mixed || stacked || sums.Stacked()) return SweepByWindingInstead(covers);
    return 1;
  }

  // Clears the notes of the cells of a box of `box_w` by `box_h` pixels.
  void ClearNotes(int box_w, int box_h) {
    for (int r = 0; r < box_h; ++r) {
      if (m_row_first[size_t(r)] > m_row_last[size_t(r)]) continue;
      const size_t at = size_t(r) * size_t(box_w);
      std::fill(m_sum_notes.begin() + std::ptrdiff_t(at) + m_row_first[size_t(r)],
                m_sum_notes.begin() + std::ptrdiff_t(at) + m_row_last[size_t(r)] + 1, std::uint32_t(0));
    }
  }

  // The winding of the nonzero rule at a pixel's side, in AGG's cover
  // units (a full row crossed once is one poly_subpixel_scale): summed
  // areas give the region's coverage only while it stays within one
  // winding and keeps its sign. Where pieces overlap so that a pixel holds
  // edges against a winding of two, or an edge across which the winding
  // turns from one sign to the other (pieces of opposite orientation
  // meeting, a glyph's contours overlapping in a stem), the areas add up
  // to a pixel full or empty that the region covers in part.
  static bool WindingMixes(long long before, long long after) {
    constexpr long long kOnce = agg::poly_subpixel_scale;
    return after > kOnce || after < -kOnce || (before > 0 && after < 0) || (before < 0 && after > 0);
  }

  // DenseCoverage's answer when its sums found mixed winding: the path is
  // left to the sweep, which takes those rows by winding (the sums are
  // cleared).
  int SweepByWindingInstead(std::vector<unsigned char>& covers) {
    covers.clear();
    m_fed = false;
    return -1;
  }

  // Whether the first line drawn starts at a held point: AGG's clipper
  // starts a line drawn before any move at the origin.
  bool StartsWithMove() const {
    for (unsigned char op : m_ops) {
      if (op == kMove) return true;
      if (op == kLine) return false;
    }
    return true;
  }
  // The held points' box in AGG's fixed point (x0, y0, x1, y1); false when
  // a point is not a number or lies beyond what fixed point holds.
  bool HeldFixedBox(int box[4]) const {
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    if (m_pts.empty()) return false;
    double lo_x = m_pts[0], lo_y = m_pts[1], hi_x = m_pts[0], hi_y = m_pts[1];
    bool numbers = true;
    for (size_t i = 0; i + 1 < m_pts.size(); i += 2) {
      const double x = m_pts[i], y = m_pts[i + 1];
      numbers &= x == x && y == y;
      lo_x = x < lo_x ? x : lo_x;
      hi_x = x > hi_x ? x : hi_x;
      lo_y = y < lo_y ? y : lo_y;
      hi_y = y > hi_y ? y : hi_y;
    }
    if (!numbers || !(std::fabs(lo_x) < kFixedSafe && std::fabs(hi_x) < kFixedSafe &&
                      std::fabs(lo_y) < kFixedSafe && std::fabs(hi_y) < kFixedSafe))
      return false;
    // The rounding to fixed point keeps the order of values.
    box[0] = Conv::upscale(lo_x);
    box[1] = Conv::upscale(lo_y);
    box[2] = Conv::upscale(hi_x);
    box[3] = Conv::upscale(hi_y);
    return true;
  }
  // Whether a fixed-point box lies within the clip box in fixed point,
  // edges included (where AGG's clipper flags no point).
  bool FixedBoxInClip(const int box[4]) const {
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    for (double c : m_clip)
      if (!(std::fabs(c) < kFixedSafe)) return false;
    const int cx1 = Conv::upscale(std::min(m_clip[0], m_clip[2])), cx2 = Conv::upscale(std::max(m_clip[0], m_clip[2]));
    const int cy1 = Conv::upscale(std::min(m_clip[1], m_clip[3])), cy2 = Conv::upscale(std::max(m_clip[1], m_clip[3]));
    return box[0] >= cx1 && box[2] <= cx2 && box[1] >= cy1 && box[3] <= cy2;
  }
  // Coordinates of this size and more are left to the clipper.
  static constexpr double kFixedSafe = 8.0e6;

  // FeedClipped without a clip box: AGG's clipper then hands each line on
  // from the point it was last at (the origin at first).
  template <class Cells>
  void FeedUnclipped(Cells& cells, bool tag) const {
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    int start_x = 0, start_y = 0, at_x = 0, at_y = 0;
    unsigned char status = kClose;
    size_t k = 0;
    int sub = 0, edge = 0;
    auto line_to = [&](int x, int y) {
      if (tag) TagLines(cells, sub, LineTag(edge, LineWay(at_x, at_y, x, y)));
      ++edge;
      cells.line(at_x, at_y, x, y);
      at_x = x;
      at_y = y;
    };
    for (unsigned char op : m_ops) {
      if (op == kMove) {
        if (status == kLine) line_to(start_x, start_y);
        ++sub;
        ++edge;
        at_x = start_x = Conv::upscale(m_pts[k]);
        at_y = start_y = Conv::upscale(m_pts[k + 1]);
        status = kMove;
        k += 2;
      } else if (op == kLine) {
        line_to(Conv::upscale(m_pts[k]), Conv::upscale(m_pts[k + 1]));
        status = kLine;
        k += 2;
      } else if (status == kLine) {
        line_to(start_x, start_y);
        status = kClose;
      }
    }
    if (status == kLine) line_to(start_x, start_y);
  }

  // DenseCoverage through AGG's stored cells, for boxes too large to sum
  // in place: the cells of each row are summed into one row of sums.
  int SortedCoverage(long long max_pixels, int& x0, int& y0, unsigned& w, unsigned& h,
                     std::vector<unsigned char>& covers) {
    agg::rasterizer_cells_aa<UnsortedCell>& cells = m_unsorted;
    cells.reset();
    LineClip clipper;
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    if (m_clip_set)
      clipper.clip_box(Conv::upscale(m_clip[0]), Conv::upscale(m_clip[1]), Conv::upscale(m_clip[2]),
                       Conv::upscale(m_clip[3]));
    const bool notes = TagsCells();
    FeedClipped(clipper, cells, [] {}, notes);
    cells.sort_cells();
    if (cells.total_cells() == 0) {
      m_fed = true;
      return 0;
    }
    x0 = cells.min_x();
    y0 = cells.min_y();
    const long long width = static_cast<long long>(cells.max_x()) - x0 + 1;
    const long long height = static_cast<long long>(cells.max_y()) - y0 + 1;
    if (width <= 0 || height <= 0 || width * height > max_pixels) return -1;
    m_fed = true;
    w = static_cast<unsigned>(width);
    h = static_cast<unsigned>(height);
    covers.assign(static_cast<size_t>(width * height), 0);
    m_row_cover.assign(static_cast<size_t>(width), 0);
    m_row_area.assign(static_cast<size_t>(width), 0);
    if (notes) m_row_notes.assign(static_cast<size_t>(width), 0);
    // Nothing of a path summed in place before is kept.
    m_pixel_cells.Clear();
    bool mixed = false, stacked = false;
    for (int y = y0; y <= cells.max_y(); ++y) {
      unsigned n = cells.scanline_num_cells(static_cast<unsigned>(y));
      if (n == 0) continue;
      const UnsortedCell* const* c = cells.scanline_cells(static_cast<unsigned>(y));
      int first = INT_MAX, last = INT_MIN;
      for (; n; --n, ++c) {
        const int i = (*c)->x - x0;
        m_row_cover[static_cast<size_t>(i)] += (*c)->cover;
        m_row_area[static_cast<size_t>(i)] += (*c)->area;
        if (notes && !stacked && (*c)->cover != 0) {
          const int tag = (*c)->tag;
          stacked = !m_pixel_cells.Add(m_row_notes[static_cast<size_t>(i)], size_t(i), tag,
                                       [&](int earlier) { return MayStack(earlier, tag, y); });
        }
        first = std::min(first, i);
        last = std::max(last, i);
      }
      // Between the first and the last pixel with cells, a pixel takes its
      // own cells' area against the cover of every cell up to it; the last
      // one only where its area is not zero, as the sweep ends there.
      unsigned char* out = covers.data() + static_cast<size_t>(y - y0) * w;
      long long cover = 0;
      for (int i = first; i <= last; ++i) {
        const size_t at = static_cast<size_t>(i);
        const long long before = cover;
        cover += m_row_cover[at];
        mixed |= m_rule == agg::fill_non_zero && WindingMixes(before, cover);
        const long long area = m_row_area[at];
        if (i < last || area != 0) out[i] = static_cast<unsigned char>(Alpha(cover * (1LL << (agg::poly_subpixel_shift + 1)) - area));
        m_row_cover[at] = 0;
        m_row_area[at] = 0;
      }
      if (notes && !stacked)
        for (const size_t at : m_pixel_cells.Noted()) {
          m_pixel_cells.Tags(m_row_notes[at], m_pixel_tags);
          if (PixelStacks(m_pixel_tags, x0 + int(at), y)) {
            stacked = true;
            break;
          }
        }
      m_pixel_cells.Clear();
      if (notes)
        for (int i = first; i <= last; ++i) m_row_notes[size_t(i)] = 0;
    }
    if (mixed || stacked) return SweepByWindingInstead(covers);
    return 1;
  }

  // The covers of `w` by `h` pixels of the in-place sums (`stride` ints a
  // row), from column `dx` and row `dy` of theirs, into `covers`, the sums
  // cleared as they are read. Between the first and the
  // last pixel with cells, a pixel takes its own cells' area against the
  // cover of every cell up to it; the last one only where its area is not
  // zero, as the sweep ends there. Without `kAlpha` (no cover shaping, the
  // nonzero rule), Alpha's steps are taken in line, from locals that the
  // byte stores cannot be taken to change.
  // True when the nonzero rule's winding mixes (WindingMixes) at a pixel
  // with cells.
  template <bool kAlpha>
  bool ReadSums(int stride, int dx, int dy, unsigned w, unsigned h, unsigned char* covers) {
    const bool nonzero = m_rule == agg::fill_non_zero;
    bool mixed = false;
    for (unsigned r = 0; r < h; ++r) {
      const size_t row = size_t(r) + size_t(dy);
      const int first = m_row_first[row], last = m_row_last[row];
      if (first > last) continue;
      int* cover_row = m_sum_cover.data() + row * size_t(stride);
      int* area_row = m_sum_area.data() + row * size_t(stride);
      unsigned char* out = covers + size_t(r) * w;
      long long cover = 0;
      for (int i = first; i < last; ++i) {
        const long long before = cover;
        cover += cover_row[i];
        mixed |= nonzero && WindingMixes(before, cover);
        const long long area = cover * (1LL << (agg::poly_subpixel_shift + 1)) - area_row[i];
        if constexpr (kAlpha) {
          out[i - dx] = static_cast<unsigned char>(Alpha(area));
        } else {
          long long a = area >> (agg::poly_subpixel_shift * 2 + 1 - aa_shift);
          a = a < 0 ? -a : a;
          out[i - dx] = static_cast<unsigned char>(a > 255 ? 255 : a);
        }
        cover_row[i] = 0;
        area_row[i] = 0;
      }
      const long long before = cover;
      cover += cover_row[last];
      mixed |= nonzero && WindingMixes(before, cover);
      if (area_row[last] != 0)
        out[last - dx] = static_cast<unsigned char>(Alpha(cover * (1LL << (agg::poly_subpixel_shift + 1)) - area_row[last]));
      cover_row[last] = 0;
      area_row[last] = 0;
    }
    return mixed;
  }

  // Clears the in-place sums of a box of `box_w` by `box_h` pixels.
  void ClearSums(int box_w, int box_h) {
    for (int r = 0; r < box_h; ++r) {
      if (m_row_first[r] > m_row_last[r]) continue;
      const size_t at = size_t(r) * size_t(box_w);
      std::fill(m_sum_cover.begin() + at + m_row_first[r], m_sum_cover.begin() + at + m_row_last[r] + 1, 0);
      std::fill(m_sum_area.begin() + at + m_row_first[r], m_sum_area.begin() + at + m_row_last[r] + 1, 0);
    }
  }

  // Cells AGG may keep for one batch; its own limit is about four million.
  static constexpr unsigned kBatchCells = 1u << 20;
  // Pixels of one band of the wide sums (16 bytes each): a taller box is
  // summed band by band, each from all the edges.
  static constexpr size_t kBandPixels = size_t(1) << 22;

  // Cover and area per pixel of the rows [band_y0, band_y1) of the path's
  // box, summed over every batch of cells.
  struct Wide {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int band_y0 = 0, band_y1 = 0;
    std::vector<long long> cover, area;
    int scan_y = 0;
  };

  void Add(unsigned char op, double x, double y) {
    if (m_fed) reset();
    m_coincide = -1;
    m_box_known = false;
    m_spans_found = false;
    m_ops.push_back(op);
    if (op != kClose) {
      m_pts.push_back(x);
      m_pts.push_back(y);
    }
  }

  unsigned Alpha(long long area) const {
    long long cover = area >> (agg::poly_subpixel_shift * 2 + 1 - aa_shift);
    if (cover < 0) cover = -cover;
    if (m_rule == agg::fill_even_odd) {
      cover &= aa_mask2;
      if (cover > aa_scale) cover = aa_scale2 - cover;
    }
    if (cover > aa_mask) cover = aa_mask;
    return static_cast<unsigned>(m_gamma[cover]);
  }

  // Calls edge(x0, y0, x1, y1) for every edge the held vertices make, the
  // closing edges included, and moved() at each move, after the edge that
  // closes the subpath before it.
  template <class Fn>
  void ForEachEdge(Fn&& edge) const {
    ForEachEdge(edge, [] {});
  }
  template <class Fn, class Moved>
  void ForEachEdge(Fn&& edge, Moved&& moved) const {
    struct Point {
      double x, y;
    };
    WalkEdges([](double x, double y) { return Point{x, y}; },
              [&](const Point& p, const Point& q) { edge(p.x, p.y, q.x, q.y); }, moved);
  }
  // ForEachEdge's walk with each held point made what `point(x, y)` makes
  // of it, once, as the walk reaches it (the origin first): edge(a, b) for
  // every edge, the closing ones included, and moved() at each move.
  template <class Convert, class Fn, class Moved>
  void WalkEdges(Convert&& point, Fn&& edge, Moved&& moved) const {
    using Point = decltype(point(0.0, 0.0));
    const double* pt = m_pts.data();
    Point c = point(0.0, 0.0), s = c;
    bool open = false;
    for (unsigned char op : m_ops) {
      if (op == kMove) {
        if (open) edge(c, s);
        moved();
        c = s = point(pt[0], pt[1]);
        pt += 2;
        open = false;
      } else if (op == kLine) {
        const Point n = point(pt[0], pt[1]);
        pt += 2;
        edge(c, n);
        c = n;
        open = true;
      } else {
        if (open) edge(c, s);
        c = s;
        open = false;
      }
    }
    if (open) edge(c, s);
  }

  // A quick sufficient test that TooDeep is false, for paths of up to
  // kSafeDepth edges (a run of text): no row can stack more edges than
  // there are, and no edge makes more cells than the box of all the
  // points is wide and high.
  bool SurelyShallow() const {
    if (m_ops.size() + 1 > kSafeDepth || m_pts.empty()) return false;
    double box[4];
    HeldBox(box);
    const double per_edge = (box[2] - box[0]) + (box[3] - box[1]) + 1;
    // Not a number anywhere fails the comparison; the margin is far above
    // the rounding of TooDeep's sum.
    return static_cast<double>(m_ops.size() + 1) * per_edge <= 2.9e6;
  }

  // Whether AGG alone could miscount the held path inside the clip box:
  // more edges crossing one pixel row than its sums hold, or more cells
  // than it keeps.
  bool TooDeep() const {
    double top = -1e7, bottom = 1e7, left = -1e7, right = 1e7;
    if (m_clip_set) {
      left = std::min(m_clip[0], m_clip[2]);
      right = std::max(m_clip[0], m_clip[2]);
      top = std::min(m_clip[1], m_clip[3]);
      bottom = std::max(m_clip[1], m_clip[3]);
    }
    const long long first = static_cast<long long>(std::floor(top));
    const long long last = static_cast<long long>(std::floor(bottom));
    // Edges starting and ending per row over the clip's rows, or through a
    // sorted list when the clip has far more rows than there are edges.
    const size_t rows = static_cast<size_t>(last - first) + 2;
    const bool dense = rows <= 4 * m_ops.size() + 1024;
    std::vector<int> diff(dense ? rows : 0);
    std::vector<std::pair<long long, int>> events;
    double cells = 0;
    ForEachEdge([&](double x0, double y0, double x1, double y1) {
      const double lo = std::min(y0, y1), hi = std::max(y0, y1);
      if (!(lo == lo) || !(hi == hi) || hi < top || lo > bottom) return;
      // Cells: about one per pixel the edge passes inside the clip.
      const double cx0 = std::clamp(x0, left, right), cx1 = std::clamp(x1, left, right);
      cells += std::fabs(cx1 - cx0) + (std::min(hi, bottom) - std::max(lo, top)) + 1;
      const long long a = std::max(first, static_cast<long long>(std::floor(std::max(lo, top))));
      const long long b = std::min(last, static_cast<long long>(std::floor(std::min(hi, bottom))));
      if (dense) {
        ++diff[static_cast<size_t>(a - first)];
        --diff[static_cast<size_t>(b - first) + 1];
      } else {
        events.emplace_back(a, 1);
        events.emplace_back(b + 1, -1);
      }
    });
    if (cells > 3.0e6) return true;
    long long depth = 0;
    if (dense) {
      for (int d : diff)
        if ((depth += d) > static_cast<long long>(kSafeDepth)) return true;
    } else {
      std::sort(events.begin(), events.end());
      for (const auto& e : events)
        if ((depth += e.second) > static_cast<long long>(kSafeDepth)) return true;
    }
    return false;
  }

  // Hands the held vertices to AGG's clipper as its rasteriser takes them,
  // each subpath closed; after() runs once per operator. With `tag`, the
  // cells are tagged with their subpath (one a move) and edge (one a line
  // handed on, closing ones too, and one skipped at each move, so that
  // edges one apart are neighbours on a subpath), as FindEdgeSpans numbers
  // them.
  template <class Cells, class After>
  void FeedClipped(LineClip& clipper, Cells& cells, After&& after, bool tag = false) const {
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    int start_x = 0, start_y = 0;
    unsigned char status = kClose;
    size_t k = 0;
    int sub = 0, edge = 0, at_x = 0, at_y = 0;
    auto line_to = [&](int x, int y) {
      if (tag) TagLines(cells, sub, LineTag(edge, LineWay(at_x, at_y, x, y)));
      ++edge;
      at_x = x;
      at_y = y;
      clipper.line_to(cells, x, y);
    };
    for (unsigned char op : m_ops) {
      if (op == kMove) {
        if (status == kLine) line_to(start_x, start_y);
        ++sub;
        ++edge;
        at_x = start_x = Conv::upscale(m_pts[k]);
        at_y = start_y = Conv::upscale(m_pts[k + 1]);
        clipper.move_to(start_x, start_y);
        status = kMove;
        k += 2;
      } else if (op == kLine) {
        line_to(Conv::upscale(m_pts[k]), Conv::upscale(m_pts[k + 1]));
        status = kLine;
        k += 2;
      } else if (status == kLine) {
        line_to(start_x, start_y);
        status = kClose;
      }
      after();
    }
    if (status == kLine) line_to(start_x, start_y);
  }

  // Sets the tag of the lines `cells` take next (TaggedCell).
  template <class Cell>
  static void TagLines(agg::rasterizer_cells_aa<Cell>& cells, int sub, int tag) {
    Cell c;
    c.initial();
    c.sub = sub;
    c.tag = tag;
    cells.style(c);
  }
  static void TagLines(agg::rasterizer_cells_aa<agg::cell_aa>&, int, int) {}
  template <class Lines>
  static void TagLines(Lines& lines, int sub, int tag) {
    lines.Tag(sub, tag);
  }

  // Hands the held vertices to AGG's rasteriser, or, when they could go
  // beyond what it counts, to AGG's cells batch by batch, summed per pixel.
  void Feed() {
    if (m_fed) return;
    m_fed = true;
    if (Coincides() && SetUpUnion()) return;
    if (m_ops.size() > 256 && !SurelyShallow() && TooDeep() && FeedWide()) return;  // summed band by band when swept
    // AGG's cells, made as its rasteriser makes them, and looked through
    // for mixed winding before they are swept.
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    m_cells.reset();
    LineClip clipper;
    if (m_clip_set)
      clipper.clip_box(Conv::upscale(m_clip[0]), Conv::upscale(m_clip[1]), Conv::upscale(m_clip[2]),
                       Conv::upscale(m_clip[3]));
    FeedClipped(clipper, m_cells, [] {}, TagsCells());
    m_cells.sort_cells();
    m_own = true;
    // Rows where the winding mixes are swept by winding, the others as AGG
    // sweeps them.
    if (m_rule == agg::fill_non_zero && m_cells.total_cells() > 0 && MarkMixedRows() && SetUpUnion()) {
      m_rows_union = std::move(m_union);
      m_rows_union->scan_y = m_rows_union->y0;
      // A quarter of the sub-rows: along a straight stretch a sub-row's
      // middle gives its band's mean exactly, so only bands holding a
      // vertex or a crossing lose a little.
      m_rows_union->rows = std::min(m_rows_union->rows, kMixedRowSamples);
    }
  }

  static constexpr int kMixedRowSamples = agg::poly_subpixel_scale / 4;

  // Marks the rows of the sorted cells that hold a pixel where the nonzero
  // rule's winding mixes (WindingMixes) or, with the cells tagged, where
  // cells stack (CellsStack); true when there is one.
  bool MarkMixedRows() {
    bool any = false;
    const bool tagged = TagsCells();
    m_mixed_rows.assign(size_t(m_cells.max_y() - m_cells.min_y()) + 1, 0);
    for (int y = m_cells.min_y(); y <= m_cells.max_y(); ++y) {
      unsigned n = m_cells.scanline_num_cells(static_cast<unsigned>(y));
      const TaggedCell* const* c = m_cells.scanline_cells(static_cast<unsigned>(y));
      long long cover = 0;
      while (n) {
        const int x = (*c)->x;
        const long long before = cover;
        const TaggedCell* const* pixel = c;
        for (; n && (*c)->x == x; --n, ++c) cover += (*c)->cover;
        if (WindingMixes(before, cover) || (tagged && c - pixel > 1 && CellsStack(pixel, size_t(c - pixel), y))) {
          m_mixed_rows[size_t(y - m_cells.min_y())] = 1;
          any = true;
          break;
        }
      }
    }
    return any;
  }

  // Summed areas give a pixel's coverage only while the winding in it
  // stays within one step of the winding at its left side. Edges running
  // one way close together within a pixel may stack it a step higher
  // between them while the cover on both sides of the pixel stays within
  // one step, as at the corners of a shape drawn twice a fraction of a
  // pixel apart. Two cells of a pixel are taken as such edges where their
  // lines run less than a quarter turn apart (NearWays), both down the
  // rows or both up them, over rows of the pixel they share, unless one
  // pass of the path through the pixel made both: a flattened curve that
  // leaves a pixel and comes back, or a subpath's first and closing edges,
  // which may be two pieces of one edge. Edges that only meet end to end
  // in a pixel, as touching tiles and the triangles of a mesh do, share no
  // row of it and keep the summed areas. Pixels on the clip box's sides
  // are left out, where the clipper lays the parts of edges beyond the box
  // along the side, on top of each other. (Glyph masks keep their summed
  // areas, as other renderers draw glyphs.)
  //
  // Whether the `count` cells of one pixel of row `ey` stack.
  bool CellsStack(const TaggedCell* const* cells, size_t count, int ey) {
    m_pixel_tags.clear();
    for (size_t i = 0; i < count; ++i)
      if (cells[i]->cover != 0) m_pixel_tags.push_back(cells[i]->tag);
    return PixelStacks(m_pixel_tags, cells[0]->x, ey);
  }

  // Whether the cells of pixel (ex, ey), by their tags, stack: two that
  // may (MayStack) once the pairs of cells an edge shared by two pieces of
  // the path makes, one each way, are left out; or more than kMaxCells.
  bool PixelStacks(std::vector<int>& tags, int ex, int ey) {
    const size_t n = tags.size();
    if (n < 2) return false;
    if (n > PixelTags::kMaxCells) return !OnClipSide(ex);
    bool may = false;
    for (size_t i = 1; i < n && !may; ++i)
      for (size_t j = 0; j < i && !may; ++j) may = MayStack(tags[j], tags[i], ey);
    if (!may) return false;
    for (size_t i = 0; i < n; ++i) {
      if (tags[i] < 0) continue;
      for (size_t j = i + 1; j < n; ++j)
        if (tags[j] >= 0 && Reversed(tags[i], tags[j])) {
          tags[i] = tags[j] = -1;
          break;
        }
    }
    for (size_t i = 1; i < n; ++i) {
      if (tags[i] < 0) continue;
      for (size_t j = 0; j < i; ++j)
        if (tags[j] >= 0 && MayStack(tags[j], tags[i], ey)) return !OnClipSide(ex);
    }
    return false;
  }

  // Whether the edges of tags `a` and `b` are one line run both ways.
  bool Reversed(int a, int b) {
    const int ea = TagEdge(a), eb = TagEdge(b);
    if (((TagWay(a) ^ TagWay(b)) != 4u) || ea >= kTaggedEdges || eb >= kTaggedEdges) return false;
    if (!m_spans_found) FindEdgeSpans();
    if (size_t(std::max(ea, eb)) >= m_spans.size()) return false;
    const EdgeSpan &sa = m_spans[size_t(ea)], &sb = m_spans[size_t(eb)];
    return sa.x0 == sb.x1 && sa.y0 == sb.y1 && sa.x1 == sb.x0 && sa.y1 == sb.y0;
  }

  // Whether two cells of a pixel of row `ey`, by their tags, may stack
  // (PixelStacks).
  bool MayStack(int a, int b, int ey) {
    // Past the tagged edges nothing is known: the exact sweep is safe. One
    // edge, or neighbours on a subpath, are one pass (OnePass) without
    // looking their spans up.
    const int by_tags = StackByTags(a, b);
    if (by_tags >= 0) return by_tags == 1;
    const int ea = TagEdge(a), eb = TagEdge(b);
    if (!m_spans_found) FindEdgeSpans();
    if (size_t(std::max(ea, eb)) >= m_spans.size()) return true;
    const EdgeSpan &sa = m_spans[size_t(ea)], &sb = m_spans[size_t(eb)];
    // The rows of the pixel both lines cross, in AGG's subpixel units.
    const int top = std::max({std::min(sa.y0, sa.y1), std::min(sb.y0, sb.y1), ey * agg::poly_subpixel_scale});
    const int bottom =
        std::min({std::max(sa.y0, sa.y1), std::max(sb.y0, sb.y1), (ey + 1) * agg::poly_subpixel_scale});
    if (top >= bottom) return false;
    return !OnePass(ea, eb);
  }

  // The length of path between two edges along their subpath, the shorter
  // way round, at most this (in pixels, summed across and down) for their
  // cells to be taken as one pass through a pixel: a curve crossing a
  // pixel's side and back passes it again within about a pixel.
  static constexpr double kOnePass = 2.0;

  // Whether edges `a` and `b` (as FeedClipped numbers them, both with
  // spans) lie on one subpath within kOnePass of each other.
  bool OnePass(int a, int b) const {
    if (a > b) std::swap(a, b);
    const EdgeSpan &ea = m_spans[size_t(a)], &eb = m_spans[size_t(b)];
    if (ea.sub != eb.sub) return false;
    const double ahead = eb.from - ea.to, round = ea.from + m_sub_length[size_t(ea.sub)] - eb.to;
    // Not a number anywhere fails the comparison.
    return std::min(ahead, round) <= kOnePass;
  }

  // Where each edge the feeds hand on lies along its subpath (from its
  // start, in pixels summed across and down) and across the rows (in
  // AGG's subpixel units, as the feeds scale it), and each subpath's
  // length.
  void FindEdgeSpans() {
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    m_spans_found = true;
    m_sub_length.assign(1, 0.0);
    // Room for just the spans made, counted first so that a large path
    // holds no more than it needs: one a line, one a move (the number the
    // feeds skip there), and one closing each open subpath, which ends
    // where a line is followed by no line (or by nothing).
    const unsigned char* const op = m_ops.data();
    const size_t ops = m_ops.size();
    size_t closes = 0, ended = 0;
    for (size_t i = 0; i + 1 < ops; ++i) {
      closes += op[i] == kClose;
      ended += (op[i] == kLine) & (op[i + 1] != kLine);
    }
    if (ops > 0) {
      closes += op[ops - 1] == kClose;
      ended += op[ops - 1] == kLine;
    }
    const size_t count = ops - closes + ended;
    m_spans.resize(count);
    EdgeSpan* out = m_spans.data();
    // Beyond the fixed-point range the ends are taken at its end.
    const auto fixed = [](double v) {
      return Conv::upscale(v > -kFixedSafe ? (v < kFixedSafe ? v : kFixedSafe) : -kFixedSafe);
    };
    struct Point {
      double x, y;
      int fx, fy;
    };
    double along = 0;
    int sub = 0;
    // Each point made fixed once.
    WalkEdges(
        [&](double x, double y) { return Point{x, y, fixed(x), fixed(y)}; },
        [&](const Point& a, const Point& b) {
          const double len = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
          *out++ = {along, along + len, sub, a.fx, a.fy, b.fx, b.fy};
          along += len;
        },
        [&] {
          // The number the feeds skip at a move.
          *out++ = {along, along, sub, 0, 0, 0, 0};
          m_sub_length[size_t(sub)] = along;
          ++sub;
          m_sub_length.push_back(0);
          along = 0;
        });
    m_sub_length[size_t(sub)] = along;
  }

  // Whether column `x` holds a side of the clip box.
  bool OnClipSide(int x) const {
    if (!m_clip_set) return false;
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    for (const double side : {m_clip[0], m_clip[2]})
      if (std::fabs(side) < kFixedSafe && (Conv::upscale(side) >> agg::poly_subpixel_shift) == x) return true;
    return false;
  }

  // Whether cells are tagged and looked through for stacking (CellsStack).
  bool TagsCells() const { return m_rule == agg::fill_non_zero && m_check_repeats && m_check_stacks; }

  // AGG's sweep of a row, step for step, over the cells made in Feed.
  template <class Scanline>
  bool SweepCells(Scanline& sl) {
    for (;;) {
      if (m_scan_y > m_cells.max_y()) return false;
      if (m_rows_union && m_mixed_rows[size_t(m_scan_y - m_cells.min_y())]) {
        if (UnionRow(*m_rows_union, m_scan_y, sl, m_cells.min_x(), m_cells.max_x())) break;
        ++m_scan_y;
        continue;
      }
      sl.reset_spans();
      unsigned num_cells = m_cells.scanline_num_cells(static_cast<unsigned>(m_scan_y));
      const TaggedCell* const* cells = m_cells.scanline_cells(static_cast<unsigned>(m_scan_y));
      int cover = 0;
      while (num_cells) {
        const TaggedCell* cur_cell = *cells;
        int x = cur_cell->x;
        int area = cur_cell->area;
        cover += cur_cell->cover;
        while (--num_cells) {
          cur_cell = *++cells;
          if (cur_cell->x != x) break;
          area += cur_cell->area;
          cover += cur_cell->cover;
        }
        if (area) {
          const unsigned alpha = Alpha(static_cast<int>(static_cast<unsigned>(cover) << (agg::poly_subpixel_shift + 1)) - area);
          if (alpha) sl.add_cell(x, alpha);
          x++;
        }
        if (num_cells && cur_cell->x > x) {
          const unsigned alpha = Alpha(static_cast<int>(static_cast<unsigned>(cover) << (agg::poly_subpixel_shift + 1)));
          if (alpha) sl.add_span(x, unsigned(cur_cell->x - x), alpha);
        }
      }
      if (sl.num_spans()) break;
      ++m_scan_y;
    }
    sl.finalize(m_scan_y);
    ++m_scan_y;
    return true;
  }

  // A pixel is covered as far as the region the fill rule makes of the
  // path covers it. AGG adds the signed area of every edge in a pixel,
  // which gives that wherever the winding is 0 or ±1 within the pixel, but
  // where edges lie on top of each other (a subpath drawn twice, a stroke
  // retracing itself, glyph contours sharing a stem) the areas add up and
  // half-covered pixels come out full or empty. Such paths are found by
  // their repeated edges and swept by winding instead.
  bool Coincides() {
    if (m_coincide < 0) m_coincide = HasRepeatedEdges(m_check_repeats) ? 1 : 0;
    return m_coincide == 1;
  }

  // AGG's rounding of a coordinate to its fixed point, without its int.
  static constexpr double kFixedScale = agg::poly_subpixel_scale;
  static double FixedRound(double v) {
    const double f = v * kFixedScale;
    return f < 0 ? std::ceil(f - 0.5) : std::floor(f + 0.5);
  }

  static std::vector<int>& ThreadFixed() {
    thread_local std::vector<int> fixed;
    return fixed;
  }
  // Slots of an earlier path are told apart by their round, so that the
  // tables are not cleared for each path.
  struct Slot {
    int x1, y1, x2, y2;
    std::uint32_t round;
  };
  // Level (kind 0, at y) and upright (kind 1, at x) edges of one line and
  // direction: the extent [lo, hi) they span and the length they cover,
  // which equals the extent while they do not leave gaps.
  struct Line {
    int at, kind, lo, hi;
    long long covered;
    std::uint32_t round;
  };
  struct EdgeTables {
    std::vector<Slot> table;
    std::vector<Line> lines;
    std::uint32_t round = 0;
  };
  static EdgeTables& ThreadEdgeTables() {
    thread_local EdgeTables tables;
    return tables;
  }

  // Whether edges of the held path lie on top of each other in the same
  // direction: two that run between the same fixed points, not level, or
  // two level or upright ones on one line (off the pixel grid, where their
  // rows or columns are covered in part) whose extents overlap; without
  // `all_edges`, only the second. Asked of every path, so it takes one pass
  // through hash tables of the edges.
  bool HasRepeatedEdges(bool all_edges) const {
    // Two pieces sharing an edge have at least six edges between them.
    if (m_ops.size() < 6) return false;
    size_t size = 64;
    while (size < 2 * (m_ops.size() + 1)) size <<= 1;
    // The thread's tables, looked up once (each use of a thread_local
    // object goes through its wrapper), serve paths up to kKeptEdgeSlots;
    // a larger path has tables of its own, given back when it is done.
    EdgeTables own;
    EdgeTables& tables = size <= kKeptEdgeSlots ? ThreadEdgeTables() : own;
    std::vector<Slot>& table = tables.table;
    std::vector<Line>& lines = tables.lines;
    if (table.size() < size || lines.size() < size || ++tables.round == 0) {
      table.assign(std::max(size, table.size()), Slot{0, 0, 0, 0, 0});
      lines.assign(std::max(size, lines.size()), Line{0, 0, 0, 0, 0, 0});
      tables.round = 1;
    }
    const std::uint32_t round = tables.round;
    const size_t mask = size - 1;
    bool repeated = false, fixed = true, unsure = false;
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    // A level or upright edge off the pixel grid as a piece of its line:
    // the line's y or x, its kind and the extent; both passes take edges
    // through on_grid_line, which is false for any other edge.
    struct Piece {
      int at, kind, lo, hi;
      bool operator<(const Piece& o) const {
        if (at != o.at) return at < o.at;
        if (kind != o.kind) return kind < o.kind;
        return lo < o.lo;
      }
    };
    auto on_grid_line = [](int x1, int y1, int x2, int y2, Piece& p) {
      if (y1 == y2) {
        if (x1 == x2 || (y1 & agg::poly_subpixel_mask) == 0) return false;
        p = Piece{y1, x1 < x2 ? 0 : 2, std::min(x1, x2), std::max(x1, x2)};
        return true;
      }
      if (x1 != x2 || (x1 & agg::poly_subpixel_mask) == 0) return false;
      p = Piece{x1, y1 < y2 ? 1 : 3, std::min(y1, y2), std::max(y1, y2)};
      return true;
    };
    auto on_line = [&](int at, int kind, int lo, int hi) {
      std::uint64_t h = (static_cast<std::uint32_t>(at) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(kind);
      h *= 0xC2B2AE3D27D4EB4Full;
      for (size_t i = static_cast<size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
        Line& line = lines[i];
        if (line.round != round) {
          line = Line{at, kind, lo, hi, static_cast<long long>(hi) - lo, round};
          return;
        }
        if (line.at != at || line.kind != kind) continue;
        if (hi <= line.lo || lo >= line.hi) {
          line.lo = std::min(line.lo, lo);
          line.hi = std::max(line.hi, hi);
          line.covered += static_cast<long long>(hi) - lo;
        } else if (line.covered == static_cast<long long>(line.hi) - line.lo) {
          repeated = true;  // the extent is covered without gaps
        } else {
          unsure = true;  // it may fall in a gap: looked at edge by edge
        }
        return;
      }
    };
    auto fixed_edge = [&](int x1, int y1, int x2, int y2) {
      Piece p;
      if (on_grid_line(x1, y1, x2, y2, p)) on_line(p.at, p.kind, p.lo, p.hi);
      if (y1 == y2 || !all_edges) return;
      std::uint64_t h = static_cast<std::uint32_t>(x1) * 0x9E3779B97F4A7C15ull;
      h = (h ^ static_cast<std::uint32_t>(y1)) * 0xC2B2AE3D27D4EB4Full;
      h = (h ^ static_cast<std::uint32_t>(x2)) * 0x165667B19E3779F9ull;
      h = (h ^ static_cast<std::uint32_t>(y2)) * 0x9E3779B97F4A7C15ull;
      for (size_t at = static_cast<size_t>(h >> 32) & mask;; at = (at + 1) & mask) {
        Slot& slot = table[at];
        if (slot.round != round) {
          slot = Slot{x1, y1, x2, y2, round};
          return;
        }
        if (slot.x1 == x1 && slot.y1 == y1 && slot.x2 == x2 && slot.y2 == y2) {
          repeated = true;
          return;
        }
      }
    };
    // Every point in fixed-point range (nearly every path): each is made
    // fixed once, where the edges would make it twice, and the edges are
    // walked over the fixed points.
    // The thread keeps room for a path of up to kKeptFixedCoords
    // coordinates; a larger one has its own, given back when it is done.
    const size_t points = m_pts.size();
    std::vector<int> own_fixed;
    std::vector<int>& fixed_pts = points <= kKeptFixedCoords ? ThreadFixed() : own_fixed;
    fixed_pts.resize(points);
    bool near = true;
    const double* const from = m_pts.data();
    int* const to = fixed_pts.data();
    for (size_t i = 0; i < points; ++i) {
      const double v = from[i];
      const bool in = std::fabs(v) < kFixedSafe;
      near &= in;
      to[i] = Conv::upscale(in ? v : 0.0);
    }
    if (near) {
      // ForEachEdge's walk, each operator making at most one edge (the
      // edge closing the path comes after the last), from one call.
      const int* pt = to;
      int cx = 0, cy = 0, sx = 0, sy = 0;
      bool open = false;
      const size_t ops = m_ops.size();
      for (size_t i = 0; i <= ops; ++i) {
        const unsigned char op = i < ops ? m_ops[i] : static_cast<unsigned char>(kClose);
        int nx, ny;
        bool edge;
        if (op == kLine) {
          nx = pt[0];
          ny = pt[1];
          pt += 2;
          edge = true;
        } else {
          nx = sx;
          ny = sy;
          edge = open;
        }
        if (edge) fixed_edge(cx, cy, nx, ny);
        if (repeated) return true;
        if (op == kMove) {
          nx = sx = pt[0];
          ny = sy = pt[1];
          pt += 2;
        }
        cx = nx;
        cy = ny;
        open = op == kLine;
      }
    } else {
      ForEachEdge([&](double ax, double ay, double bx, double by) {
        if (repeated || !fixed) return;
        // Far coordinates are left to AGG's clipper as they are.
        if (!(std::fabs(ax) < kFixedSafe && std::fabs(ay) < kFixedSafe && std::fabs(bx) < kFixedSafe &&
              std::fabs(by) < kFixedSafe)) {
          fixed = false;
          return;
        }
        fixed_edge(Conv::upscale(ax), Conv::upscale(ay), Conv::upscale(bx), Conv::upscale(by));
      });
    }
    if (!fixed) return false;
    if (repeated || !unsure) return repeated;
    // Pieces of one line that came out of order: sorted, each must start
    // where the ones before it ended or later.
    std::vector<Piece> pieces;
    ForEachEdge([&](double ax, double ay, double bx, double by) {
      Piece p;
      if (on_grid_line(Conv::upscale(ax), Conv::upscale(ay), Conv::upscale(bx), Conv::upscale(by), p))
        pieces.push_back(p);
    });
    std::sort(pieces.begin(), pieces.end());
    for (size_t i = 1; i < pieces.size(); ++i) {
      const Piece &a = pieces[i - 1], &b = pieces[i];
      if (a.at == b.at && a.kind == b.kind && b.lo < a.hi) return true;
      if (a.at == b.at && a.kind == b.kind) pieces[i].hi = std::max(a.hi, b.hi);
    }
    return false;
  }

  // A path swept by winding: its distinct edges from top to bottom in
  // pixels, each with the sum of the directions of the copies it stands
  // for, sorted by their tops; the rows and columns [y0, y1) × [x0, x1) it
  // may cover within the clip, and the sub-rows sampled per row. Along a
  // sub-row the covered length is exact; with a sub-row per fixed-point
  // step, where every vertex lies on a sub-row's edge, so is the area.
  struct Union {
    struct Edge {
      double top, bottom, x, slope;
      int dir;
    };
    // An edge's crossing with the sub-row.
    struct Crossing {
      double x;
      int dir;
      size_t edge;
    };
    std::vector<Edge> edges;
    // The edges crossing the sub-row, in the order of their crossings on
    // the last sub-row taken: from one sub-row to the next that order
    // changes little, so they sort again in about a pass.
    std::vector<Crossing> active;
    size_t next = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int rows = 1;
    bool even_odd = false;
    double clip_x0 = 0, clip_x1 = 0, clip_y0 = 0, clip_y1 = 0;
    int scan_y = 0;
    std::vector<double> part;
    std::vector<int> full;
  };
  // Edge crossings the sub-rows of one path may visit before fewer sub-rows
  // are taken (at least 16 a row).
  static constexpr double kUnionWork = 3.0e7;
  // Columns of the widest box swept by winding.
  static constexpr int kUnionWidth = 1 << 22;

  // False, and nothing set up, for a box wider than the row sums are kept
  // for: such a path is swept as AGG sweeps it.
  bool SetUpUnion() {
    auto u = std::make_unique<Union>();
    u->even_odd = m_rule == agg::fill_even_odd;
    struct Fixed {
      double x1, y1, x2, y2;  // top first
      int dir;
      bool operator<(const Fixed& o) const {
        if (y1 != o.y1) return y1 < o.y1;
        if (x1 != o.x1) return x1 < o.x1;
        if (y2 != o.y2) return y2 < o.y2;
        return x2 < o.x2;
      }
    };
    std::vector<Fixed> fixed;
    // At most an edge an operator and one more.
    fixed.reserve(m_ops.size() + 1);
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    const auto edge = [&](double x0, double y0, double x1, double y1) {
      if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) || y0 == y1) return;
      if (y0 < y1)
        fixed.push_back({x0, y0, x1, y1, 1});
      else
        fixed.push_back({x1, y1, x0, y0, -1});
    };
    // Each point rounded to fixed point once, as the walk reaches it.
    struct Point {
      double x, y;
    };
    WalkEdges([](double x, double y) { return Point{FixedRound(x), FixedRound(y)}; },
              [&](const Point& p, const Point& q) { edge(p.x, p.y, q.x, q.y); }, [] {});
    // Copies of one edge become one edge that winds as they all do.
    std::sort(fixed.begin(), fixed.end());
    double work = 0;
    for (size_t i = 0; i < fixed.size();) {
      Fixed f = fixed[i];
      size_t j = i + 1;
      for (; j < fixed.size() && !(f < fixed[j]) && !(fixed[j] < f); ++j) f.dir += fixed[j].dir;
      i = j;
      if (f.dir == 0) continue;
      Union::Edge e;
      e.dir = f.dir;
      e.top = f.y1 / kFixedScale;
      e.bottom = f.y2 / kFixedScale;
      e.x = f.x1 / kFixedScale;
      e.slope = (f.x2 - f.x1) / (f.y2 - f.y1);
      u->edges.push_back(e);
      box[0] = std::min(box[0], std::min(f.x1, f.x2) / kFixedScale);
      box[2] = std::max(box[2], std::max(f.x1, f.x2) / kFixedScale);
      box[1] = std::min(box[1], e.top);
      box[3] = std::max(box[3], e.bottom);
    }
    // Edges left of the clip still wind what lies in it: all are kept, and
    // only the runs are cut to the clip.
    CutToClip(box);
    u->clip_x0 = box[0];
    u->clip_x1 = box[2];
    u->clip_y0 = box[1];
    u->clip_y1 = box[3];
    if (box[0] < box[2] && box[1] < box[3] && std::fabs(box[0]) < 1e9 && std::fabs(box[1]) < 1e9 &&
        std::fabs(box[2]) < 1e9 && std::fabs(box[3]) < 1e9) {
      u->x0 = static_cast<int>(std::floor(box[0]));
      u->y0 = static_cast<int>(std::floor(box[1]));
      u->x1 = static_cast<int>(std::floor(box[2])) + 1;
      u->y1 = static_cast<int>(std::floor(box[3])) + 1;
      for (const Union::Edge& e : u->edges)
        work += std::min(e.bottom, box[3]) - std::max(e.top, box[1]) + 1;
    }
    if (u->x1 - u->x0 > kUnionWidth) return false;
    u->rows = agg::poly_subpixel_scale;
    while (u->rows > 16 && work * u->rows > kUnionWork) u->rows /= 2;
    std::sort(u->edges.begin(), u->edges.end(),
              [](const Union::Edge& a, const Union::Edge& b) { return a.top < b.top; });
    u->part.assign(size_t(u->x1 - u->x0) + 1, 0.0);
    u->full.assign(size_t(u->x1 - u->x0) + 2, 0);
    m_union = std::move(u);
    return true;
  }

  // The next row of a path swept by winding: per sub-row, the runs where
  // the winding is not 0, their length added per pixel.
  template <class Scanline>
  bool SweepUnion(Scanline& sl) {
    Union& u = *m_union;
    for (; u.scan_y < u.y1; ++u.scan_y) {
      if (UnionRow(u, u.scan_y, sl, INT_MIN, INT_MAX)) {
        sl.finalize(u.scan_y);
        ++u.scan_y;
        return true;
      }
    }
    return false;
  }

  // The order of a sub-row's crossings: by place, then direction.
  static bool CrossesBefore(const Union::Crossing& a, const Union::Crossing& b) {
    return a.x < b.x || (!(b.x < a.x) && a.dir < b.dir);
  }
  // Sorts a sub-row's crossings (CrossesBefore). They come in the
  // order of the sub-row before, nearly sorted, where moving each into
  // place takes about a pass; where many edges cross between the two
  // sub-rows, past a few moves an edge, a full sort takes over.
  static void SortCrossings(std::vector<Union::Crossing>& v) {
    const auto less = [](const Union::Crossing& a, const Union::Crossing& b) { return CrossesBefore(a, b); };
    const size_t n = v.size();
    size_t moves = 0;
    const size_t budget = 4 * n + 64;
    for (size_t i = 1; i < n; ++i) {
      if (!less(v[i], v[i - 1])) continue;
      const Union::Crossing t = v[i];
      size_t j = i;
      do {
        v[j] = v[j - 1];
        --j;
      } while (j > 0 && less(t, v[j - 1]));
      v[j] = t;
      moves += i - j;
      if (moves > budget) {
        std::sort(v.begin(), v.end(), less);
        return;
      }
    }
  }

  // Row `y` of a path swept by winding into `sl` (its spans reset), kept to
  // the columns [x_lo, x_hi]; true when it holds a span. Rows are taken
  // from top to bottom, some perhaps left out.
  template <class Scanline>
  bool UnionRow(Union& u, int y, Scanline& sl, int x_lo, int x_hi) {
    const size_t width = size_t(u.x1 - u.x0);
    sl.reset_spans();
    if (y < u.y0 || y >= u.y1) return false;
    bool any = false;
    // The columns the row's runs touched: [lo, hi).
    size_t lo = width, hi = 0;
    // The sub-rows come in powers of two, whose reciprocal is exact: the
    // product is the quotient, bit for bit, without a division a sub-row.
    const bool exact = (u.rows & (u.rows - 1)) == 0;
    const double step = 1.0 / u.rows;
    for (int s = 0; s < u.rows; ++s) {
      const double sy = y + (exact ? (s + 0.5) * step : (s + 0.5) / u.rows);
      if (sy < u.clip_y0 || sy >= u.clip_y1) continue;
      // Every active edge starts at or above the sub-row (edges are taken
      // in the order of their tops, sub-rows from top to bottom).
      for (; u.next < u.edges.size() && u.edges[u.next].top <= sy; ++u.next)
        u.active.push_back({0.0, u.edges[u.next].dir, u.next});
      Union::Crossing* const active = u.active.data();
      const size_t n = u.active.size();
      // The crossings are seen in order as they are placed; mostly they
      // stay sorted and the sort is left out.
      size_t kept = 0;
      bool sorted = true;
      for (size_t k = 0; k < n; ++k) {
        Union::Crossing c = active[k];
        const Union::Edge& e = u.edges[c.edge];
        if (e.bottom <= sy) continue;
        c.x = e.x + (sy - e.top) * e.slope;
        if (kept) sorted &= !CrossesBefore(c, active[kept - 1]);
        active[kept++] = c;
      }
      u.active.resize(kept);
      if (kept == 0) continue;
      if (!sorted) SortCrossings(u.active);
      // The rule's test of a winding: any bit for nonzero, the low one for
      // even-odd.
      const int rule = u.even_odd ? 1 : -1;
      int winding = 0;
      bool was = false;
      double start = 0;
      for (const Union::Crossing& c : u.active) {
        winding += c.dir;
        const bool in = (winding & rule) != 0;
        const bool turned = in != was;
        was = in;
        if (!turned) continue;
        if (in) {
          start = c.x;
        } else {
          const double a = std::max(start, u.clip_x0) - u.x0, b = std::min(c.x, u.clip_x1) - u.x0;
          if (b <= a) continue;
          any = true;
          const size_t ia = std::min(size_t(a), width - 1), ib = std::min(size_t(b), width);
          lo = std::min(lo, ia);
          hi = std::max(hi, std::min(ib + 1, width));
          if (ia == ib) {
            u.part[ia] += b - a;
          } else {
            u.part[ia] += double(ia + 1) - a;
            ++u.full[ia + 1];
            --u.full[ib];
            if (ib < width) u.part[ib] += b - double(ib);
          }
        }
      }
    }
    if (!any) return false;
    int run = 0;
    const double per_row = double(aa_scale) / u.rows;
    for (size_t i = lo; i < hi; ++i) {
      run += u.full[i];
      const double cover = (u.part[i] + run) * per_row;
      u.part[i] = 0;
      u.full[i] = 0;
      const int alpha = std::min(int(aa_mask), static_cast<int>(cover + 0.5));
      const int x = u.x0 + static_cast<int>(i);
      if (alpha > 0 && m_gamma[alpha] && x >= x_lo && x <= x_hi) sl.add_cell(x, static_cast<unsigned>(m_gamma[alpha]));
    }
    u.full[hi] = 0;
    u.part[hi] = 0;
    return sl.num_spans() != 0;
  }

  // Sets up the wide sums over the vertices' box cut to the clip.
  bool FeedWide() {
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (size_t i = 0; i + 1 < m_pts.size(); i += 2) {
      if (!(m_pts[i] == m_pts[i]) || !(m_pts[i + 1] == m_pts[i + 1])) continue;
      box[0] = std::min(box[0], m_pts[i]);
      box[1] = std::min(box[1], m_pts[i + 1]);
      box[2] = std::max(box[2], m_pts[i]);
      box[3] = std::max(box[3], m_pts[i + 1]);
    }
    CutToClip(box);
    auto w = std::make_unique<Wide>();
    if (box[0] <= box[2] && box[1] <= box[3]) {
      // A pixel more each side for the cells of edges on the box.
      w->x0 = static_cast<int>(std::floor(box[0])) - 1;
      w->y0 = static_cast<int>(std::floor(box[1])) - 1;
      w->x1 = static_cast<int>(std::floor(box[2])) + 2;
      w->y1 = static_cast<int>(std::floor(box[3])) + 2;
    }
    m_wide = std::move(w);
    return true;
  }

  // Sums the band of rows from `y`: every edge into AGG's cells, a batch
  // at a time, cut to the band's rows, and the cells added per pixel.
  void SumBand(int y) {
    Wide& w = *m_wide;
    const size_t width = static_cast<size_t>(w.x1 - w.x0);
    const int rows = static_cast<int>(std::max<size_t>(1, kBandPixels / std::max<size_t>(width, 1)));
    w.band_y0 = y;
    w.band_y1 = std::min(w.y1, y + rows);
    const size_t pixels = width * static_cast<size_t>(w.band_y1 - w.band_y0);
    w.cover.assign(pixels, 0);
    w.area.assign(pixels, 0);

    agg::rasterizer_cells_aa<agg::cell_aa> cells;
    LineClip clipper;
    using Conv = agg::rasterizer_sl_clip_int::conv_type;
    double cx0 = w.x0, cx1 = w.x1;
    if (m_clip_set) {
      cx0 = std::max(cx0, std::min(m_clip[0], m_clip[2]));
      cx1 = std::min(cx1, std::max(m_clip[0], m_clip[2]));
    }
    clipper.clip_box(Conv::upscale(cx0), Conv::upscale(w.band_y0), Conv::upscale(cx1), Conv::upscale(w.band_y1));
    auto flush = [&]() {
      cells.sort_cells();
      if (cells.total_cells() > 0) {
        for (int cy = cells.min_y(); cy <= cells.max_y(); ++cy) {
          if (cy < w.band_y0 || cy >= w.band_y1) continue;
          unsigned n = cells.scanline_num_cells(static_cast<unsigned>(cy));
          const agg::cell_aa* const* c = cells.scanline_cells(static_cast<unsigned>(cy));
          const size_t row = static_cast<size_t>(cy - w.band_y0) * width;
          for (; n; --n, ++c) {
            // A cell left of the box still counts: its cover runs on.
            const int x = std::clamp((*c)->x, w.x0, w.x1 - 1);
            w.cover[row + static_cast<size_t>(x - w.x0)] += (*c)->cover;
            if ((*c)->x == x) w.area[row + static_cast<size_t>(x - w.x0)] += (*c)->area;
          }
        }
      }
      cells.reset();
    };
    FeedClipped(clipper, cells, [&] {
      if (cells.total_cells() > kBatchCells) flush();
    });
    flush();
  }

  std::vector<unsigned char> m_ops;
  std::vector<double> m_pts;
  // DenseCoverage's lines and per-pixel sums over its box (zero between
  // paths), and the first and last pixel with a kept cell per row; for
  // larger boxes, AGG's cells and the sums of one row. Kept from path to
  // path.
  HeldLines m_held;
  std::vector<int> m_sum_cover, m_sum_area;
  std::vector<int> m_row_first, m_row_last;
  agg::rasterizer_cells_aa<UnsortedCell> m_unsorted;
  std::vector<int> m_row_cover, m_row_area;
  // The heads of the cells' tags per pixel (PixelTags) for DenseCoverage,
  // kept zero between paths, and for a row of SortedCoverage; where the
  // edges lie (FindEdgeSpans), found when first asked for a path.
  std::vector<std::uint32_t> m_sum_notes, m_row_notes;
  PixelTags m_pixel_cells;
  struct EdgeSpan {
    double from, to;
    int sub;
    // The ends as the feeds scale them.
    int x0, y0, x1, y1;
  };
  std::vector<int> m_pixel_tags;
  std::vector<EdgeSpan> m_spans;
  std::vector<double> m_sub_length;
  // Whether m_spans and m_sub_length hold the held path's: kept from the
  // summing in place to the sweep of a path that stacks there.
  bool m_spans_found = false;
  std::unique_ptr<Wide> m_wide;
  std::unique_ptr<Union> m_union;
  // AGG's cells of a path swept as AGG sweeps it, and the row swept next.
  agg::rasterizer_cells_aa<TaggedCell> m_cells;
  int m_scan_y = 0;
  bool m_own = false;
  // The rows of m_cells swept by winding (one byte a row from its top),
  // and the path's edges for them.
  std::vector<unsigned char> m_mixed_rows;
  std::unique_ptr<Union> m_rows_union;
  // Whether the held path has repeated edges: -1 until asked.
  int m_coincide = -1;
  // The held points' box (HeldBox), once found for the path.
  mutable double m_box[4] = {0, 0, 0, 0};
  mutable bool m_box_known = false;
  mutable bool m_box_numbers = true;
  bool m_check_repeats = true;
  bool m_check_stacks = true;
  bool m_fed = false;
  bool m_clip_set = false;
  double m_clip[4] = {0, 0, 0, 0};
  agg::filling_rule_e m_rule = agg::fill_non_zero;
  int m_gamma[aa_scale];
  bool m_shaped = false;
};

// One `T` a thread keeps from use to use (each `Tag` one of its own), lent
// to one user at a time: a loan made while it is out (a use inside
// another) holds none, and its user makes one of its own.
template <class T, class Tag = T>
class ThreadLoan {
public:
  ThreadLoan() {
    Slot& slot = Get();
    if (slot.lent) return;
    slot.lent = true;
    m_kept = &slot.value;
  }
  ~ThreadLoan() {
    if (m_kept) Get().lent = false;
  }
  ThreadLoan(const ThreadLoan&) = delete;
  ThreadLoan& operator=(const ThreadLoan&) = delete;
  // The kept one, or null while another use holds it.
  T* Kept() const { return m_kept; }

private:
  struct Slot {
    T value{};
    bool lent = false;
  };
  static Slot& Get() {
    thread_local Slot slot;
    return slot;
  }
  T* m_kept = nullptr;
};

// A rasteriser the thread keeps from path to path, so that its cell blocks
// and row tables are allocated once rather than for every path. Each `Tag`
// has a slot of its own (a clip mask can be made while a fill's rasteriser
// is lent), and its `SetUp` hands the kept one out as a new one would be.
// Taken while lent (from inside a paint), a fresh one is used; one that grew
// past a bound is let go after its path, so that a huge path does not keep
// its memory.
template <class Tag>
class KeptRasterizer {
public:
  // Cells a kept rasteriser may have made and still be kept.
  static constexpr double kMaxKeptCells = 1 << 16;

  KeptRasterizer() {
    std::unique_ptr<BoundedRasterizer>* const kept = m_loan.Kept();
    std::unique_ptr<BoundedRasterizer>& slot = kept ? *kept : m_own;
    if (!slot) slot = std::make_unique<BoundedRasterizer>();
    m_ras = slot.get();
    if (kept) Tag::SetUp(*m_ras);
  }
  ~KeptRasterizer() {
    std::unique_ptr<BoundedRasterizer>* const kept = m_loan.Kept();
    if (kept && m_ras->MayExceedCells(kMaxKeptCells)) kept->reset();
  }
  KeptRasterizer(const KeptRasterizer&) = delete;
  KeptRasterizer& operator=(const KeptRasterizer&) = delete;
  BoundedRasterizer& operator*() { return *m_ras; }

private:
  // First: lent before the rest is set up, and back after it is let go.
  ThreadLoan<std::unique_ptr<BoundedRasterizer>, Tag> m_loan;
  std::unique_ptr<BoundedRasterizer> m_own;
  BoundedRasterizer* m_ras = nullptr;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
