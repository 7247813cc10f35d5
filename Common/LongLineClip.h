#pragma once
// AGG's scanline clipper with very long lines halved before they reach
// AGG's cells. The cells draw a line 16384 pixels wide or more as two
// halves and then go on to draw it whole as well, so its coverage counts
// twice (a page-wide rule at high resolution comes out half-covered or
// doubled). Here such a line is halved at the whole-number midpoint of its
// ends, again until each piece is narrower, and only the pieces are
// handed on: what the cells make of a line of a known-good width. Shorter
// lines pass unchanged. Included only where AGG is used.
#include <agg_basics.h>

namespace kyv {
namespace Common {

// Hands lines on to `Cells::line`, each at most kLongLineLimit - 1 wide.
template <class Cells>
class LongLineHalver {
public:
  // A line this wide (in AGG's sub-pixels) or wider is halved.
  static constexpr long long kLongLineLimit = 16384LL << agg::poly_subpixel_shift;

  explicit LongLineHalver(Cells& cells) : m_cells(cells) {}

  void line(int x1, int y1, int x2, int y2) {
    const long long dx = static_cast<long long>(x2) - x1;
    if (dx >= kLongLineLimit || dx <= -kLongLineLimit) {
      const int cx = static_cast<int>((static_cast<long long>(x1) + x2) >> 1);
      const int cy = static_cast<int>((static_cast<long long>(y1) + y2) >> 1);
      line(x1, y1, cx, cy);
      line(cx, cy, x2, y2);
      return;
    }
    m_cells.line(x1, y1, x2, y2);
  }

private:
  Cells& m_cells;
};

// One of AGG's clippers (rasterizer_sl_clip_int, rasterizer_sl_clip_dbl),
// its clipped lines halved as above: the clip type of a
// rasterizer_scanline_aa, or a clipper fed to cells directly.
template <class Clip>
class LongLineClip : public Clip {
public:
  template <class Cells>
  void line_to(Cells& cells, typename Clip::coord_type x, typename Clip::coord_type y) {
    LongLineHalver<Cells> halver(cells);
    Clip::line_to(halver, x, y);
  }
};

}  // namespace Common
}  // namespace kyv
