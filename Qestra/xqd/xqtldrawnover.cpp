#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlpushed.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathintersect.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Set by tests only (xqTLTestSetInkWorkBound, xqTLTestReadLooseTextTheLongWay);
// at 0 / false they change nothing.
int64_t g_testInkWorkBound = 0;
bool g_testLooseLongWay = false;
int64_t g_testLineIndexBound = 0;
thread_local int64_t g_lineIndexOffered = 0;
bool g_testCheckLineIndex = false;
thread_local int64_t g_lineIndexMisses = 0;

bool SameRect(const XQRect& a, const XQRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The most lines a line index keeps of a page: past it the checks walk
// the lines as they did without one.
constexpr int64_t kMaxIndexLines = 2000000;
// The fewest boxes of a page the index is made for.
constexpr size_t kMinIndexedBoxes = 64;
// The most glyphs of a line the reflow of another box may take for its
// paragraph's label and move with it.
constexpr int kMaxLabelGlyphs = 4;

using GalleyInk = XQGalleyInk;

// The most glyphs of other text a check keeps as drawn over.
constexpr size_t kMaxDrawnOver = 4096;

bool inkMeets(const XQRect& a, const XQRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// A character's code, and whether it is a space (of either kind): the
// code is looked up once for both.
bool isSpaceCode(uint32_t code) { return code == 32 || code == kXQCharSyntheticSpace; }

// Whether a character (not a control) of code `code`, as xqTLCharCode
// reads it, is ink that other text may print over: not a space of either
// kind, unless it is a glyph no value is read for (a symbol font's closing
// box), which draws all the same. The code is looked up once for both;
// the glyph is looked at only for such a code.
// A box's own such glyphs stay out of its ink (isSpaceCode): the pieces
// of a tall bracket reach by their boxes over the formula beside them,
// and taken for text the box printed over before, they excused its new
// text printing over that formula.
inline bool inks(const XQTextVisual* c, uint32_t code) {
  return code != 32 && (code != kXQCharSyntheticSpace || xqTLValuelessGlyphDrawsInk(c));
}

// xqTLIsControlChar, inlined in the walks that ask it of every character
// of a box or a page.
inline bool isControl(const XQTextVisual* c) { return c && c->font && c->font->isEditControl; }

// One glyph is drawn over another: their boxes share more than 30 % of the
// smaller one, and they are not one letter drawn twice at one place (a
// fake bold).
bool drawnOver(const XQRect& a, uint32_t a_code, const XQRect& b, uint32_t b_code) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  if (w <= 0 || h <= 0) return false;
  const float small = std::min((a.right - a.left) * (a.top - a.bottom), (b.right - b.left) * (b.top - b.bottom));
  if (w * h <= 0.3f * small) return false;
  return !(a_code == b_code && std::fabs(a.left - b.left) < 1 && std::fabs(a.bottom - b.bottom) < 1);
}

bool sameGlyphBox(const XQRect& a, const XQRect& b) {
  return std::fabs(a.left - b.left) < 0.25f && std::fabs(a.right - b.right) < 0.25f &&
         std::fabs(a.top - b.top) < 0.25f && std::fabs(a.bottom - b.bottom) < 0.25f;
}

// A box's glyphs sorted into cells about a glyph in size, so that a glyph
// of other text is compared only with those whose cells it reaches: the
// check costs about as much as the glyphs it walks, where comparing every
// pair grew with their product and, bounded, ended early on a full page.
// Glyphs reaching many cells (a rule drawn as a glyph, a huge letter) are
// kept apart and compared with every glyph that meets the box.
// The cell of a grid of `count` cells of `size` from `origin` that holds
// `v`: places outside the grid (or not numbers) fall in its edge cells.
int GridCell(float v, double origin, double size, int count) {
  const double c = std::floor((double(v) - origin) / size);
  return c < 0 || !(c == c) ? 0 : c >= count ? count - 1 : int(c);
}

class InkGrid {
 public:
  InkGrid(const std::vector<XQRect>& glyphs, const XQRect& all) : all_(all) {
    const size_t n = glyphs.size();
    const double w = double(all.right) - all.left, h = double(all.top) - all.bottom;
    if (n == 0 || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
      for (size_t k = 0; k < n; ++k) large_.push_back(uint32_t(k));
      return;
    }
    // Cells of the median glyph's size, made larger until there are at
    // most a few per glyph.
    std::vector<float> ws, hs;
    ws.reserve(n);
    hs.reserve(n);
    for (const XQRect& r : glyphs) {
      ws.push_back(r.right - r.left);
      hs.push_back(r.top - r.bottom);
    }
    std::nth_element(ws.begin(), ws.begin() + n / 2, ws.end());
    std::nth_element(hs.begin(), hs.begin() + n / 2, hs.end());
    cw_ = std::max({double(ws[n / 2]), w / 4096, 1e-3});
    ch_ = std::max({double(hs[n / 2]), h / 4096, 1e-3});
    const double max_cells = 4.0 * double(n) + 16;
    while (std::ceil(w / cw_) * std::ceil(h / ch_) > max_cells) {
      cw_ *= 2;
      ch_ *= 2;
    }
    cols_ = std::max(1, int(std::ceil(w / cw_)));
    rows_ = std::max(1, int(std::ceil(h / ch_)));
    // Two passes: how many glyphs each cell holds, then the glyphs, in
    // rising order within each cell. Each glyph's cells are found once
    // for both (a large one's first column past its last: none).
    start_.assign(size_t(cols_) * rows_ + 1, 0);
    struct Cells {
      int x0, x1, y0, y1;
    };
    std::vector<Cells> cells(n);
    auto each_cell = [&](const Cells& at, auto&& f) {
      for (int y = at.y0; y <= at.y1; ++y) {
        for (int x = at.x0; x <= at.x1; ++x) f(size_t(y) * cols_ + x);
      }
    };
    for (size_t k = 0; k < n; ++k) {
      const XQRect& r = glyphs[k];
      Cells& at = cells[k];
      at = {col(r.left), col(r.right), row(r.bottom), row(r.top)};
      if ((double(at.x1) - at.x0 + 1) * (double(at.y1) - at.y0 + 1) > kLargeCells) {
        at.x0 = at.x1 + 1;
        large_.push_back(uint32_t(k));
        continue;
      }
      each_cell(at, [&](size_t c) { ++start_[c + 1]; });
    }
    for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    held_.resize(start_.back());
    std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < n; ++k) each_cell(cells[k], [&](size_t c) { held_[fill[c]++] = uint32_t(k); });
  }

  // Calls try_glyph(k) on each glyph whose cells b reaches, in rising
  // order within each cell and among the large ones, until it returns
  // true for a glyph below every later one (those past the least index
  // found so far are not offered) or work reaches max_work. The least
  // index for which try_glyph held, or SIZE_MAX.
  template <class F>
  size_t first(const XQRect& b, size_t n, int64_t max_work, int64_t* work, F&& try_glyph) const {
    size_t best = SIZE_MAX;
    for (uint32_t k : large_) {
      if (k >= best || *work >= max_work) break;
      ++*work;
      if (try_glyph(k)) best = k;
    }
    if (start_.empty()) return best;
    // A glyph reaching more cells than the box has glyphs is compared
    // with each of them instead.
    if (cellsOf(b) > double(n)) {
      for (size_t k = 0; k < n && k < best && *work < max_work; ++k) {
        ++*work;
        if (try_glyph(k)) best = k;
      }
      return best;
    }
    const int x0 = col(b.left), x1 = col(b.right), y0 = row(b.bottom), y1 = row(b.top);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const size_t c = size_t(y) * cols_ + x;
        ++*work;
        for (uint32_t at = start_[c]; at < start_[c + 1] && held_[at] < best && *work < max_work; ++at) {
          ++*work;
          if (try_glyph(held_[at])) best = held_[at];
        }
      }
    }
    return best;
  }

 private:
  static constexpr double kLargeCells = 16;

  int col(float x) const { return GridCell(x, all_.left, cw_, cols_); }
  int row(float y) const { return GridCell(y, all_.bottom, ch_, rows_); }
  double cellsOf(const XQRect& r) const {
    return (double(col(r.right)) - col(r.left) + 1) * (double(row(r.top)) - row(r.bottom) + 1);
  }

  XQRect all_;
  double cw_ = 1, ch_ = 1;
  int cols_ = 0, rows_ = 0;
  std::vector<uint32_t> start_;  // empty: every glyph is a large one
  std::vector<uint32_t> held_;
  std::vector<uint32_t> large_;
};

// `r` reaches past `a` (below its foot or above its top) by more than half
// a's height: a tall "∈" or "→" of a formula beside a letter, whose box
// (the font's, as deep as its tallest glyph) reaches far past its ink.
bool farPast(const XQRect& r, const XQRect& a) {
  const float half = 0.5f * (a.top - a.bottom);
  return r.bottom < a.bottom - half || r.top > a.top + half;
}

// The box's glyphs against the other text's, in the other text's order:
// each glyph of it that one of the box's is drawn over is kept once (up to
// kMaxDrawnOver), and where the first such glyph of the box ran past the
// box's reach into a glyph it was not drawn over before, that overlap
// counts to the run. With every_pair (tests only), each pair is compared,
// as the reference the grid must agree with.
XQDrawnOver inkDrawnOver(const GalleyInk& own, const std::vector<XQRect>& others, const std::vector<uint32_t>& codes,
                       const std::vector<XQRect>* before, const XQRect* ink_was, const std::vector<XQRect>* lines_was,
                       std::vector<XQRect>* over_out, int64_t max_work, bool every_pair,
                       const std::vector<const std::vector<XQRect>*>* moved = nullptr,
                       const std::vector<XQRect>* whole_lines_was = nullptr, bool over_moved = false) {
  XQDrawnOver out;
  if (own.glyphs.empty()) return out;
  constexpr float kBy = 0.25f;
  auto past_reach = [&](const XQRect& a) {
    return !ink_was || a.left < ink_was->left - kBy || a.right > ink_was->right + kBy ||
           a.bottom < ink_was->bottom - kBy || a.top > ink_was->top + kBy;
  };
  // The box's lines as they reached before, by their foot: within the
  // reach of all of them, a glyph runs over other text anew only where it
  // covers it outside those lines (a short last line grown sideways into
  // the text beside it), not where its own text stood before (over a
  // watermark all along).
  // Those lines are parted around a glyph far taller than its neighbours,
  // whose box set the foot of a whole line: other text below the rest of
  // the line stood under none of its text. A glyph of the box's that is
  // such a glyph itself now (its box reaching as far past its ink) is
  // held to the whole lines (`whole_lines_was`) where they are given.
  struct Spans {
    std::vector<XQRect> rects;
    float tallest = 0;
    void Take(const std::vector<XQRect>& from) {
      rects = from;
      std::sort(rects.begin(), rects.end(), [](const XQRect& a, const XQRect& b) { return a.bottom < b.bottom; });
      for (const XQRect& r : rects) tallest = std::max(tallest, r.top - r.bottom);
    }
  };
  Spans parted, whole;
  if (ink_was && lines_was) parted.Take(*lines_was);
  bool whole_read = false;
  // The box's glyph k reaches far past the glyphs beside it on its line
  // (each there is): asked only of a glyph that met other text.
  auto tall = [&](size_t k) {
    size_t begin = 0, end = own.glyphs.size();
    if (!own.lines.empty()) {
      auto at = std::upper_bound(own.lines.begin(), own.lines.end(), k,
                                 [](size_t i, const XQGalleyInk::Line& l) { return i < l.begin; });
      if (at == own.lines.begin()) return false;
      --at;
      if (k >= at->end) return false;
      begin = at->begin;
      end = at->end;
    }
    const XQRect& a = own.glyphs[k];
    const bool before_far = k == begin || farPast(a, own.glyphs[k - 1]);
    const bool after_far = k + 1 >= end || farPast(a, own.glyphs[k + 1]);
    return before_far && after_far && end - begin > 1;
  };
  auto spans_of = [&](size_t k) -> const Spans& {
    if (whole_lines_was && tall(k)) {
      if (!whole_read) whole.Take(*whole_lines_was);
      whole_read = true;
      return whole;
    }
    return parted;
  };
  // Calls each(piece) on the old line pieces (as the box's glyph k reads
  // them) that may reach `r`.
  auto each_piece_near = [&](const XQRect& r, size_t k, auto&& each) {
    const Spans& use = spans_of(k);
    auto at = std::lower_bound(use.rects.begin(), use.rects.end(), r.bottom - use.tallest - 2 * kBy,
                               [](const XQRect& p, float y) { return p.bottom < y; });
    for (; at != use.rects.end() && at->bottom - kBy < r.top; ++at, ++out.work) each(*at);
  };
  auto meeting = [](const XQRect& a, const XQRect& b) {
    return XQRect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                  std::min(a.right, b.right)};
  };
  auto area_of = [](const XQRect& r) { return double(r.right - r.left) * double(r.top - r.bottom); };
  auto covers_anew = [&](const XQRect& a, const XQRect& b, size_t k) {
    if (past_reach(a)) return true;
    if (!lines_was) return false;
    const XQRect o = meeting(a, b);
    const double area = area_of(o);
    if (!(area > 0)) return false;
    double covered = 0;
    each_piece_near(o, k, [&](const XQRect& p) {
      const float w = std::min(o.right, p.right + kBy) - std::max(o.left, p.left - kBy);
      const float h = std::min(o.top, p.top + kBy) - std::max(o.bottom, p.bottom - kBy);
      if (w > 0 && h > 0) covered += double(w) * double(h);
    });
    // Most of where they meet lay outside the lines before.
    return covered < 0.5 * area;
  };
  // A glyph of the other text the box's text stood over before, no taller
  // than half as much again as the box's glyph meeting it now nor three
  // times as wide: excused only as far as the box's old lines reached into
  // it. A comma that stood a hair into the "(" beside it, and a word set
  // over that "(" whole, print over it anew; text moved along its line over
  // a glyph it stood on, or over a large mark (a watermark under the text
  // all along, a glyph whose box takes in a wide spacing after it), does
  // not.
  auto past_old_extent = [&](const XQRect& a, const XQRect& b, size_t k) __attribute__((noinline)) {
    if (!lines_was || over_moved || b.top - b.bottom > 1.5f * (a.top - a.bottom) ||
        b.right - b.left > 3 * (a.right - a.left)) {
      return false;
    }
    const XQRect o = meeting(a, b);
    const double area = area_of(o);
    if (!(area > 0)) return false;
    // Where the old lines reached into it, as one extent.
    XQRect was{};
    bool any = false;
    each_piece_near(b, k, [&](const XQRect& p) {
      const XQRect in{std::min(b.top, p.top + kBy), std::max(b.left, p.left - kBy), std::max(b.bottom, p.bottom - kBy),
                      std::min(b.right, p.right + kBy)};
      if (!(in.right > in.left && in.top > in.bottom)) return;
      was = any ? XQRect{std::max(was.top, in.top), std::min(was.left, in.left), std::min(was.bottom, in.bottom),
                         std::max(was.right, in.right)}
                : in;
      any = true;
    });
    if (!any) return false;
    const XQRect inside = meeting(o, was);
    const double held = inside.right > inside.left && inside.top > inside.bottom ? area_of(inside) : 0.0;
    return held < 0.5 * area;
  };
  // A moved glyph meeting the box's within the box's old lines: printed
  // over anew where the meeting lies within the old lines of the moved
  // glyph's box as well (that box's check takes it for its own text's
  // place too), unless the box's text printed over other text at that
  // place before (two neighbours set into each other then and now).
  auto moved_over_anew = [&](const XQRect& a, const XQRect& b, const std::vector<XQRect>& b_lines) {
    const XQRect o{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                   std::min(a.right, b.right)};
    const double area = double(o.right - o.left) * double(o.top - o.bottom);
    if (!(area > 0)) return false;
    auto share_in = [&](const std::vector<XQRect>& rects, float by) {
      double in = 0;
      for (const XQRect& w : rects) {
        ++out.work;
        const float x = std::min(o.right, w.right + by) - std::max(o.left, w.left - by);
        const float y = std::min(o.top, w.top + by) - std::max(o.bottom, w.bottom - by);
        if (x > 0 && y > 0) in += double(x) * double(y);
      }
      return in;
    };
    return share_in(b_lines, kBy) >= 0.5 * area && share_in(*before, 0) < 0.5 * area;
  };
  // The other glyphs that can meet the box's; where they and the box's are
  // few enough that comparing each pair costs little more than sorting
  // the box's into cells, each pair is compared.
  std::vector<uint32_t> meet;
  for (size_t j = 0; j < others.size(); ++j) {
    if (inkMeets(others[j], own.all)) meet.push_back(uint32_t(j));
  }
  if (meet.empty()) return out;
  // The glyphs drawn over before, by their left edge.
  std::vector<XQRect> was;
  if (before && !every_pair) {
    was = *before;
    std::sort(was.begin(), was.end(), [](const XQRect& a, const XQRect& b) { return a.left < b.left; });
  }
  auto was_over = [&](const XQRect& b) {
    if (every_pair) {
      return std::any_of(before->begin(), before->end(), [&](const XQRect& w) { return sameGlyphBox(w, b); });
    }
    auto at = std::lower_bound(was.begin(), was.end(), b.left - 0.25f,
                               [](const XQRect& w, float left) { return w.left < left; });
    // Counted, not cut short: a glyph it was drawn over is never taken for a new one.
    for (; at != was.end() && at->left <= b.left + 0.25f; ++at, ++out.work) {
      if (sameGlyphBox(*at, b)) return true;
    }
    return false;
  };
  const size_t n = own.glyphs.size();
  const bool scan = every_pair || double(n) * double(meet.size()) <= 16.0 * double(n + meet.size());
  const InkGrid grid = scan ? InkGrid({}, own.all) : InkGrid(own.glyphs, own.all);
  for (uint32_t j : meet) {
    if (out.work >= max_work) break;
    const XQRect& b = others[j];
    // Once held to the old extent (below), a glyph must also run past it.
    bool past_extent = false;
    auto try_glyph = [&](size_t k) {
      return drawnOver(own.glyphs[k], own.codes[k], b, codes[j]) &&
             (!past_extent || past_old_extent(own.glyphs[k], b, k));
    };
    size_t k = SIZE_MAX;
    if (scan) {
      for (size_t i = 0; i < n && k == SIZE_MAX && out.work < max_work; ++i, ++out.work) {
        if (try_glyph(i)) k = i;
      }
    } else {
      k = grid.first(b, n, max_work, &out.work, try_glyph);
    }
    if (k == SIZE_MAX) continue;
    const XQRect& a = own.glyphs[k];
    if (over_out && over_out->size() < kMaxDrawnOver) over_out->push_back(b);
    const std::vector<XQRect>* b_lines = moved ? (*moved)[j] : nullptr;
    if (!before) continue;
    if (!was_over(b)) {
      if (covers_anew(a, b, k) || (b_lines && moved_over_anew(a, b, *b_lines))) {
        out.run = std::max(out.run, std::min(a.right, b.right) - std::max(a.left, b.left));
      }
      continue;
    }
    // Of a glyph drawn over before, the first of the box's glyphs meeting
    // it mostly stands where its text stood (the old last letter): any of
    // them run past the old lines' extent into it counts.
    past_extent = true;
    size_t d = SIZE_MAX;
    if (try_glyph(k)) {
      d = k;
    } else if (scan) {
      for (size_t i = k + 1; i < n && d == SIZE_MAX && out.work < max_work; ++i, ++out.work) {
        if (try_glyph(i)) d = i;
      }
    } else {
      d = grid.first(b, n, max_work, &out.work, try_glyph);
    }
    if (d != SIZE_MAX) {
      const XQRect& e = own.glyphs[d];
      out.run = std::max(out.run, std::min(e.right, b.right) - std::max(e.left, b.left));
    }
  }
  if (out.work >= max_work) out.known = false;
  return out;
}

// Another text's glyph near a box, by its centre.
struct Between {
  float x, y;
  bool operator<(const Between& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// Where a line's glyphs reach, in pieces parted where a gap along it holds
// another text's glyph or is wider than the line is thick: a formula's
// letters set apart by positioning (its other pieces, boxes of their own,
// stand between them), a heading's "(Ns = 1)" whose "=" is drawn apart,
// reached across those gaps only with their own glyphs, and a new glyph
// set in such a gap prints over the other text anew. Word gaps holding
// nothing, even those of a justified line, keep the line one piece.
// `between`: the other text's glyphs near the box, by x. Into `own_out`
// (when given) the same pieces parted as well around a glyph reaching
// past the one beside it by more than half that one's height (a tall "∈"
// or "∑" of a formula set in a line of text): such a glyph sets the foot
// of the whole piece, and text of another box below the rest of the line
// (an end-of-proof mark) was not where the line's own text stood.
void linePieces(const GalleyInk& ink, const XQGalleyInk::Line& l, const std::vector<Between>& between,
                std::vector<XQRect>* out, std::vector<XQRect>* own_out) {
  const XQRect& span = l.span;
  const float thick = std::min(span.right - span.left, span.top - span.bottom);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Another glyph's centre within x0..x1 and y0..y1.
  auto holds = [&](float x0, float x1, float y0, float y1) {
    for (auto at = std::lower_bound(between.begin(), between.end(), Between{x0, -kInf});
         at != between.end() && at->x < x1; ++at) {
      if (at->y > y0 && at->y < y1) return true;
    }
    return false;
  };
  auto joined = [](const XQRect& p, const XQRect& r) {
    return XQRect{std::max(p.top, r.top), std::min(p.left, r.left), std::min(p.bottom, r.bottom),
                  std::max(p.right, r.right)};
  };
  XQRect piece = ink.glyphs[l.begin];
  // Where the piece began and its shortest glyph: a glyph reaches more
  // than half a neighbour's height past it only in a piece taller than
  // half as much again as its shortest glyph, the only ones walked again.
  size_t piece_begin = l.begin;
  float shortest = piece.top - piece.bottom;
  auto close_piece = [&](size_t piece_end) {
    if (out) out->push_back(piece);
    if (!own_out) return;
    if (!(piece.top - piece.bottom > 1.5f * shortest)) {
      own_out->push_back(piece);
      return;
    }
    XQRect own = ink.glyphs[piece_begin];
    for (size_t k = piece_begin + 1; k < piece_end; ++k) {
      const XQRect& r = ink.glyphs[k];
      const XQRect& a = ink.glyphs[k - 1];
      if (farPast(r, a) || farPast(a, r)) {
        own_out->push_back(own);
        own = r;
      } else {
        own = joined(own, r);
      }
    }
    own_out->push_back(own);
  };
  const XQRect* last = &ink.glyphs[l.begin];
  for (size_t k = l.begin + 1; k < l.end; ++k) {
    const XQRect& r = ink.glyphs[k];
    const XQRect* a = last;
    last = &r;
    const float gap = std::max({r.left - piece.right, piece.left - r.right, r.bottom - piece.top, piece.bottom - r.top});
    bool part = gap > thick;
    if (!part && !between.empty()) {
      // The gap from the glyph before, along the line either way.
      const float top = std::max(a->top, r.top), bottom = std::min(a->bottom, r.bottom);
      const float right = std::max(a->right, r.right), left = std::min(a->left, r.left);
      if (r.left > a->right) {
        part = holds(a->right, r.left, bottom, top);
      } else if (a->left > r.right) {
        part = holds(r.right, a->left, bottom, top);
      } else if (r.bottom > a->top) {
        part = holds(left, right, a->top, r.bottom);
      } else if (a->bottom > r.top) {
        part = holds(left, right, r.top, a->bottom);
      }
    }
    if (part) {
      close_piece(k);
      piece = r;
      piece_begin = k;
      shortest = r.top - r.bottom;
      continue;
    }
    piece = joined(piece, r);
    shortest = std::min(shortest, r.top - r.bottom);
  }
  close_piece(l.end);
}

}  // namespace

// ---- The index of a page's lines ----

struct XQLineIndex::Page {
  XQPage* page = nullptr;
  // The list of galleys it was read from, as it stood then: a list grown,
  // shrunk or moved in memory is read again.
  const std::vector<XQVisual*>* list = nullptr;
  XQVisual* const* data = nullptr;
  size_t size = 0;
  XQVisual* front = nullptr;
  XQVisual* back = nullptr;
  bool usable = true;
  // One per place in the list, in its order.
  struct Slot {
    XQGalley* galley = nullptr;
    uint32_t gen = 0;
    std::vector<XQTextLine*> lines;
    std::vector<XQRect> boxes;  // display space, normalised, as read
    std::vector<char> roams;    // a line short enough to be a label
    XQRect frame{};             // display space, as read
    XQRect reach{};             // the frame and its lines' boxes
    float linesTop = 0;         // the top of the highest line
  };
  std::vector<Slot> slots;
  std::unordered_map<const XQGalley*, std::vector<uint32_t>> slotsOf;
  // A line (or with kFrame, a frame) in the cells: its slot, its place
  // among the slot's lines, and the slot's reading it was made from (an
  // older one is stale).
  static constexpr uint32_t kFrame = UINT32_MAX;
  struct Entry {
    uint32_t slot, line, gen;
  };
  std::vector<Entry> entries;
  size_t live = 0;
  // The grid: cells about a line in size over where the lines stood when
  // it was made; a line outside it goes to the edge cells, one reaching
  // over many cells to `large`.
  XQRect all{};
  double cw = 1, ch = 1;
  int cols = 0, rows = 0;
  std::vector<std::vector<uint32_t>> cells;
  std::vector<uint32_t> large;
  std::vector<uint32_t> roaming;  // lines that may move with another box's
  std::unordered_set<const XQGalley*> dirty;
  bool moved = false;
  // The process's moves of objects when it was read: a reflow that grows
  // a box may move what lies below it, and the page's foot with it.
  int64_t moves = 0;

  int col(float x) const { return GridCell(x, all.left, cw, cols); }
  int row(float y) const { return GridCell(y, all.bottom, ch, rows); }
  const XQRect& boxOf(const Entry& en) const {
    const Slot& s = slots[en.slot];
    return en.line == kFrame ? s.reach : s.boxes[en.line];
  }

  void readSlot(uint32_t k, int64_t* total) {
    Slot& s = slots[k];
    s.lines.clear();
    s.boxes.clear();
    s.roams.clear();
    ++s.gen;
    XQGalley* o = s.galley;
    if (!o) return;
    const XQDisplayRect f = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
    s.frame = XQRect{f.top, f.left, f.bottom, f.right};
    s.reach = s.frame;
    s.linesTop = -std::numeric_limits<float>::infinity();
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header; l = l->next) {
      if (++*total > (g_testLineIndexBound > 0 ? g_testLineIndexBound : kMaxIndexLines)) {
        usable = false;
        return;
      }
      const XQRect b = xqRectNormalised(l->bbox);
      s.lines.push_back(l);
      s.boxes.push_back(b);
      // A line of a few glyphs may be the label of another box's paragraph
      // (a list's number, a bullet, in a box of its own), which moves with
      // that paragraph when its box is set again: where it stands is read
      // at each look.
      int glyphs = 0;
      for (int i = 0; i < l->count && glyphs <= kMaxLabelGlyphs; ++i) {
        if (!xqTLIsControlChar(l->chars[i]) && !xqTLIsSpaceChar(l->chars[i])) ++glyphs;
      }
      s.roams.push_back(glyphs >= 1 && glyphs <= kMaxLabelGlyphs);
      s.reach = {std::max(s.reach.top, b.top), std::min(s.reach.left, b.left), std::min(s.reach.bottom, b.bottom),
                 std::max(s.reach.right, b.right)};
      s.linesTop = std::max(s.linesTop, b.top);
    }
  }

  bool roams(const Entry& en) const { return en.line != kFrame && slots[en.slot].roams[en.line]; }
  // Where the entry's box stands: a roaming line's as it stands now.
  XQRect boxNow(const Entry& en) const {
    return roams(en) ? xqRectNormalised(slots[en.slot].lines[en.line]->bbox) : boxOf(en);
  }

  void place(uint32_t e) {
    if (roams(entries[e])) {
      roaming.push_back(e);
      return;
    }
    const XQRect& b = boxOf(entries[e]);
    const int x0 = col(b.left), x1 = col(b.right), y0 = row(b.bottom), y1 = row(b.top);
    if ((double(x1) - x0 + 1) * (double(y1) - y0 + 1) > 16) {
      large.push_back(e);
      return;
    }
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) cells[size_t(y) * cols + x].push_back(e);
    }
  }

  void enter(uint32_t k) {
    if (!slots[k].galley) return;
    entries.push_back({k, kFrame, slots[k].gen});
    for (uint32_t i = 0; i < slots[k].boxes.size(); ++i) entries.push_back({k, i, slots[k].gen});
  }

  // The cells made again over the lines and frames as last read.
  void grid() {
    entries.clear();
    large.clear();
    roaming.clear();
    cells.clear();
    for (uint32_t k = 0; k < slots.size(); ++k) enter(k);
    live = entries.size();
    std::vector<float> ws, hs;
    bool any = false;
    for (const Entry& en : entries) {
      const XQRect& b = boxOf(en);
      if (!std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.top) || !std::isfinite(b.bottom)) {
        continue;
      }
      if (en.line != kFrame) {
        ws.push_back(b.right - b.left);
        hs.push_back(b.top - b.bottom);
      }
      all = any ? XQRect{std::max(all.top, b.top), std::min(all.left, b.left), std::min(all.bottom, b.bottom),
                         std::max(all.right, b.right)}
                : b;
      any = true;
    }
    const double w = double(all.right) - all.left, h = double(all.top) - all.bottom;
    if (!any || ws.empty() || !(w >= 0) || !(h >= 0)) {
      all = XQRect{};
      cw = ch = 1;
      cols = rows = 1;
      cells.assign(1, {});
      for (uint32_t e = 0; e < entries.size(); ++e) large.push_back(e);
      return;
    }
    const size_t n = ws.size();
    std::nth_element(ws.begin(), ws.begin() + n / 2, ws.end());
    std::nth_element(hs.begin(), hs.begin() + n / 2, hs.end());
    cw = std::max({double(ws[n / 2]), w / 4096, 1e-3});
    ch = std::max({double(hs[n / 2]), h / 4096, 1e-3});
    const double max_cells = 4.0 * double(entries.size()) + 16;
    while (std::ceil(w / cw + 1) * std::ceil(h / ch + 1) > max_cells) {
      cw *= 2;
      ch *= 2;
    }
    cols = std::max(1, int(std::ceil(w / cw + 1)));
    rows = std::max(1, int(std::ceil(h / ch + 1)));
    cells.assign(size_t(cols) * rows, {});
    for (uint32_t e = 0; e < entries.size(); ++e) place(e);
  }

  void build(XQPage* p, const std::vector<XQVisual*>* l) {
    page = p;
    list = l;
    data = l->data();
    size = l->size();
    front = l->empty() ? nullptr : l->front();
    back = l->empty() ? nullptr : l->back();
    usable = true;
    moved = false;
    moves = xqPageObjectMoves();
    dirty.clear();
    slots.assign(size, {});
    slotsOf.clear();
    int64_t total = 0;
    for (uint32_t k = 0; k < size && usable; ++k) {
      XQGalley* o = xqTLGalleyOf((*l)[k]);
      slots[k].galley = o;
      if (o) slotsOf[o].push_back(k);
      readSlot(k, &total);
    }
    if (usable) grid();
  }

  bool stale(XQPage* p, const std::vector<XQVisual*>* l) const {
    return page != p || list != l || data != l->data() || size != l->size() || moved || moves != xqPageObjectMoves() ||
           (!l->empty() && (front != l->front() || back != l->back()));
  }

  // The galleys changed since the last look are read again, with those of
  // their chains on the page (a reflow carries text on into the next box).
  void refresh() {
    if (dirty.empty()) return;
    std::unordered_set<const XQGalley*> chain;
    for (const XQGalley* g : dirty) {
      if (!chain.insert(g).second || !g->firstLine) continue;
      for (XQTextLine* l = g->firstLine->prev; l && l->page == page; l = l->prev) chain.insert(xqTLGalleyOf(l->galley));
      for (XQTextLine* l = g->firstLine; l && l->page == page; l = l->next) chain.insert(xqTLGalleyOf(l->galley));
    }
    dirty.clear();
    int64_t total = int64_t(live);
    for (const XQGalley* g : chain) {
      auto found = slotsOf.find(g);
      if (found == slotsOf.end()) continue;
      for (uint32_t k : found->second) {
        live -= slots[k].lines.size() + 1;
        total -= int64_t(slots[k].lines.size() + 1);
        readSlot(k, &total);
        if (!usable) return;
        const size_t from = entries.size();
        enter(k);
        for (size_t e = from; e < entries.size(); ++e) place(uint32_t(e));
        live += entries.size() - from;
      }
    }
    // Stale entries outnumbering the live ones: the cells are made again.
    if (entries.size() > 2 * live + 1024) grid();
  }
};

// The marks of a page in paint order (see PageMarks), and rows of the
// page each with the marks reaching into it, so that a box's check looks
// only at the marks about its glyphs.
struct XQLineIndex::Marks {
  enum Kind : uint8_t { kFill, kStroke, kPicture };
  struct Mark {
    XQRect box;      // page space, normalised
    uint32_t order;  // its place in paint order
    Kind kind;       // a path that fills (and maybe strokes), one that only strokes, a picture
    const XQVisual* v;
  };
  std::vector<Mark> marks;
  std::vector<std::pair<const XQVisual*, uint32_t>> boxes;  // each box's place in paint order, by address
  bool known = true;  // false: the walk's bound stopped it
  float bottom = 0, rowHeight = 1;
  std::vector<std::vector<uint32_t>> rows;
  std::vector<uint32_t> seen;  // the visit that last offered each mark
  uint32_t visit = 0;
  // The box's place in paint order; past every mark when the walk never
  // met it.
  uint32_t OrderOf(const XQVisual* box) const {
    auto at = std::lower_bound(boxes.begin(), boxes.end(), std::make_pair(box, uint32_t(0)));
    return at != boxes.end() && at->first == box ? at->second : UINT32_MAX;
  }
  // Each mark whose box may meet `r`, once.
  template <typename Each>
  void Near(const XQRect& r, Each&& each) {
    if (rows.empty()) return;
    if (++visit == 0) {
      std::fill(seen.begin(), seen.end(), 0);
      visit = 1;
    }
    const auto row = [&](float y) {
      return size_t(std::clamp((y - bottom) / rowHeight, 0.0f, float(rows.size() - 1)));
    };
    for (size_t k = row(r.bottom), last = row(r.top); k <= last; ++k) {
      for (uint32_t m : rows[k]) {
        if (seen[m] == visit) continue;
        seen[m] = visit;
        each(marks[m]);
      }
    }
  }
};

XQLineIndex::XQLineIndex() = default;
XQLineIndex::~XQLineIndex() {
  for (Page* p : pages_) delete p;
}

void XQLineIndex::Changed(XQGalley* g) {
  // Only a galley of a page kept is read again: another page may go
  // before this one is looked at again.
  if (!g || pages_.empty()) return;
  XQPage* on = xqTLGalleyPage(g);
  for (Page* p : pages_) {
    if (p->page == on) p->dirty.insert(g);
  }
}

const XQLineIndex::Shapes* XQLineIndex::KeptShapes(XQPage* page) const {
  return page && shapesPage_ == page && shapesMoves_ == xqPageObjectMoves() ? &shapes_ : nullptr;
}

void XQLineIndex::KeepShapes(XQPage* page, Shapes shapes) {
  shapesPage_ = page;
  shapesMoves_ = xqPageObjectMoves();
  shapes_ = std::move(shapes);
}

void XQLineIndex::Moved() {
  for (Page* p : pages_) p->moved = true;
  shapesPage_ = nullptr;
  marksPage_ = nullptr;
}

void XQLineIndex::Forget(XQPage* page) {
  if (!page || shapesPage_ == page) shapesPage_ = nullptr;
  if (!page || marksPage_ == page) marksPage_ = nullptr;
  std::erase_if(pages_, [&](Page* p) {
    if (page && p->page != page) return false;
    delete p;
    return true;
  });
}

XQLineIndex::Page* XQLineIndex::Of(XQPage* page, const std::vector<XQVisual*>* list) {
  // A page of a few boxes is walked as fast as an index is made.
  if (!page || !list || list->size() < kMinIndexedBoxes) return nullptr;
  Page* p = nullptr;
  for (Page* at : pages_) {
    if (at->list == list) p = at;
  }
  if (!p) {
    // The galley list and the text boxes of the page at most: an older
    // one goes.
    if (pages_.size() >= 2) {
      delete pages_.front();
      pages_.erase(pages_.begin());
    }
    pages_.push_back(p = new Page);
  }
  if (p->stale(page, list)) {
    p->build(page, list);
  } else if (p->usable) {
    p->refresh();
  }
  return p->usable ? p : nullptr;
}

bool XQLineIndex::Near(XQPage* page, const XQDisplayRect& r, std::vector<std::pair<XQGalley*, XQTextLine*>>* out) {
  out->clear();
  Page* found_page = Of(page, page ? xqPageGalleyList(page) : nullptr);
  if (!found_page) return false;
  Page& p = *found_page;
  // Boxes as read are compared a little wider: a box's corners taken from
  // page space to display space and back may round apart.
  constexpr float kSlack = 0.5f;
  const float top = std::max(r.top, r.bottom) + kSlack, bottom = std::min(r.top, r.bottom) - kSlack;
  const float left = std::min(r.left, r.right) - kSlack, right = std::max(r.left, r.right) + kSlack;
  std::vector<std::pair<uint32_t, uint32_t>> found;
  auto take = [&](uint32_t e) {
    const Page::Entry& en = p.entries[e];
    if (en.line == Page::kFrame || en.gen != p.slots[en.slot].gen) return;
    const XQRect b = p.boxNow(en);
    if (b.left <= right && b.right >= left && b.bottom <= top && b.top >= bottom) found.emplace_back(en.slot, en.line);
  };
  for (uint32_t e : p.large) take(e);
  for (uint32_t e : p.roaming) take(e);
  const int x0 = p.col(left), x1 = p.col(right), y0 = p.row(bottom), y1 = p.row(top);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      for (uint32_t e : p.cells[size_t(y) * p.cols + x]) take(e);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  out->reserve(found.size());
  for (const auto& [slot, line] : found) out->emplace_back(p.slots[slot].galley, p.slots[slot].lines[line]);
  offered_ += int64_t(found.size());
  g_lineIndexOffered += int64_t(found.size());
  return true;
}

bool XQLineIndex::Down(XQPage* page, const std::vector<XQVisual*>& list, float left, float right, float from,
                       const std::function<void(XQGalley*, XQTextLine*, float)>& visit,
                       const std::function<bool(float)>& done) {
  Page* found_page = Of(page, &list);
  if (!found_page) return false;
  Page& p = *found_page;
  auto take = [&](uint32_t e) {
    const Page::Entry& en = p.entries[e];
    const Page::Slot& s = p.slots[en.slot];
    if (en.gen != s.gen) return;
    const XQRect b = p.boxNow(en);
    if (b.right < left || b.left > right || b.bottom > from) return;
    ++offered_;
    ++g_lineIndexOffered;
    visit(s.galley, en.line == Page::kFrame ? nullptr : s.lines[en.line], en.line == Page::kFrame ? s.linesTop : 0);
  };
  for (uint32_t e : p.large) take(e);
  for (uint32_t e : p.roaming) take(e);
  const int x0 = p.col(left), x1 = p.col(right);
  for (int y = p.row(from); y >= 0; --y) {
    for (int x = x0; x <= x1; ++x) {
      for (uint32_t e : p.cells[size_t(y) * p.cols + x]) take(e);
    }
    // What the rows below hold stands wholly below this row's foot (a
    // little above, for the rounding of a row's place).
    const double foot = double(p.all.bottom) + double(y) * p.ch;
    if (y > 0 && done(float(foot + p.ch * 1e-3 + 1e-3))) break;
  }
  return true;
}

namespace {

// The glyphs of the page's boxes by place and code, sorted by left edge,
// that a glyph of the page's text is looked for among.
using HeldGlyphs = std::vector<std::pair<XQRect, uint32_t>>;

bool ByLeft(const std::pair<XQRect, uint32_t>& a, const std::pair<XQRect, uint32_t>& b) {
  return a.first.left < b.first.left;
}

bool IsHeld(const HeldGlyphs& held, const XQRect& r, uint32_t code) {
  auto at = std::lower_bound(held.begin(), held.end(), std::make_pair(XQRect{0, r.left - 0.25f, 0, 0}, 0u), ByLeft);
  for (; at != held.end() && at->first.left <= r.left + 0.25f; ++at) {
    if (at->second == code && sameGlyphBox(at->first, r)) return true;
  }
  return false;
}

// The page text no box holds, the long way: the visuals of the page that
// are text are each looked for among the glyphs of the page's boxes (by
// box and code), sorted by their left edges.
XQLooseText looseTextOf(XQPage* page, const std::vector<XQVisual*>& list) {
  std::vector<std::pair<XQRect, uint32_t>> held;
  int lines = 0;
  for (XQVisual* v : list) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o->removed) continue;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && lines < kXQMaxInkLines;
         l = l->next, ++lines) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        const uint32_t code = xqTLCharCode(c);
        if (inks(c, code)) held.emplace_back(xqRectNormalised(c->header.bbox), code);
      }
    }
  }
  std::sort(held.begin(), held.end(), ByLeft);
  XQLooseText loose;
  int64_t visited = 0;
  XQVisual* v = xqPageFirstVisual(page);
  for (; v && visited < kXQMaxInkPairs; v = xqVisNextInOrder(v), ++visited) {
    if (v->type != XQ_VIS_TEXT || v->hidden) continue;
    const XQTextVisual* c = reinterpret_cast<const XQTextVisual*>(v);
    if (xqTLIsControlChar(c)) continue;
    const uint32_t code = xqTLCharCode(c);
    if (!inks(c, code)) continue;
    const XQRect r = xqRectNormalised(c->header.bbox);
    if (IsHeld(held, r, code)) continue;
    loose.glyphs.push_back(r);
    loose.codes.push_back(code);
  }
  loose.complete = v == nullptr;
  return loose;
}

// The nearest box (galley) whose group holds the visual, or null.
const XQVisual* holdingGalley(const XQVisual* v) {
  int depth = 0;
  for (const XQVisual* at = v->group; at && depth < 64; at = at->group, ++depth) {
    if (xqGroupIsText(at)) return at;
  }
  return nullptr;
}

// The same, the short way where it can tell: when every text visual inside
// a box's group is one of the box's characters (each of them stands inside
// the group, and they are as many), those are held and need no looking
// for; only text outside every box is looked for among the boxes' glyphs,
// and a page all of whose text its boxes hold is read without sorting
// them. False (nothing told) where a box does not show so, or a bound is
// reached: the long way says then.
bool looseTextQuickly(XQPage* page, const std::vector<XQVisual*>& list, XQLooseText* out) {
  struct Box {
    const XQVisual* group;
    int64_t chars = 0;  // its lines' characters other than controls
    int64_t inside = 0;  // the text visuals other than controls inside its group
  };
  std::vector<Box> boxes;
  std::unordered_map<const XQVisual*, size_t> box_of;
  // Consecutive characters mostly share their group: its box, and that
  // box's place among those of the list (SIZE_MAX for none), are looked up
  // once for them.
  bool cached = false;
  const XQVisual* last_group = nullptr;
  const XQVisual* last_box = nullptr;
  size_t last_at = SIZE_MAX;
  auto box_holding = [&](const XQVisual* v) {
    if (!cached || v->group != last_group) {
      cached = true;
      last_group = v->group;
      last_box = holdingGalley(v);
      const auto at = last_box ? box_of.find(last_box) : box_of.end();
      last_at = at == box_of.end() ? SIZE_MAX : at->second;
    }
    return last_box;
  };
  int lines = 0;
  for (XQVisual* v : list) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o->removed) continue;
    const XQVisual* group = &o->group.header;
    if (!box_of.emplace(group, boxes.size()).second) return false;
    cached = false;  // the places known change
    Box box{group};
    for (XQTextLine* l = o->firstLine; l && l->galley == group; l = l->next, ++lines) {
      if (lines >= kXQMaxInkLines) return false;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || isControl(c)) continue;
        if (box_holding(&c->header) != group) return false;
        ++box.chars;
      }
    }
    boxes.push_back(box);
  }
  cached = false;
  std::vector<const XQTextVisual*> outside;
  int64_t visited = 0;
  XQVisual* v = xqPageFirstVisual(page);
  for (; v && visited < kXQMaxInkPairs; v = xqVisNextInOrder(v), ++visited) {
    if (v->type != XQ_VIS_TEXT) continue;
    const XQTextVisual* c = reinterpret_cast<const XQTextVisual*>(v);
    box_holding(v);
    if (last_at == SIZE_MAX) {
      if (!v->hidden && !xqTLIsControlChar(c)) outside.push_back(c);
      continue;
    }
    if (!isControl(c)) ++boxes[last_at].inside;
  }
  if (v) return false;
  for (const Box& b : boxes) {
    if (b.inside != b.chars) return false;
  }
  // The inked text outside every box, in page order, each looked for
  // among the boxes' glyphs below.
  std::vector<std::pair<XQRect, uint32_t>> text;
  text.reserve(outside.size());
  for (const XQTextVisual* c : outside) {
    const uint32_t code = xqTLCharCode(c);
    if (inks(c, code)) text.emplace_back(xqRectNormalised(c->header.bbox), code);
  }
  XQLooseText loose;
  if (text.empty()) {
    *out = std::move(loose);
    return true;
  }
  // The boxes' glyphs, as the long way reads them, but only those that
  // may stand where some outside glyph does: IsHeld takes a glyph only
  // within a quarter point of the one it is given at every edge (never
  // one with an edge not a number or infinite), so the rest are never
  // asked about, and leaving them out of the list (and its sort, and the
  // read of their codes) tells the same. A page's text outside its boxes
  // is mostly a few lines (a running head, a folio), where every glyph of
  // the page was read and sorted for them. Kept: a glyph whose left edge
  // lies in the point-wide column of an outside glyph's left edge or one
  // beside it, and whose foot lies so in the rows.
  struct Bands {
    double first = 0, count = 0;
    std::vector<uint8_t> marked;  // empty: every place passes
    void Make(const std::vector<float>& at) {
      const auto [low, high] = std::minmax_element(at.begin(), at.end());
      // Places far off any page (a hostile file's) are not banded: there a
      // band's number is not told exactly, and every place passes.
      if (!(*low >= -1e7f && *high <= 1e7f)) return;
      first = std::floor(double(*low)) - 2;
      count = std::floor(double(*high)) - first + 3;
      if (count > 65536) return;
      marked.assign(size_t(count), 0);
      for (float v : at) {
        const size_t k = size_t(double(v) - first);
        marked[k - 1] = marked[k] = marked[k + 1] = 1;
      }
    }
    // Its band: the whole points from the first (a float less a whole
    // number is exact in a double).
    bool Near(float v) const {
      if (marked.empty()) return true;
      const double d = double(v) - first;
      return d >= 0 && d < count && marked[size_t(d)];
    }
  };
  std::vector<float> lefts, feet;
  lefts.reserve(text.size());
  feet.reserve(text.size());
  for (const auto& t : text) {
    const XQRect& r = t.first;
    if (!std::isfinite(r.left) || !std::isfinite(r.right) || !std::isfinite(r.top) || !std::isfinite(r.bottom)) {
      continue;
    }
    lefts.push_back(r.left);
    feet.push_back(r.bottom);
  }
  Bands columns, rows;
  if (!lefts.empty()) {
    columns.Make(lefts);
    rows.Make(feet);
  }
  std::vector<std::pair<XQRect, uint32_t>> held;
  if (!lefts.empty()) {
    for (XQVisual* w : list) {
      XQGalley* o = xqTLGalleyOf(w);
      if (!o || o->removed) continue;
      for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header; l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* d = l->chars[i];
          if (!d || isControl(d)) continue;
          const XQRect r = xqRectNormalised(d->header.bbox);
          if (!columns.Near(r.left) || !rows.Near(r.bottom)) continue;
          const uint32_t d_code = xqTLCharCode(d);
          if (inks(d, d_code)) held.emplace_back(r, d_code);
        }
      }
    }
    std::sort(held.begin(), held.end(), ByLeft);
  }
  for (const auto& [r, code] : text) {
    if (IsHeld(held, r, code)) continue;
    loose.glyphs.push_back(r);
    loose.codes.push_back(code);
  }
  *out = std::move(loose);
  return true;
}

}  // namespace

// The page's own text visuals are what its boxes were read from: those a
// box's glyph stood on when the page was first touched are that box's.
const XQLooseText& XQLooseTextByPage::Of(XQPage* page) {
  const int32_t page_index = xqPageGetIndex(page);
  auto found = pages_.find(page_index);
  if (found != pages_.end()) return found->second;
  auto* list = xqPageGalleyList(page);
  if (!list) return pages_[page_index];
  XQLooseText loose;
  if (g_testLooseLongWay || !looseTextQuickly(page, *list, &loose)) loose = looseTextOf(page, *list);
  return pages_.emplace(page_index, std::move(loose)).first->second;
}

void XQGalleyInk::AddLine(const XQTextLine* l, const uint32_t* line_codes) {
  const int count = l->count;
  if (count <= 0) return;
  // The line's ink is gathered in room kept from line to line, written
  // through pointers, and appended to the lists at once: the walk reads
  // every glyph of every box a replace touches, and growing the lists by
  // the line's characters first cleared room that the glyphs then wrote
  // over, for most lines more than they took.
  if (lineGlyphs.size() < size_t(count)) {
    lineGlyphs.resize(size_t(count));
    lineInkCodes.resize(size_t(count));
  }
  XQRect* const first = lineGlyphs.data();
  uint32_t* const first_code = lineInkCodes.data();
  XQRect* put = first;
  uint32_t* put_code = first_code;
  // Each box is taken as its four numbers at once (top, left, bottom,
  // right), as the line box's union takes them, with its left and bottom
  // negated: the greatest of each swapped pair is then its top, right, and
  // negated left and bottom, each lane the value std::max / std::min give
  // (_mm_max_ps(a, b) is std::max(b, a); max(-x, -y) is min(x, y)
  // negated, ties and zeros alike), and the reach is the greatest of them
  // all. Its height and width are the sums of opposite lanes, x + -y being
  // x - y.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const __m128 near_edges = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, 0));  // left, bottom
  const __m128 far_edges = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN));   // ... once swapped
  const __m128 least = _mm_set1_ps(0.01f);
  __m128 reach = _mm_set1_ps(-kInf);
  __m128 widest = _mm_setzero_ps();
  XQTextVisual* const* chars = l->chars;
  const XQTextVisual* lead = nullptr;  // its first glyph of ink
  for (int i = 0; i < count; ++i) {
    const XQTextVisual* c = chars[i];
    if (!c || isControl(c)) continue;
    const uint32_t code = line_codes[i];
    if (isSpaceCode(code)) continue;
    const __m128 b = _mm_loadu_ps(&c->header.bbox.top);
    const __m128 own = _mm_xor_ps(b, near_edges);
    const __m128 other = _mm_xor_ps(b, far_edges);
    const __m128 r = _mm_max_ps(own, _mm_shuffle_ps(other, other, _MM_SHUFFLE(1, 0, 3, 2)));
    // Lane 0 its height (top less bottom), lane 3 its width (right less left).
    const __m128 extent = _mm_add_ps(r, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 0, 3, 2)));
    if ((_mm_movemask_ps(_mm_cmpgt_ps(extent, least)) & 0x9) != 0x9) continue;
    if (put == first) lead = c;
    _mm_storeu_ps(&put->top, _mm_xor_ps(r, near_edges));
    ++put;
    *put_code++ = code;
    reach = _mm_max_ps(r, reach);
    widest = _mm_max_ss(_mm_shuffle_ps(extent, extent, _MM_SHUFFLE(3, 3, 3, 3)), widest);
  }
  if (put == first) return;
  const size_t at = glyphs.size();
  glyphs.insert(glyphs.end(), first, put);
  codes.insert(codes.end(), first_code, put_code);
  const size_t end = glyphs.size();
  XQRect span;
  _mm_storeu_ps(&span.top, _mm_xor_ps(reach, near_edges));
  // Its glyphs' foot to head across the page's own space: the line runs up
  // or down it, however short.
  const XQPoint* q = lead->header.quad;
  const bool turned = std::fabs(q[1].x - q[0].x) > std::fabs(q[1].y - q[0].y);
  lines.push_back({l, at, end, span, _mm_cvtss_f32(widest), turned});
  all = at ? XQRect{std::max(all.top, span.top), std::min(all.left, span.left), std::min(all.bottom, span.bottom),
                    std::max(all.right, span.right)}
           : span;
}

// A box's ink is mostly read into lists new to it, which grew and copied
// themselves line by line.
void xqTLReserveGalleyInk(XQGalley* g, XQGalleyInk* out) {
  if (!g || !out) return;
  size_t glyphs = 0, lines = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxInkLines;
       l = l->next, ++walked) {
    if (l->count <= 0) continue;
    glyphs += size_t(l->count);
    ++lines;
  }
  out->glyphs.reserve(glyphs);
  out->codes.reserve(glyphs);
  out->lines.reserve(lines);
}

void xqTLReadGalleyInk(XQGalley* g, XQGalleyInk* out) {
  out->Clear();
  if (!g) return;
  xqTLReserveGalleyInk(g, out);
  int walked = 0;
  XQTextLine* l = g->firstLine;
  // Each line's codes read in one batch: a lookup called for each glyph
  // in the walk cost as much again in what the call keeps aside.
  std::vector<uint32_t>& codes = out->lineCodes;
  for (; l && l->galley == &g->group.header && walked < kXQMaxInkLines; l = l->next, ++walked) {
    if (l->count <= 0) continue;
    codes.resize(size_t(l->count));
    xqJLineCodes(l, codes.data());
    out->AddLine(l, codes.data());
  }
  out->known = !(l && l->galley == &g->group.header);
}

namespace {

// The frame's foot in display space (none past the page for a box off it).
float galleyDisplayFoot(XQGalley* g) {
  XQPage* page = xqTLGalleyPage(g);
  return page ? xqPageRectToDisplay(page, g->group.header.bbox).bottom : -std::numeric_limits<float>::infinity();
}

// A box's foot as its held lines are told: in its own axes, where its
// lines run turned or mirrored as shown (past it along them, not down the
// page).
struct HeldFoot {
  XQTBAxes axes;
  float foot = 0;
};

HeldFoot galleyHeldFoot(XQGalley* g) {
  HeldFoot f;
  f.axes = xqTBBoxAxes(g);
  f.foot = f.axes.Upright() ? galleyDisplayFoot(g) : xqTBBoxFoot(g, f.axes);
  return f;
}

// A line its box keeps past its foot, not drawn (as the overset count
// holds it past).
bool keptPastFoot(const XQTextLine* l, const HeldFoot& f) {
  if (!f.axes.Upright()) return xqTBLineOversetIn(l, f.axes, f.foot);
  return xqRectNormalised(l->bbox).bottom < f.foot - 0.01f && xqTBLineOverset(l, f.foot);
}

}  // namespace

namespace {

// A column runs on past its box's foot glyph by glyph, and is drawn under
// a clip of the box's frame: of the line just added, the glyphs wholly
// outside the frame show nothing, and go. Counted, a column typed past
// its foot was said to print over the text below, which its clip hides.
void KeepColumnInFrame(XQGalleyInk* ink, const XQRect& frame) {
  if (ink->lines.empty()) return;
  XQGalleyInk::Line& line = ink->lines.back();
  if (line.end != ink->glyphs.size()) return;
  size_t put = line.begin;
  XQRect span{};
  float widest = 0;
  for (size_t k = line.begin; k < line.end; ++k) {
    const XQRect r = ink->glyphs[k];
    if (!(r.left < frame.right - 0.01f && r.right > frame.left + 0.01f && r.bottom < frame.top - 0.01f &&
          r.top > frame.bottom + 0.01f)) {
      continue;
    }
    span = put == line.begin ? r
                             : XQRect{std::max(span.top, r.top), std::min(span.left, r.left),
                                      std::min(span.bottom, r.bottom), std::max(span.right, r.right)};
    widest = std::max(widest, r.right - r.left);
    ink->glyphs[put] = r;
    ink->codes[put] = ink->codes[k];
    ++put;
  }
  if (put == line.end) return;
  ink->glyphs.resize(put);
  ink->codes.resize(put);
  if (put == line.begin) {
    ink->lines.pop_back();
  } else {
    line.end = put;
    line.span = span;
    line.widest = widest;
  }
  ink->all = XQRect{};
  for (size_t k = 0; k < ink->lines.size(); ++k) {
    const XQRect& b = ink->lines[k].span;
    ink->all = k ? XQRect{std::max(ink->all.top, b.top), std::min(ink->all.left, b.left),
                          std::min(ink->all.bottom, b.bottom), std::max(ink->all.right, b.right)}
                 : b;
  }
}

}  // namespace

void xqTLReadShownGalleyInk(XQGalley* g, XQGalleyInk* out) {
  out->Clear();
  if (!g) return;
  xqTLReserveGalleyInk(g, out);
  const HeldFoot foot = galleyHeldFoot(g);
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  int walked = 0;
  XQTextLine* l = g->firstLine;
  std::vector<uint32_t>& codes = out->lineCodes;
  for (; l && l->galley == &g->group.header && walked < kXQMaxInkLines; l = l->next, ++walked) {
    if (l->count <= 0 || keptPastFoot(l, foot)) continue;
    codes.resize(size_t(l->count));
    xqJLineCodes(l, codes.data());
    const size_t had = out->lines.size();
    out->AddLine(l, codes.data());
    // Only a line reaching out of its frame is asked whether it is a column.
    if (out->lines.size() > had) {
      const XQRect& span = out->lines.back().span;
      const bool inside = span.left >= frame.left - 0.01f && span.right <= frame.right + 0.01f &&
                          span.bottom >= frame.bottom - 0.01f && span.top <= frame.top + 0.01f;
      if (!inside && xqTLLineIsVertical(l)) KeepColumnInFrame(out, frame);
    }
  }
  out->known = !(l && l->galley == &g->group.header);
}

// The glyphs of the page's other galleys and loose text that the galley's
// text is drawn over. A box grown into its neighbour's text sideways (a
// drop capital made wider into the lines beside it) is held to nothing
// below it and fits its own frame; only this tells that it prints over
// other text.
XQDrawnOver xqTLGalleyDrawnOver(XQLooseTextByPage* loose_by_page, XQGalley* g, const std::vector<XQRect>* before,
                                const XQRect* ink_was, std::vector<XQRect>* over_out, XQRect* ink_out,
                                XQLineIndex* index, const XQGalleyInk* ink, bool shown_only,
                                const std::vector<XQRect>* lines_was, std::vector<XQRect>* lines_out,
                                const std::vector<XQMovedBox>* moved, std::vector<XQRect>* own_lines_out,
                                const std::vector<XQRect>* whole_lines_was, bool over_moved) {
  XQPage* page = xqTLGalleyPage(g);
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return {};
  GalleyInk read;
  if (!ink) xqTLReadGalleyInk(g, &read);
  const GalleyInk& own = ink ? *ink : read;
  if (ink_out) *ink_out = own.all;
  if (lines_out) lines_out->clear();
  if (own_lines_out) own_lines_out->clear();
  if (own.glyphs.empty()) return {0, own.known, 0};
  // The other text that can meet the box's, in the order it is compared.
  std::vector<XQRect> others;
  std::vector<uint32_t> codes;
  // Of each other glyph, where its box's lines reached before, when the
  // edit set that box anew.
  std::vector<const std::vector<XQRect>*> others_moved;
  bool walked_all = true;
  // A line of another box whose glyphs may meet the box's (with
  // shown_only, not one that box keeps past its foot, which is not drawn).
  XQGalley* foot_of = nullptr;
  HeldFoot foot;
  auto take_line = [&](XQGalley* o, XQTextLine* l) {
    // A line's box is in display space, its glyphs' in page space: on a
    // rotated page they are compared once both are in page space.
    if (l->count == 0) return;
    const XQRect line = xqRectNormalised(
        xqPageRectFromDisplay(page, XQDisplayRect{l->bbox.top, l->bbox.left, l->bbox.bottom, l->bbox.right}));
    if (!inkMeets(line, own.all)) return;
    if (shown_only) {
      if (o != foot_of) {
        foot_of = o;
        foot = galleyHeldFoot(o);
      }
      if (keptPastFoot(l, foot)) return;
    }
    const std::vector<XQRect>* o_moved = nullptr;
    if (moved) {
      const auto at = std::lower_bound(moved->begin(), moved->end(), XQMovedBox{o, nullptr});
      if (at != moved->end() && at->galley == o) o_moved = at->linesWas;
    }
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      // Where it stands first: most glyphs of a line met stand off the box's.
      const XQRect r = xqRectNormalised(c->header.bbox);
      if (!inkMeets(r, own.all)) continue;
      const uint32_t code = xqTLCharCode(c);
      if (!inks(c, code)) continue;
      others.push_back(r);
      codes.push_back(code);
      if (moved) others_moved.push_back(o_moved);
    }
  };
  // Every other box's lines, up to the bound on lines walked; false when
  // the bound cut the walk short.
  auto take_every_line = [&] {
    bool all = true;
    int walked = 0;
    for (XQVisual* v : *list) {
      XQGalley* o = xqTLGalleyOf(v);
      if (!o || o == g || o->removed) continue;
      XQTextLine* l = o->firstLine;
      for (; l && l->galley == &o->group.header && walked < kXQMaxInkLines; l = l->next, ++walked) take_line(o, l);
      if (l && l->galley == &o->group.header) all = false;
    }
    return all;
  };
  std::vector<std::pair<XQGalley*, XQTextLine*>> near;
  const bool indexed = index && index->Near(page, xqPageRectToDisplay(page, own.all), &near);
  if (indexed) {
    // Only the lines near the box, each as it stands now; every one of
    // them, however many lines the page holds, up to a bound on the
    // glyphs gathered.
    int64_t gathered = 0;
    for (const auto& [o, l] : near) {
      if (!o || o == g || o->removed || l->galley != &o->group.header) continue;
      if ((gathered += l->count) > kXQMaxInkPairs) {
        walked_all = false;
        break;
      }
      take_line(o, l);
    }
  } else {
    walked_all = take_every_line();
  }
  // Tests only: the index's answer against the walk's, where the walk
  // reaches every line.
  if (indexed && g_testCheckLineIndex) {
    std::vector<XQRect> found;
    std::vector<uint32_t> found_codes;
    std::vector<const std::vector<XQRect>*> found_moved;
    std::swap(found, others);
    std::swap(found_codes, codes);
    std::swap(found_moved, others_moved);
    const bool all = take_every_line();
    bool same = found.size() == others.size() && found_codes == codes;
    for (size_t k = 0; same && k < found.size(); ++k) same = SameRect(found[k], others[k]);
    if (all && !same) ++g_lineIndexMisses;
    std::swap(found, others);
    std::swap(found_codes, codes);
    std::swap(found_moved, others_moved);
  }
  // Text no box holds (a figure's labels in a form, a subscript set apart)
  // stays where it was drawn: a box grown over it prints over it as well.
  const XQLooseText& loose = loose_by_page->Of(page);
  for (size_t k = 0; k < loose.glyphs.size(); ++k) {
    if (!inkMeets(loose.glyphs[k], own.all)) continue;
    others.push_back(loose.glyphs[k]);
    codes.push_back(loose.codes[k]);
    if (moved) others_moved.push_back(nullptr);
  }
  if (lines_out || own_lines_out) {
    // The other glyphs' centres, by x, for the gaps of the box's lines.
    std::vector<Between> between;
    between.reserve(others.size());
    for (const XQRect& r : others) between.push_back({0.5f * (r.left + r.right), 0.5f * (r.bottom + r.top)});
    std::sort(between.begin(), between.end());
    if (lines_out) lines_out->reserve(own.lines.size());
    if (own_lines_out) own_lines_out->reserve(own.lines.size());
    for (const XQGalleyInk::Line& l : own.lines) linePieces(own, l, between, lines_out, own_lines_out);
  }
  const int64_t max_work = g_testInkWorkBound > 0 ? g_testInkWorkBound : kXQMaxInkPairs;
  XQDrawnOver out = inkDrawnOver(own, others, codes, before, ink_was, lines_was, over_out, max_work, false,
                                 moved ? &others_moved : nullptr, whole_lines_was, over_moved);
  out.known = out.known && own.known && walked_all && loose.complete;
  return out;
}

namespace {

// No other text stands on the galley's page: no other box holds any, and
// the page shows none that no box holds. Where a bound stopped the read of
// that text it is not known to be so.
bool aloneOnPage(XQLooseTextByPage* loose, XQGalley* g) {
  XQPage* page = xqTLGalleyPage(g);
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return false;
  for (XQVisual* v : *list) {
    XQGalley* o = xqTLGalleyOf(v);
    if (!o || o == g || o->removed) continue;
    int walked = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header; l = l->next, ++walked) {
      if (l->count > 0 || walked >= kXQMaxInkLines) return false;
    }
  }
  const XQLooseText& text = loose->Of(page);
  return text.glyphs.empty() && text.complete;
}

// The galley's lines are fewer than the check's bound on the lines it walks.
bool linesWithinBound(XQGalley* g) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    if (++walked > kXQMaxInkLines) return false;
  }
  return true;
}

}  // namespace

void xqTLNoteDrawnOver(XQLooseTextByPage* loose, XQGalley* g, XQDrawnOverBefore* before, XQLineIndex* lines,
                       const XQGalleyInk* ink) {
  before->over.clear();
  before->ink = {};
  before->lines.clear();
  before->wholeLines.clear();
  // Alone on its page, the box is drawn over nothing: its glyphs need not
  // be walked, neither now nor after the edit while it stays alone.
  before->alone = aloneOnPage(loose, g);
  if (!before->alone) {
    xqTLGalleyDrawnOver(loose, g, nullptr, nullptr, &before->over, &before->ink, lines, ink, before->shownOnly,
                        nullptr, &before->wholeLines, nullptr, &before->lines);
  }
}

XQDrawnOver xqTLGalleyNewlyDrawnOver(XQLooseTextByPage* loose, XQGalley* g, const XQDrawnOverBefore& before,
                                     XQLineIndex* lines, const XQGalleyInk* ink) {
  if (!before.alone) {
    return xqTLGalleyDrawnOver(loose, g, &before.over, &before.ink, nullptr, nullptr, lines, ink, before.shownOnly,
                               &before.lines, nullptr, nullptr, nullptr, &before.wholeLines,
                               before.overMovedWithBox);
  }
  // As the whole check finds: nothing to compare, known unless a bound
  // stopped the walk of its lines (the read of its ink tells that too).
  if (aloneOnPage(loose, g)) return {0, ink ? ink->known : linesWithinBound(g), 0};
  // It was drawn over nothing before: whatever text it is drawn over now
  // is new, wherever its glyphs stood.
  return xqTLGalleyDrawnOver(loose, g, &before.over, nullptr, nullptr, nullptr, lines, ink, before.shownOnly);
}

std::string xqTLDrawnOverNotCheckedMessage(int page, float left, float top) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Not checked: the text box at %.0f, %.0f on page %d stands among too many glyphs to tell "
                "whether its text prints over other text",
                double(left), double(top), page);
  return text;
}

void xqTLTestSetInkWorkBound(int64_t work) { g_testInkWorkBound = std::max<int64_t>(work, 0); }

void xqTLTestReadLooseTextTheLongWay(bool long_way) { g_testLooseLongWay = long_way; }

int64_t xqTLLineIndexOffered() { return g_lineIndexOffered; }

void xqTLTestCheckLineIndex(bool check) { g_testCheckLineIndex = check; }
bool xqTLTestCheckingLineIndex() { return g_testCheckLineIndex; }
int64_t xqTLTestLineIndexMisses() { return g_lineIndexMisses; }
void xqTLTestLineIndexMissed() { ++g_lineIndexMisses; }

void xqTLTestSetLineIndexBound(int64_t lines) { g_testLineIndexBound = std::max<int64_t>(lines, 0); }

XQInkCheck xqTLTestDrawnOver(const std::vector<XQRect>& own, const std::vector<uint32_t>& own_codes,
                             const std::vector<XQRect>& others, const std::vector<uint32_t>& other_codes,
                             const std::vector<XQRect>* before, const XQRect* ink_was, bool every_pair,
                             const std::vector<XQRect>* lines_was,
                             const std::vector<const std::vector<XQRect>*>* others_moved,
                             const std::vector<XQRect>* whole_lines_was, bool over_moved) {
  XQInkCheck out;
  if (own.size() != own_codes.size() || others.size() != other_codes.size()) return out;
  GalleyInk ink;
  for (size_t k = 0; k < own.size(); ++k) {
    const XQRect r = xqRectNormalised(own[k]);
    ink.all = k == 0 ? r
                     : XQRect{std::max(ink.all.top, r.top), std::min(ink.all.left, r.left),
                              std::min(ink.all.bottom, r.bottom), std::max(ink.all.right, r.right)};
    ink.glyphs.push_back(r);
    ink.codes.push_back(own_codes[k]);
  }
  const int64_t max_work = g_testInkWorkBound > 0 ? g_testInkWorkBound : kXQMaxInkPairs;
  if (others_moved && others_moved->size() != others.size()) return out;
  const XQDrawnOver found = inkDrawnOver(ink, others, other_codes, before, ink_was, lines_was, &out.over,
                                         every_pair ? INT64_MAX : max_work, every_pair, others_moved, whole_lines_was,
                                         over_moved);
  out.run = found.run;
  out.known = found.known;
  out.work = found.work;
  return out;
}

void xqTLTestLinePieces(const std::vector<XQRect>& glyphs, std::vector<XQRect>* whole, std::vector<XQRect>* parted) {
  whole->clear();
  parted->clear();
  if (glyphs.empty()) return;
  GalleyInk ink;
  XQRect span = xqRectNormalised(glyphs.front());
  for (const XQRect& g : glyphs) {
    const XQRect r = xqRectNormalised(g);
    ink.glyphs.push_back(r);
    span = XQRect{std::max(span.top, r.top), std::min(span.left, r.left), std::min(span.bottom, r.bottom),
                  std::max(span.right, r.right)};
  }
  ink.codes.assign(glyphs.size(), 'x');
  linePieces(ink, XQGalleyInk::Line{nullptr, 0, glyphs.size(), span, 0}, {}, whole, parted);
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A fill, picture or path of the page as the check of a box's text reads
// it: `cover` when it is painted after the box and hides what lies under
// it (a fill, a picture), else it is a rule or ornament the text is
// printed over.
struct Mark {
  const XQVisual* v;  // null for an inline image
  XQRect box;         // page space, normalised
  bool cover;
  bool fills = false;
  const void* image = nullptr;  // an inline image's record
  const void* Key() const { return v ? static_cast<const void*>(v) : image; }
};

// A line run up or down the page: text turned a quarter.
bool RunsUpOrDown(const XQRect& line) {
  const float wide = line.right - line.left;
  return wide > 0 && line.top - line.bottom > 3 * wide;
}

// A line of a box's ink, by its glyphs' own upright where they were read
// turned (text upright on a page its /Rotate turns a quarter): a short
// word there is no taller than wide, and a frame's side it grew across
// was read as one the text had crossed before.
template <typename Line>
bool RunsUpOrDown(const Line& line) {
  return line.turned || RunsUpOrDown(line.span);
}

// A fill painted before the text and larger than its line every way is a
// background: text set over it still shows whole, whatever its edges. A
// rule, or a shape no larger than the text, is what text is printed over.
// A line is as thick as it is tall, or, run up or down the page, as it is
// wide: its length is no measure of it.
bool LargerThanLine(const XQRect& mark, const XQRect& line, bool up_or_down) {
  const float height = 2 * (up_or_down ? line.right - line.left : line.top - line.bottom);
  return mark.top - mark.bottom > height && mark.right - mark.left > height;
}

bool Background(const XQRect& mark, bool fill_before, const XQRect& line, bool up_or_down) {
  return fill_before && LargerThanLine(mark, line, up_or_down);
}


constexpr int kMaxMarkWalk = 200000;

bool OpFills(uint16_t op) { return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23); }
bool OpStrokes(uint16_t op) { return op == 1 || op == 3 || op == 15 || op == 20 || op == 21; }

// A mark painted see-through, as its visual says.
bool SeeThrough(const XQVisual* v) { return v->seeThrough || (v->opacitySet && v->opacity < 0.9f); }

// The inline images of one level of the page's content, no objects of
// its own, taken into a walk of its objects in paint order: each goes
// before the first object of that level drawn after it. The page's own
// content is one level, each form it draws another (a form's objects are
// numbered within the form, and say nothing of the page's order): a
// form's images are placed through its group's matrix as it stands.
class InlineImagesInOrder {
 public:
  explicit InlineImagesInOrder(XQPage* page) : pageOf_(page) {
    const std::vector<XQInlineImageMark>* list = xqPageInlineImages(page);
    if (list && !list->empty() && std::is_sorted(list->begin(), list->end(), [](const auto& a, const auto& b) {
          return a.element < b.element;
        })) {
      page_ = list;
    }
  }
  // Those of the form group `form` of the same page.
  InlineImagesInOrder Within(const XQVisual* form) const { return InlineImagesInOrder(pageOf_, form); }
  // Those drawn before `v`, an object of this level, to `each(key, box)`.
  template <typename Each>
  void Before(const XQVisual* v, Each&& each) {
    if ((page_ || !forms_.empty()) && v->contentIndex >= 0) Take(v->contentIndex, each);
  }
  // Those drawn after every object of the level.
  template <typename Each>
  void Rest(Each&& each) {
    Take(INT32_MAX, each);
  }

 private:
  template <typename Each>
  void Take(int32_t index, Each& each) {
    for (; page_ && next_ < page_->size() && (*page_)[next_].element < index; ++next_) {
      const XQInlineImageMark& m = (*page_)[next_];
      if (!m.seeThrough) each(static_cast<const void*>(&m), m.box);
    }
    for (; next_ < forms_.size() && forms_[next_].element < index; ++next_) {
      const XQFormInlineImageMark& m = forms_[next_];
      if (!m.seeThrough) each(static_cast<const void*>(&m), xqFormInlineImageBox(m, form_));
    }
  }
  InlineImagesInOrder(XQPage* page, const XQVisual* form)
      : pageOf_(page), form_(form), forms_(xqPageFormInlineImagesOf(page, form)) {}
  XQPage* pageOf_;
  const std::vector<XQInlineImageMark>* page_ = nullptr;
  const XQVisual* form_ = nullptr;
  std::span<const XQFormInlineImageMark> forms_;
  size_t next_ = 0;
};

bool IsFormGroup(const XQVisual* v) {
  return v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupForm;
}

// What shows of a mark drawn under `clip` (the clips of the groups about
// it, page space; null for none): a figure's white ground whose own path
// runs far past the clip that frames it hides nothing there. False when
// nothing of it shows.
bool ClippedMark(const XQRect* clip, XQRect* box) {
  if (!clip) return true;
  *box = XQRect{std::min(box->top, clip->top), std::max(box->left, clip->left), std::max(box->bottom, clip->bottom),
                std::min(box->right, clip->right)};
  return box->right > box->left && box->top > box->bottom;
}

bool GroupClip(const XQVisual* v, const XQRect* outer, XQRect* out) { return xqTLGroupShownArea(v, outer, out); }

}  // namespace

bool xqTLGroupShownArea(const XQVisual* v, const XQRect* outer, XQRect* out) {
  if (!v) return false;
  XQRect area{};
  if (IsFormGroup(v)) {
    area = xqRectNormalised(v->bbox);
    if (!(area.right > area.left && area.top > area.bottom)) return false;
  } else {
    if (!xqGroupIsClip(v)) return false;
    const XQVisual* head = xqGroupFirstChild(v);
    if (!head || !xqVisIsClipPath(head)) return false;
    area = xqRectNormalised(head->bbox);
  }
  if (outer) ClippedMark(outer, &area);
  *out = area;
  return true;
}

namespace {

// The page's marks in paint order, `after` set once the walk passes the
// box; text boxes and what they hold are not marks. With `under`, the
// pictures painted before the box are marks too (not covers): what light
// text set off its ground stands on.
void CollectMarks(const XQGalley* g, XQVisual* first, std::vector<Mark>* out, bool* after, int depth, int* walked,
                  InlineImagesInOrder* images, const XQRect* clip = nullptr, bool under = false) {
  if (depth > 64) return;
  // A picture under the text is its background, not a loss.
  const auto image = [&](const void* key, XQRect box) {
    if ((*after || under) && ClippedMark(clip, &box)) out->push_back(Mark{nullptr, box, *after, false, key});
  };
  for (XQVisual* v = first; v && *walked < kMaxMarkWalk; v = v->next, ++*walked) {
    images->Before(v, image);
    if (v == &g->group.header) {
      *after = true;
      continue;
    }
    if (v->hidden) continue;
    // A see-through mark hides nothing; a highlight is one.
    const bool clear = SeeThrough(v);
    if (v->type == XQ_VIS_PATH) {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      if (p->linkFlags || clear) continue;
      const bool fills = OpFills(p->paintOp), strokes = OpStrokes(p->paintOp);
      if (!fills && !strokes) continue;  // a clip
      XQRect box = xqRectNormalised(v->bbox);
      if (ClippedMark(clip, &box)) out->push_back(Mark{v, box, *after && fills, fills});
    } else if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) {
      // A picture under the text is its background, not a loss.
      XQRect box = xqRectNormalised(v->bbox);
      if ((*after || under) && !clear && ClippedMark(clip, &box)) out->push_back(Mark{v, box, *after});
    } else if (v->type == XQ_VIS_GROUP && !xqTLGalleyOf(v)) {
      XQRect inner{};
      const XQRect* within = GroupClip(v, clip, &inner) ? &inner : clip;
      if (!IsFormGroup(v)) {
        CollectMarks(g, xqGroupFirstChild(v), out, after, depth + 1, walked, images, within, under);
        continue;
      }
      InlineImagesInOrder own = images->Within(v);
      CollectMarks(g, xqGroupFirstChild(v), out, after, depth + 1, walked, &own, within, under);
      own.Rest(image);
    }
  }
}

// Whether a glyph's box (its middle band: the font's box reaches well
// past the ink above and below) meets the mark.
// Only what `shown` (the clip the text is drawn under) lets through counts.
// `up_or_down`: the glyph's line runs up or down the page (RunsUpOrDown),
// where above and below the ink is left and right. Its band taken from
// its top and foot, the glyph lost a fifth of its advance at each end: a
// rule across the line there went uncrossed, and a line grown over a
// frame's side was answered OK.
bool GlyphMeets(const XQRect& glyph, const XQRect& m, const XQRect& shown, bool up_or_down) {
  const float band = 0.2f * (up_or_down ? glyph.right - glyph.left : glyph.top - glyph.bottom);
  const float in_y = up_or_down ? 0.0f : band, in_x = up_or_down ? band : 0.0f;
  const float top = std::min(glyph.top - in_y, shown.top), bottom = std::max(glyph.bottom + in_y, shown.bottom);
  const float left = std::max(glyph.left + in_x, shown.left), right = std::min(glyph.right - in_x, shown.right);
  // More than half a point each way, or half of a thinner mark (a hairline
  // rule across the glyph): a glyph whose edge but touches a mark is not
  // set over it.
  return std::min(right, m.right) - std::max(left, m.left) > std::min(0.5f, 0.5f * (m.right - m.left)) &&
         std::min(top, m.top) - std::max(bottom, m.bottom) > std::min(0.5f, 0.5f * (m.top - m.bottom));
}

// Whether a glyph meets a stroked path larger than its line every way (a
// frame, a curve drawn over the page): by the path's own segments, as its
// box holds much where no stroke is. A rule is its box.
bool MeetsStroke(const XQVisual* v, const XQRect& mark, const XQRect& glyph, const XQRect& shown,
                 const XQRect& line, bool up_or_down) {
  if (!GlyphMeets(glyph, mark, shown, up_or_down)) return false;
  if (!LargerThanLine(mark, line, up_or_down)) return true;
  const XQRect within{std::min(glyph.top, shown.top), std::max(glyph.left, shown.left),
                      std::max(glyph.bottom, shown.bottom), std::min(glyph.right, shown.right)};
  return xqPathSegmentsMeetRect(v, within);
}

// Lines by what they met (1 a mark hiding them, 2 one they cross, 4 a
// clip cutting them, 8 a fill of about their own colour they are lifted
// onto or set on, 16 a clip cutting their tops or feet), as counts.
void CountLinesMet(const std::vector<uint8_t>& kinds, XQMarksMet* met) {
  for (uint8_t k : kinds) {
    if ((k & 16) && !(k & 13)) ++met->clipTrimmedLines;
    if (k & 13) ++met->hiddenLines;
    if ((k & 13) == 4) ++met->clippedLines;
    if ((k & 9) == 8) ++met->ownColourLines;
    if (k & 2) ++met->crossedLines;
  }
}

// The words of the first line a clip cuts (kind 4 alone of the hiding
// kinds), as CountLinesMet counts it among the clipped ones.
void NameClippedLines(const std::vector<uint8_t>& kinds, const XQGalleyInk& ink, XQMarksMet* met) {
  for (size_t li = 0; li < kinds.size() && li < ink.lines.size(); ++li) {
    if ((kinds[li] & 13) != 4 || !ink.lines[li].line) continue;
    met->clippedWords = xqTLLineWords(ink.lines[li].line);
    return;
  }
}

// Whether any glyph of a line can meet the stroked path as MeetsStroke
// tells it: one walk of the path's segments against the whole line, where
// each glyph walked them all again (a frame or chart of thousands of
// segments beside every changed line). The line's reach holds each of its
// glyphs, so a path that misses it misses them all.
bool LineMayMeetStroke(const XQVisual* v, const XQRect& mark, const XQRect& shown, const XQRect& line,
                       bool up_or_down) {
  if (!LargerThanLine(mark, line, up_or_down)) return true;
  const XQRect within{std::min(line.top, shown.top), std::max(line.left, shown.left),
                      std::max(line.bottom, shown.bottom), std::min(line.right, shown.right)};
  // No glyph shows where the line's reach does not.
  if (!(within.right > within.left && within.top > within.bottom)) return false;
  return xqPathSegmentsMeetRect(v, within);
}

// Where the box's text can show: within the clips it is drawn under, and
// within its frame when it is held at its foot (`at_foot`: the lines it
// shows are drawn whole, past it or not). A rule along a clip's edge (a
// cell's border) is not crossed by text cut there.
XQRect ShownArea(const XQGalley* g, bool at_foot = true) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  XQRect shown{kInf, -kInf, -kInf, kInf};
  auto cut = [&](const XQRect& r) {
    shown = XQRect{std::min(shown.top, r.top - 1), std::max(shown.left, r.left + 1),
                   std::max(shown.bottom, r.bottom + 1), std::min(shown.right, r.right - 1)};
  };
  if (g->holdsAtFoot && at_foot) cut(xqRectNormalised(g->group.header.bbox));
  int depth = 0;
  for (const XQVisual* up = g->group.header.group; up && depth < 64; up = up->group, ++depth) {
    if (!xqGroupIsClip(up)) continue;
    const XQVisual* head = xqGroupFirstChild(up);
    if (head && head != &g->group.header && xqVisIsClipPath(head)) cut(xqRectNormalised(head->bbox));
  }
  return shown;
}

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Whether the frame shows the line: not one kept past its foot, which is
// not drawn (nor one the overset count holds past it). `foot`: the
// frame's foot in the box's own axes (galleyHeldFoot): on a page its
// /Rotate turns, lines upright on its own space run up or down as shown,
// where a line held past the foot was taken for shown, and a rule it
// crossed there, not drawn, was named as printed over.
bool LineShown(const XQGalleyInk::Line& line, const XQRect& frame, const HeldFoot& foot) {
  if (line.end - line.begin > 1 && RunsUpOrDown(line.span)) {
    // Text turned a quarter: the line stands in the frame by its middle
    // across, wherever along the page its run reaches.
    const float across = (line.span.left + line.span.right) / 2;
    return across >= frame.left - 1 && across <= frame.right + 1;
  }
  const float middle = (line.span.top + line.span.bottom) / 2;
  if (middle < frame.bottom - 1 || middle > frame.top + 1) return false;
  const XQTextLine* l = line.line;
  return !(l && keptPastFoot(l, foot));
}

float DisplayFoot(XQGalley* g) {
  XQPage* page = xqTLGalleyPage(g);
  return page ? xqPageRectToDisplay(page, g->group.header.bbox).bottom : -std::numeric_limits<float>::infinity();
}

// The box's shown lines the page's writer leaves cut by a clip that held
// their text as the file drew it (a clip drawn about each line together
// with its backdrop, and a rule painted after the line): kind 4. Only a
// box some glyph of which stands under a clip that does not hold its
// lines reads the page's content for it. A line set again that such a
// clip holds by its middle and cuts at its tops or feet: kind 16.
void MarkLinesCutByClips(XQGalley* g, const XQGalleyInk& ink, std::vector<uint8_t>* kinds) {
  std::vector<const XQTextLine*> partly;
  const std::vector<const XQTextLine*> cut = xqPageLinesCutByClips(g, &partly);
  if (cut.empty() && partly.empty()) return;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const HeldFoot foot = galleyHeldFoot(g);
  for (size_t li = 0; li < ink.lines.size(); ++li) {
    const XQGalleyInk::Line& line = ink.lines[li];
    if (!line.line) continue;
    const bool whole = std::find(cut.begin(), cut.end(), line.line) != cut.end();
    if (!whole && std::find(partly.begin(), partly.end(), line.line) == partly.end()) continue;
    if (!LineShown(line, frame, foot)) continue;
    if (kinds->size() <= li) kinds->resize(li + 1, 0);
    (*kinds)[li] |= whole ? 4 : 16;
  }
}

// The form group nearest above `v`, or null.
const XQVisual* FormAbove(const XQVisual* v) {
  int depth = 0;
  for (const XQVisual* up = v ? v->group : nullptr; up && depth < 64; up = up->group, ++depth) {
    if (IsFormGroup(up)) return up;
  }
  return nullptr;
}

// The box's shown lines some glyph of which stands outside a clip a form
// drew about its run alone, which the page's reading left behind emptied
// (the run taken into the box): the run is written back within it, and
// what stands outside is cut away (kind 4). A glyph is outside
// where the middle half of its height, or the middle of its width, is.
void MarkLinesOutOfHeldClips(const XQGalleyInk& ink, const XQLineClipsCarried& carried, const XQRect& frame,
                             const HeldFoot& foot, std::vector<uint8_t>* kinds) {
  if (carried.held.empty()) return;
  constexpr float kSlack = 0.5f;
  // A glyph typed anew, of no place in the content, is written with the
  // glyph before it, on its line or the one before.
  int32_t last = -1;
  for (size_t li = 0; li < ink.lines.size(); ++li) {
    const XQGalleyInk::Line& line = ink.lines[li];
    const XQTextLine* l = line.line;
    if (!l) continue;
    const bool shown = LineShown(line, frame, foot);
    bool cut = false;
    for (int i = 0; i < l->count && !cut; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      if (c->header.contentIndex >= 0) last = c->header.contentIndex;
      if (!shown || xqTLIsSpaceChar(c) || last < 0) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      const float h = b.top - b.bottom, middle = 0.5f * (b.top + b.bottom), across = 0.5f * (b.left + b.right);
      if (!(h > 0)) continue;
      for (const auto& [path, texts] : carried.held) {
        if (!std::binary_search(texts.begin(), texts.end(), last)) continue;
        const XQRect r = xqRectNormalised(path->bbox);
        cut = !(r.bottom <= middle - 0.25f * h + kSlack && r.top >= middle + 0.25f * h - kSlack &&
                r.left <= across + kSlack && r.right >= across - kSlack);
        break;
      }
    }
    if (!cut) continue;
    if (kinds->size() <= li) kinds->resize(li + 1, 0);
    (*kinds)[li] |= 4;
  }
}

// The box's shown lines a glyph of which a form's box cuts away at its
// sides: a box drawn in a form is held to the form's box as by a clip,
// and a line set anew longer, run on past the form's side, is not shown
// there: kind 4. A glyph is outside where its middle is;
// a line past the form's foot is held and named by the box's frame.
void MarkLinesOutOfHomeForm(XQGalley* g, const XQGalleyInk& ink, std::vector<uint8_t>* kinds) {
  const XQVisual* form = xqPageGalleyHomeForm(g);
  XQRect area{};
  if (!form || !xqTLGroupShownArea(form, nullptr, &area)) return;
  constexpr float kSlack = 0.5f;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const HeldFoot foot = galleyHeldFoot(g);
  for (size_t li = 0; li < ink.lines.size(); ++li) {
    const XQGalleyInk::Line& line = ink.lines[li];
    const XQTextLine* l = line.line;
    if (!l || !LineShown(line, frame, foot)) continue;
    bool cut = false;
    for (int i = 0; i < l->count && !cut; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || c->header.hidden || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      const float x = 0.5f * (b.left + b.right), y = 0.5f * (b.top + b.bottom);
      // Past the foot is held and named by the box's own frame.
      cut = (x < area.left - kSlack || x > area.right + kSlack) && y >= area.bottom - kSlack && y <= area.top + kSlack;
    }
    if (!cut) continue;
    if (kinds->size() <= li) kinds->resize(li + 1, 0);
    (*kinds)[li] |= 4;
  }
}

// Text as light as a pale grey, and a fill no lighter than mid grey: such
// text shows on such a fill and not on the white page.
constexpr float kLightText = 0.8f;
constexpr float kDarkGround = 0.5f;

// A device colour's lightness (0 black to 1 white); below 0 for one not
// told so (a pattern, none).
// `rgb`, when given, takes its red, green and blue.
float Lightness(XQPage* page, const XQColour* c, float* rgb_out = nullptr) {
  if (!c || c->type == kXQColourNone || c->type >= kXQColourPattern) return -1;
  float rgb[3] = {0, 0, 0};
  if (xqColourToRGBFloats(page, rgb, c) != 0) return -1;
  if (rgb_out) std::copy(rgb, rgb + 3, rgb_out);
  return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
}

// Text no lighter or darker than this from the fill it stands on is lost
// in it: black on a black bar, dark blue on navy.
constexpr float kLeastContrast = 0.15f;
// ... unless its hue sets it apart: blue text on a red square, of about
// one lightness, reads plainly (the distance of the two in red, green and
// blue; black on navy is 0.5 apart).
constexpr float kLeastHueApart = 0.75f;

// Whether a fill or picture's box `f` holds a glyph's ink: its middle band
// (the font's box reaches well past the ink above and below), its width.
bool HoldsInk(const XQRect& f, const XQRect& glyph) {
  const XQRect g = xqRectNormalised(glyph);
  const float band = 0.2f * (g.top - g.bottom);
  return f.left <= g.left && f.right >= g.right && f.bottom <= g.bottom + band && f.top >= g.top - band;
}

// The lightness of a fill as LostOnFill asks it: below 0 for a colour not
// told, or a mark that is no filled path.
float FillLightness(XQPage* page, const XQVisual* fill) {
  if (!page || !fill || fill->type != XQ_VIS_PATH) return -1;
  return Lightness(page, &reinterpret_cast<const XQPathVisual*>(fill)->fillColour);
}

// The colour half of LostOnFill: the glyph's fill and the dark fill's of
// about one lightness and hue, wherever the two meet.
bool LostInFillColour(XQPage* page, const XQTextVisual* c, const XQVisual* fill) {
  if (!page || !c || !fill || fill->type != XQ_VIS_PATH || !xqTextIsFillMode(c)) return false;
  float text_rgb[3], ground_rgb[3];
  const float text = Lightness(page, c->fill.own ? c->fill.own : c->fill.shared, text_rgb);
  if (text < 0) return false;
  const float ground = Lightness(page, &reinterpret_cast<const XQPathVisual*>(fill)->fillColour, ground_rgb);
  if (!(ground >= 0 && ground <= kDarkGround && std::fabs(text - ground) < kLeastContrast)) return false;
  return std::hypot(text_rgb[0] - ground_rgb[0], text_rgb[1] - ground_rgb[1], text_rgb[2] - ground_rgb[2]) <
         kLeastHueApart;
}

// Whether a glyph, as it is filled, is lost in the dark filled path
// `fill` drawn under it: the two of about one lightness. Light text on a
// light fill is not asked: such text is most often white on the white
// page as the file drew it, and light text set off its dark ground is
// told by the grounds noted for it. Only a fill that holds the glyph's
// ink (its middle band, its width) is its ground: a bullet, a rule or a
// dot under a letter leaves the letter seen. False for a colour not told
// (a pattern), or a glyph not filled. `box`: where the fill shows (cut to
// its clips), else its own box.
bool LostOnFill(XQPage* page, const XQTextVisual* c, const XQVisual* fill, const XQRect* box = nullptr) {
  if (!page || !c || !fill || fill->type != XQ_VIS_PATH || !xqTextIsFillMode(c)) return false;
  if (!HoldsInk(box ? *box : xqRectNormalised(fill->bbox), c->header.bbox)) return false;
  return LostInFillColour(page, c, fill);
}

// Whether a glyph's upright runs across the page's own space (its foot to
// its head more along x than along y): text turned a quarter there.
bool GlyphTurnedAQuarter(const XQTextVisual* c) {
  const XQPoint* q = c->header.quad;
  return std::fabs(q[1].x - q[0].x) > std::fabs(q[1].y - q[0].y);
}

// Each glyph of the box's shown lines filled in a light colour: `each(line,
// glyph, box)`, the box in page space. Lines turned a quarter as shown are
// passed over. A line's box is read against the frame as the page shows
// it (on a page turned by its /Rotate, the lines upright as shown run up
// or down its own space). The colour is read once for each run of glyphs
// that share it.
template <typename Each>
void EachLightGlyph(XQGalley* g, Each&& each) {
  XQPage* page = xqTLGalleyPage(g);
  if (!page) return;
  XQRect frame = xqRectNormalised(g->group.header.bbox);
  const float foot = DisplayFoot(g);
  bool turned_read = false;  // asked at the first light glyph: most boxes have none
  const XQColour* last = nullptr;
  bool light = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g && walked < kMaxMarkWalk; l = l->next, ++walked) {
    if (l->count <= 0) continue;
    int shown = -1;  // asked at the line's first light glyph: most lines have none
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      // Most text is dark: its colour, shared by its run, tells it at once.
      const XQColour* fill = c->fill.own ? c->fill.own : c->fill.shared;
      if (fill != last) {
        last = fill;
        light = Lightness(page, fill) >= kLightText;
      }
      if (!light || xqTLIsControlChar(c) || xqTLIsSpaceChar(c) || !xqTextIsFillMode(c)) continue;
      if (shown < 0) {
        const XQRect span = xqRectNormalised(l->bbox);
        if (!turned_read) {
          turned_read = true;
          if (xqPageGetRotate(page) != 0) {
            const XQDisplayRect d = xqPageRectToDisplay(page, frame);
            frame = XQRect{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                           std::max(d.left, d.right)};
          }
        }
        const float middle = (span.top + span.bottom) / 2;
        shown = !RunsUpOrDown(span) && middle >= frame.bottom - 1 && middle <= frame.top + 1 &&
                !(span.bottom < foot - 0.01f && xqTBLineOverset(l, foot));
      }
      if (!shown) break;
      each(l, c, xqRectNormalised(c->header.bbox));
    }
  }
}

bool CentreIn(const XQRect& glyph, const XQRect& r) {
  const float x = (glyph.left + glyph.right) / 2, y = (glyph.top + glyph.bottom) / 2;
  return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

// Where a mark of the page's own content is painted: its element, or -1
// for one whose place says nothing of the page's order (drawn by a form,
// an inline image).
int32_t PagePlaceOf(const XQVisual* v) {
  if (!v || v->contentIndex < 0) return -1;
  for (const XQVisual* up = v->group; up; up = up->group) {
    if (IsFormGroup(up)) return -1;
  }
  return v->contentIndex;
}

// Where a mark drawn through a form of the page's own content is painted:
// at that form's place (its "Do"), or -1.
int32_t FormPlaceOf(const XQVisual* v) {
  const XQVisual* outer = nullptr;
  for (const XQVisual* up = v ? v->group : nullptr; up; up = up->group) {
    if (IsFormGroup(up)) outer = up;
  }
  return outer ? outer->contentIndex : -1;
}

// The key a mark of the page's record is known by from a note to a check:
// its visual, or the page's own record of an inline image (by its box:
// inline images never move).
const void* KeptMarkKey(XQPage* page, const XQLineIndex::Marks::Mark& m) {
  if (m.v) return m.v;
  const std::vector<XQInlineImageMark>* list = xqPageInlineImages(page);
  for (size_t k = 0; list && k < list->size(); ++k) {
    if (SameRect((*list)[k].box, m.box)) return &(*list)[k];
  }
  return nullptr;
}

// Where a glyph's ink ends at its foot (xqTLGlyphInkFoot): the middle
// band's foot, or its outline's lowest point where that lies lower.
float InkFoot(const XQTextVisual* c, const XQRect& g) {
  const float band = g.bottom + 0.2f * (g.top - g.bottom);
  if (!c || !c->font) return band;
  // Upright on the page: the box's edges run straight up from its foot.
  const XQPoint* q = c->header.quad;
  const float up = q[1].y - q[0].y;
  if (!(up > 0) || !(std::fabs(q[1].x - q[0].x) <= 0.01f * up)) return band;
  double lo = 0, hi = 0;
  if (!xqTBGlyphsInk(c, lo, hi, true) || !(lo <= hi)) return band;
  const PDF::YzvRect extent = c->font->GetGlyphExtent();
  if (!(extent.y2 > extent.y1)) return band;
  const float foot = xqTBGlyphSpan(c, extent.y1, extent.y2, lo, hi).bottom;
  return std::isfinite(foot) ? std::clamp(foot, g.bottom, band) : band;
}

// Whether a fill hides a glyph's ink below the band GlyphMeets reads, as
// far as the glyph's outline goes down (a descender's): it covers that
// ink from its foot up, half of it or more and more than half a point. A
// rule across the descender or at its tip (a link's underline) hides
// little of it.
bool FootMeets(const XQRect& glyph, const XQTextVisual* c, const XQRect& m, const XQRect& shown) {
  const float band = glyph.bottom + 0.2f * (glyph.top - glyph.bottom);
  if (!(m.top > glyph.bottom && m.bottom < band)) return false;
  const float left = std::max(glyph.left, shown.left), right = std::min(glyph.right, shown.right);
  if (!(std::min(right, m.right) - std::max(left, m.left) > std::min(0.5f, 0.5f * (m.right - m.left)))) return false;
  const float ink = InkFoot(c, glyph);
  if (!(ink < band) || m.bottom > ink) return false;
  const float top = std::min(band, shown.top), foot = std::max(ink, shown.bottom);
  const float covered = std::min(top, m.top) - foot;
  return covered > 0.5f && covered >= 0.5f * (band - ink);
}

// Whether a fill's box reaches into the band of a glyph's box its ink
// takes, as the writer's lift reads it: a glyph whose box only dips into
// a fill is not hidden by it, whether the text is lifted or not.
// Below that band, where its outline reaches lower (a descender), the
// glyph's own ink counts: a fill painted after it up to its baseline cuts
// it off.
bool FillMeetsInk(const XQRect& fill, const XQRect& glyph, const XQTextVisual* c = nullptr) {
  const XQRect g = xqRectNormalised(glyph);
  const float h = g.top - g.bottom;
  if (!(h > 0)) return false;
  const float high = g.top - 0.2f * h;
  float low = g.bottom + 0.2f * h;
  if (c && fill.top > g.bottom && fill.top <= low) low = InkFoot(c, g);
  return fill.bottom < high && fill.top > low && std::min(g.right, fill.right) - std::max(g.left, fill.left) > 0.01f;
}

// Whether the page's writer lifts the box's glyphs above the fills of
// `passes` (each a glyph's place and a fill's, fills of the page's own
// content the box's text was drawn over) where they now stand under them:
// it leaves the box as it was placed when it may not pass one.
bool WriterLiftsPast(XQGalley* g, const XQGalleyInk& ink, const std::vector<std::pair<int32_t, int32_t>>& passes) {
  if (passes.empty()) return true;
  // The box's first place in the content, where its text objects end.
  int32_t lowest = -1;
  int walked = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
       l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      const int32_t at = !c || xqTLIsControlChar(c) ? -1 : c->endId >= 0 ? c->endId : c->header.contentIndex;
      if (at >= 0) lowest = lowest < 0 ? at : std::min(lowest, at);
    }
  }
  const std::vector<uint8_t> passed = xqPageFillsPassable(xqTLGalleyPage(g), ink.all, lowest, ink.glyphs.size(), passes, g);
  return passed.size() == passes.size() && std::find(passed.begin(), passed.end(), 0) == passed.end();
}

// The characters of a line's glyphs in the box's ink (as AddLine took
// them, by their boxes) and each one's place in the content, where the
// writer puts it back: the end of its text object, or the place of the
// character before it (typed text). Empty when the line's glyphs are not
// found again.
struct GlyphPlaces {
  std::vector<const XQTextVisual*> chars;
  std::vector<int32_t> places;
  bool Read(const XQGalleyInk& ink, const XQGalleyInk::Line& line) {
    chars.assign(line.end - line.begin, nullptr);
    places.assign(line.end - line.begin, -1);
    const XQTextLine* l = line.line;
    if (!l) return false;
    size_t k = line.begin;
    int32_t last = -1;
    for (int i = 0; i < l->count && k < line.end; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || isControl(c)) continue;
      const int32_t own = c->endId >= 0 ? c->endId : c->header.contentIndex;
      if (own >= 0) last = own;
      const XQRect& b = c->header.bbox;
      const XQRect r{std::max(b.bottom, b.top), std::min(b.right, b.left), std::min(b.top, b.bottom),
                     std::max(b.left, b.right)};
      const XQRect& at = ink.glyphs[k];
      if (r.top != at.top || r.left != at.left || r.bottom != at.bottom || r.right != at.right) continue;
      chars[k - line.begin] = c;
      places[k - line.begin] = last;
      ++k;
    }
    if (k == line.end) return true;
    chars.clear();
    places.clear();
    return false;
  }
};

// Walks the box's shown lines against the page's marks: `each(line, mark,
// cover)` for each line and each mark one of its glyphs meets, `cover`
// when it is painted after one it meets (a fill or picture: it hides it).
// A mark painted after the box's first piece is read against each glyph's
// own place in the content, as WalkKeptMarks reads it. False when a bound
// stopped it.
template <typename Each>
bool WalkMarks(XQGalley* g, Each&& each) {
  XQPage* page = xqTLGalleyPage(g);
  if (!page) return true;
  XQGalleyInk ink;
  xqTLReadGalleyInk(g, &ink);
  if (ink.lines.empty()) return ink.known;
  std::vector<Mark> marks;
  bool after = false;
  int walked = 0;
  InlineImagesInOrder images(page);
  CollectMarks(g, xqPageFirstVisual(page), &marks, &after, 0, &walked, &images);
  images.Rest([&](const void* key, const XQRect& box) {
    if (after) marks.push_back(Mark{nullptr, box, true, false, key});
  });
  bool known = ink.known && walked < kMaxMarkWalk;
  bool in_form = false;
  for (const XQVisual* up = g->group.header.group; up && !in_form; up = up->group) in_form = IsFormGroup(up);
  const std::vector<XQInlineImageMark>* own_images = xqPageInlineImages(page);
  // Where a mark of the page's own content is painted, or -1.
  const auto place_of = [&](const Mark& m) -> int32_t {
    if (in_form) return -1;
    if (m.v) return PagePlaceOf(m.v);
    if (!own_images || own_images->empty()) return -1;
    const auto* image = static_cast<const XQInlineImageMark*>(m.image);
    const bool own = !std::less<const XQInlineImageMark*>()(image, own_images->data()) &&
                     std::less<const XQInlineImageMark*>()(image, own_images->data() + own_images->size());
    return own ? image->element : -1;
  };
  // Only the text the frame shows: lines kept past its foot are not drawn.
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const HeldFoot foot = galleyHeldFoot(g);
  const XQRect shown = ShownArea(g);
  int64_t work = 0;
  std::vector<GlyphPlaces> places(ink.lines.size());
  std::vector<int8_t> placed(ink.lines.size(), -1);
  for (const Mark& m : marks) {
    if (!Meets(m.box, ink.all)) continue;
    const int32_t at = m.cover ? place_of(m) : -1;
    for (size_t li = 0; li < ink.lines.size(); ++li) {
      const XQGalleyInk::Line& line = ink.lines[li];
      if (!Meets(m.box, line.span)) continue;
      if (!LineShown(line, frame, foot)) continue;
      if (at >= 0 && placed[li] < 0) placed[li] = places[li].Read(ink, line) ? 1 : 0;
      if (at >= 0 && placed[li] == 1) {
        // After some glyphs, before others.
        const bool background = m.fills && Background(m.box, true, line.span, RunsUpOrDown(line));
        bool hidden = false, crossed = false;
        for (size_t k = line.begin; k < line.end && !(hidden && crossed); ++k) {
          if (++work > kXQMaxInkPairs) return false;
          const bool across = GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line));
          const int32_t glyph_at = places[li].places[k - line.begin];
          const bool later = glyph_at < 0 || at > glyph_at;
          // A fill painted after the glyph may cut no more than its
          // descender.
          const XQTextVisual* c = places[li].chars[k - line.begin];
          if (!across && !(later && m.fills && FootMeets(ink.glyphs[k], c, m.box, shown))) continue;
          if (later) {
            if (!hidden) each(li, m, true);
            hidden = true;
          } else if (m.fills && !background) {
            if (!crossed) each(li, m, false);
            crossed = true;
          }
        }
        continue;
      }
      if (Background(m.box, m.fills && !m.cover, line.span, RunsUpOrDown(line))) continue;
      const bool stroke = !m.fills && !m.cover && m.v->type == XQ_VIS_PATH;
      if (stroke && !LineMayMeetStroke(m.v, m.box, shown, line.span, RunsUpOrDown(line))) continue;
      for (size_t k = line.begin; k < line.end; ++k) {
        if (++work > kXQMaxInkPairs) return false;
        if (stroke ? MeetsStroke(m.v, m.box, ink.glyphs[k], shown, line.span, RunsUpOrDown(line))
                   : GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line))) {
          each(li, m, m.cover);
          break;
        }
      }
    }
  }
  return known;
}

}  // namespace

void xqTLNoteMarks(XQGalley* g, XQMarksBefore* before) {
  before->met.clear();
  before->read = false;
  if (!g) return;
  try {
    WalkMarks(g, [&](size_t, const Mark& m, bool) { before->met.push_back(m.Key()); });
    std::sort(before->met.begin(), before->met.end());
    before->read = true;
  } catch (const std::bad_alloc&) {
    before->met.clear();
  }
  xqTLNoteLightGrounds(g, &before->grounds);
}

XQMarksMet xqTLGalleyNewlyMeetsMarks(XQGalley* g, const XQMarksBefore& before) {
  XQMarksMet met;
  if (!g || !before.read) return met;
  try {
    std::vector<uint8_t> kinds;  // by line: 1 hidden, 2 crossed
    met.known = WalkMarks(g, [&](size_t line, const Mark& m, bool cover) {
      if (std::binary_search(before.met.begin(), before.met.end(), m.Key())) return;
      if (kinds.size() <= line) kinds.resize(line + 1, 0);
      kinds[line] |= cover ? 1 : 2;
    });
    CountLinesMet(kinds, &met);
    xqTLCheckLightGrounds(g, before.grounds, &met);
  } catch (const std::bad_alloc&) {
    met = XQMarksMet{};
    met.known = false;
  }
  return met;
}

std::vector<std::string> xqTLMarksMetMessages(const XQMarksMet& met, const char* name, int page) {
  char on_page[32] = "";
  if (!name || !std::strstr(name, "page")) std::snprintf(on_page, sizeof on_page, " on page %d", page);
  std::vector<std::string> out;
  char text[240];
  auto lines = [](int n) { return n == 1 ? "line" : "lines"; };
  auto are = [](int n) { return n == 1 ? "is" : "are"; };
  const int clipped = std::clamp(met.clippedLines, 0, std::max(met.hiddenLines, 0));
  const int own_colour = std::clamp(met.ownColourLines, 0, std::max(met.hiddenLines - clipped, 0));
  if (const int under = met.hiddenLines - clipped - own_colour; under > 0) {
    std::snprintf(text, sizeof text,
                  "Hidden: %d %s of the text box %s%s %s set under a fill, picture or ornament painted over %s",
                  under, lines(under), name ? name : "", on_page, are(under), under == 1 ? "it" : "them");
    out.emplace_back(text);
  }
  if (clipped > 0) {
    std::snprintf(text, sizeof text,
                  "Hidden: %d %s of the text box %s%s %s past the clipping that holds %s and %s not shown",
                  clipped, lines(clipped), name ? name : "", on_page, clipped == 1 ? "lies" : "lie",
                  clipped == 1 ? "it" : "them", are(clipped));
    out.emplace_back(text);
    // What is not shown, by its words, as the overset warning names them.
    if (!met.clippedWords.empty()) out.back() += (clipped == 1 ? ": “" : ", from “") + met.clippedWords + "”";
  }
  if (met.clipTrimmedLines > 0) {
    const int n = met.clipTrimmedLines;
    std::snprintf(text, sizeof text,
                  "Hidden: the tops or feet of %d %s of the text box %s%s reach past the clipping that holds %s"
                  " and are cut off",
                  n, lines(n), name ? name : "", on_page, n == 1 ? "it" : "them");
    out.emplace_back(text);
  }
  if (own_colour > 0) {
    std::snprintf(text, sizeof text,
                  "Hidden: %d %s of the text box %s%s %s set on a fill of about %s own colour and %s not shown",
                  own_colour, lines(own_colour), name ? name : "", on_page, are(own_colour),
                  own_colour == 1 ? "its" : "their", are(own_colour));
    out.emplace_back(text);
  }
  if (met.crossedLines > 0) {
    std::snprintf(text, sizeof text,
                  "Printed over: %d %s of the text box %s%s %s set across a rule or ornament %s did not cross before",
                  met.crossedLines, lines(met.crossedLines), name ? name : "", on_page, are(met.crossedLines),
                  met.crossedLines == 1 ? "it" : "they");
    out.emplace_back(text);
  }
  if (met.offGroundLines > 0) {
    // Named by its text: light text off its ground is not seen to find.
    std::string said = "Hidden: \"" + (met.offGroundWords.empty() ? met.offGroundText : met.offGroundWords) + "\"";
    if (met.offGroundLines > 1) said += " on " + std::to_string(met.offGroundLines) + " lines";
    const bool one = met.offGroundLines == 1;
    said += std::string(" of the text box ") + (name ? name : "") + on_page + ", set in a light colour, ";
    if (met.offGroundPartly) {
      said += std::string(one ? "reaches" : "reach") + " past the dark fill " + (one ? "it" : "they") +
              " stood on, where " + (one ? "its" : "their") + " letters past it do not show";
    } else {
      said += std::string(one ? "stands" : "stand") + " off the dark fill " + (one ? "it" : "they") +
              " stood on, where " + (one ? "it does" : "they do") + " not show";
    }
    out.push_back(std::move(said));
  }
  if (met.offLightLines > 0 && !met.offLightWords.empty()) {
    // Named by its text, as light text off its ground is.
    std::string said = "Hidden: \"" + met.offLightWords + "\"";
    if (met.offLightLines > 1) said += " on " + std::to_string(met.offLightLines) + " lines";
    const bool one = met.offLightLines == 1;
    said += std::string(" of the text box ") + (name ? name : "") + on_page + ", set in a dark colour, " +
            (one ? "reaches" : "reach") + " past the light fill " + (one ? "it" : "they") + " stood on, where " +
            (one ? "its" : "their") + " letters past it do not show";
    out.push_back(std::move(said));
  }
  if (met.invisibleGlyphs > 0) out.push_back(xqTLInvisibleNewTextMessage(met.invisibleGlyphs, name, page));
  return out;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using PageMarksRecord = XQLineIndex::Marks;

thread_local int64_t g_pageMarksRead = 0;

// The walk of CollectMarks once for every box of the page: each mark with
// its place in paint order, and each box's place, in place of `after`.
void ReadMarks(XQVisual* first, PageMarksRecord* out, int depth, int* walked, uint32_t* order,
               InlineImagesInOrder* images, const XQRect* clip = nullptr) {
  if (depth > 64) return;
  const auto image = [&](const void*, XQRect box) {
    const uint32_t at = (*order)++;
    if (ClippedMark(clip, &box)) out->marks.push_back({box, at, PageMarksRecord::kPicture, nullptr});
  };
  for (XQVisual* v = first; v && *walked < kMaxMarkWalk; v = v->next, ++*walked) {
    images->Before(v, image);
    const uint32_t at = (*order)++;
    // A box's place; it and what it holds are not marks.
    if (xqTLGalleyOf(v)) {
      out->boxes.emplace_back(v, at);
      continue;
    }
    if (v->hidden) continue;
    if (v->type == XQ_VIS_PATH) {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      if (p->linkFlags) continue;
      const bool fills = OpFills(p->paintOp), strokes = OpStrokes(p->paintOp);
      if (!fills && !strokes) continue;
      if (SeeThrough(v)) continue;
      XQRect box = xqRectNormalised(v->bbox);
      if (ClippedMark(clip, &box)) {
        out->marks.push_back({box, at, fills ? PageMarksRecord::kFill : PageMarksRecord::kStroke, v});
      }
    } else if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) {
      if (SeeThrough(v)) continue;
      XQRect box = xqRectNormalised(v->bbox);
      if (ClippedMark(clip, &box)) out->marks.push_back({box, at, PageMarksRecord::kPicture, v});
    } else if (v->type == XQ_VIS_GROUP) {
      XQRect inner{};
      const XQRect* within = GroupClip(v, clip, &inner) ? &inner : clip;
      if (!IsFormGroup(v)) {
        ReadMarks(xqGroupFirstChild(v), out, depth + 1, walked, order, images, within);
        continue;
      }
      InlineImagesInOrder own = images->Within(v);
      ReadMarks(xqGroupFirstChild(v), out, depth + 1, walked, order, &own, within);
      own.Rest(image);
    }
  }
}

void RowMarks(PageMarksRecord* m) {
  m->rows.clear();
  m->seen.assign(m->marks.size(), 0);
  m->visit = 0;
  if (m->marks.empty()) return;
  float bottom = m->marks[0].box.bottom, top = m->marks[0].box.top;
  for (const auto& k : m->marks) {
    bottom = std::min(bottom, k.box.bottom);
    top = std::max(top, k.box.top);
  }
  // About four marks a row, at most 256 rows; a mark taller than the page
  // stands in every row.
  const size_t count = std::clamp<size_t>(m->marks.size() / 4, 1, 256);
  m->bottom = bottom;
  m->rowHeight = std::max((top - bottom) / float(count), 1.0f);
  m->rows.assign(count, {});
  const auto row = [&](float y) {
    return size_t(std::clamp((y - m->bottom) / m->rowHeight, 0.0f, float(count - 1)));
  };
  for (uint32_t i = 0; i < m->marks.size(); ++i) {
    for (size_t k = row(m->marks[i].box.bottom), last = row(m->marks[i].box.top); k <= last; ++k) {
      m->rows[k].push_back(i);
    }
  }
}

// Whether `r` stands within `was`, but for half a point each way.
bool Within(const XQRect& r, const XQRect& was) {
  constexpr float kSlack = 0.5f;
  return was.left <= r.left + kSlack && was.right >= r.right - kSlack && was.top >= r.top - kSlack &&
         was.bottom <= r.bottom + kSlack;
}

// Whether a glyph of the box stood before at about the place of `glyph`
// (each within the other, but for half a point).
bool StoodAt(const XQInkCover& before, const XQRect& glyph, int64_t* work) {
  for (const XQInkCover::Line& l : before.lines) {
    if (!Meets(l.span, glyph)) continue;
    for (size_t k = l.begin; k < l.end; ++k) {
      ++*work;
      if (Within(glyph, before.glyphs[k]) && Within(before.glyphs[k], glyph)) return true;
    }
  }
  return false;
}

// Of the checks of light text off its ground, below.
XQRect GlyphInk(const XQTextVisual* c, const XQRect& box);
void PointsOffGrounds(const XQRect& r, const std::vector<XQRect>& grounds, std::vector<XQPoint>* off);
bool AppendLineWords(const XQTextLine* l, const std::vector<const XQTextVisual*>* picked, std::string* out, int* n);

// The lines of dark text found reaching in part onto a dark panel, in
// their order, and their glyphs so placed, for the warning that names
// those words.
struct PartlyLost {
  std::vector<const XQTextLine*> lines;
  std::vector<const XQTextVisual*> glyphs;
  void Add(const XQTextLine* line, const XQTextVisual* c) {
    if (!line || !c) return;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    glyphs.push_back(c);
  }
  void Into(XQMarksMet* met) {
    if (lines.empty()) return;
    std::sort(glyphs.begin(), glyphs.end());
    met->offLightLines += int(lines.size());
    int n = 0;
    for (const XQTextLine* l : lines) {
      if (!AppendLineWords(l, &glyphs, &met->offLightWords, &n)) break;
    }
  }
};

// The dark fills of the page's record a line of a box's text is drawn
// over, each with its place in the content (-1: painted before the box's
// every glyph), for the check that no glyph written after a fill of about
// its own colour now stands on it: black text wrapped onto a black bar
// painted before it shows no more than black text lifted above one.
struct DarkGrounds {
  std::vector<std::pair<const PageMarksRecord::Mark*, int32_t>> fills;
  std::vector<int8_t> dark;  // by mark: -1 not asked yet
  // The outlines of the fills asked (flattened; empty: read by its box).
  std::vector<std::pair<const XQVisual*, std::vector<XQPathPoint>>> outlines;
  // The forms the page draws, read at the first glyph asked about them
  // (`formsCut`: a bound stopped the walk).
  std::vector<const XQVisual*> forms;
  bool formsRead = false, formsCut = false;
  void Start(const PageMarksRecord& marks) { dark.assign(marks.marks.size(), -1); }
  // Takes the fill when it is dark; its lightness is read once.
  void Offer(XQPage* page, const PageMarksRecord& marks, const PageMarksRecord::Mark& m, int32_t at) {
    if (m.kind != PageMarksRecord::kFill) return;
    int8_t& d = dark[size_t(&m - marks.marks.data())];
    if (d < 0) {
      const float l = FillLightness(page, m.v);
      d = l >= 0 && l <= kDarkGround;
    }
    if (d) fills.emplace_back(&m, at);
  }
  // The fill the glyph `c` (at `glyph_at` in the content; -1 unknown) is
  // lost in: the last of them painted before it that holds its ink (its
  // outline over the ink, not a hole in it), of about its colour, with no
  // fill, picture or shading painted after that one over a quarter of its
  // ink or more (a white cell painted over a black frame is the ground of
  // its text, as a field's bevel painted half a point in from its black
  // edge is). Null for none.
  const PageMarksRecord::Mark* LostIn(XQPage* page, PageMarksRecord& marks, const XQTextVisual* c, int32_t glyph_at) {
    if (!c || xqTLIsSpaceChar(c)) return nullptr;
    const PageMarksRecord::Mark* ground = nullptr;
    for (const auto& [m, at] : fills) {
      if (at >= 0 && (glyph_at < 0 || at > glyph_at)) continue;  // painted over the glyph
      if (!HoldsInk(m->box, c->header.bbox)) continue;
      if (!ground || m->order > ground->order) ground = m;
    }
    if (!ground || !LostOnFill(page, c, ground->v, &ground->box)) return nullptr;
    const XQRect g = xqRectNormalised(c->header.bbox);
    const float band = 0.2f * (g.top - g.bottom);
    const XQRect ink{g.top - band, g.left, g.bottom + band, g.right};
    const float area = (ink.top - ink.bottom) * (ink.right - ink.left);
    if (!(area > 0) || !FillsAll(ground->v, ink)) return nullptr;
    bool covered = false;
    marks.Near(ink, [&](const PageMarksRecord::Mark& m) {
      if (covered || &m == ground || m.order < ground->order || m.kind == PageMarksRecord::kStroke) return;
      covered = Over(m.box, ink, area);
    });
    if (covered || ShadedOver(page, ground, ink, area) || FormOver(page, ground->v, &c->header, ink, area)) {
      return nullptr;
    }
    return ground;
  }

  // The dark panel a glyph standing on a light fill is lost in by part of
  // its ink (the mirror of light text reaching off its dark bar): of the
  // points of its ink (corners, middles of edges, middle) within what
  // shows (`shown`), some lie where the last fill painted before the box
  // (`own`) is one it reads on, others where the last mark painted is one
  // of these dark fills, larger than its line every way (a panel, not a
  // rule: text across a rule is told so), of about its colour, with no
  // shading or form that may paint over it. Null for none, and at once
  // where no fill of about its colour meets the glyph (most glyphs). Where
  // the dark fill shows there only as a band under four points wide (a
  // box's frame drawn as a dark fill with a hole, or under a light one),
  // `thin` is set: the glyph is set across the frame, as across a rule.
  const PageMarksRecord::Mark* PartlyLostIn(XQPage* page, PageMarksRecord& marks, const XQTextVisual* c,
                                            uint32_t own, const XQRect& line_span, bool up_or_down,
                                            const XQRect& shown, bool* thin) {
    *thin = false;
    if (!c || xqTLIsSpaceChar(c) || xqTLIsControlChar(c)) return nullptr;
    const XQRect glyph = xqRectNormalised(c->header.bbox);
    bool near = false;
    for (const auto& [m, at] : fills) {
      if (at >= 0 || !Background(m->box, true, line_span, up_or_down)) continue;  // painted before the box only
      if (GlyphMeets(glyph, m->box, shown, up_or_down) && LostInFillColour(page, c, m->v)) {
        near = true;
        break;
      }
    }
    if (!near) return nullptr;
    float text_rgb[3];
    const float text = Lightness(page, c->fill.own ? c->fill.own : c->fill.shared, text_rgb);
    if (text < 0) return nullptr;
    std::vector<XQPoint> points;
    PointsOffGrounds(GlyphInk(c, glyph), {}, &points);
    // The last mark painted before the box at a point, but strokes; null
    // for the page's paper.
    const auto top_at = [&](XQPoint p) {
      const PageMarksRecord::Mark* top = nullptr;
      marks.Near(XQRect{p.y, p.x, p.y, p.x}, [&](const PageMarksRecord::Mark& m) {
        if (m.order >= own || m.kind == PageMarksRecord::kStroke) return;
        if (p.x < m.box.left || p.x > m.box.right || p.y < m.box.bottom || p.y > m.box.top) return;
        if (!top || m.order > top->order) top = &m;
      });
      // By its box the last; by its outline, an earlier one may be (a
      // frame's hole shows the fill under it).
      if (top && top->kind == PageMarksRecord::kFill && !PaintsAt(top->v, p)) {
        const PageMarksRecord::Mark* under = nullptr;
        marks.Near(XQRect{p.y, p.x, p.y, p.x}, [&](const PageMarksRecord::Mark& m) {
          if (m.order >= top->order || m.kind == PageMarksRecord::kStroke) return;
          if (p.x < m.box.left || p.x > m.box.right || p.y < m.box.bottom || p.y > m.box.top) return;
          if (!under || m.order > under->order) under = &m;
        });
        top = under && under->kind == PageMarksRecord::kFill && !PaintsAt(under->v, p) ? nullptr : under;
      }
      return top;
    };
    const XQPoint* read_at = nullptr;  // a point where it reads
    std::vector<std::pair<XQPoint, const PageMarksRecord::Mark*>> lost_at;
    for (const XQPoint& p : points) {
      if (p.x < shown.left || p.x > shown.right || p.y < shown.bottom || p.y > shown.top) continue;
      const PageMarksRecord::Mark* top = top_at(p);
      if (!top || top->kind != PageMarksRecord::kFill) continue;
      if (LostInFillColour(page, c, top->v)) {
        if (!Background(top->box, true, line_span, up_or_down)) continue;
        const XQRect part{p.y + 0.5f, p.x - 0.5f, p.y - 0.5f, p.x + 0.5f};
        if (!ShadedOver(page, top, part, 1) && !FormOver(page, top->v, &c->header, part, 1)) lost_at.emplace_back(p, top);
        continue;
      }
      // A fill it reads on: light, and of another lightness or hue.
      float rgb[3] = {0, 0, 0};
      const float ground = Lightness(page, &reinterpret_cast<const XQPathVisual*>(top->v)->fillColour, rgb);
      if (ground > kDarkGround && (std::fabs(text - ground) >= kLeastContrast ||
                                   std::hypot(text_rgb[0] - rgb[0], text_rgb[1] - rgb[1], text_rgb[2] - rgb[2]) >=
                                       kLeastHueApart)) {
        read_at = &p;
      }
    }
    if (!read_at || lost_at.empty()) return nullptr;
    // A lost point where the dark fill shows as a band, two points on both
    // ways along x or along y leaving it, lies on a frame; one where the
    // fill goes on past that one way or the other along both, on a panel.
    constexpr float kBand = 2;
    for (const auto& [p, m] : lost_at) {
      const auto on = [&](float dx, float dy) { return top_at(XQPoint{p.x + dx, p.y + dy}) == m; };
      const bool band = (!on(kBand, 0) && !on(-kBand, 0)) || (!on(0, kBand) && !on(0, -kBand));
      if (!band) return m;
    }
    *thin = true;
    return lost_at.front().second;
  }

 private:
  // Whether `r` reaches over a quarter of `ink` (of `area`) or more.
  static bool Over(const XQRect& r, const XQRect& ink, float area) {
    const float w = std::min(r.right, ink.right) - std::max(r.left, ink.left);
    const float h = std::min(r.top, ink.top) - std::max(r.bottom, ink.bottom);
    return w > 0 && h > 0 && w * h >= 0.25f * area;
  }
  void ReadForms(XQVisual* first, int depth, int* walked) {
    for (XQVisual* v = first; v && !formsCut; v = v->next) {
      if (++*walked >= kMaxMarkWalk || depth > 64) {
        formsCut = true;
        return;
      }
      if (v->type != XQ_VIS_GROUP || xqTLGalleyOf(v) || v->hidden) continue;
      if (IsFormGroup(v)) forms.push_back(v);
      ReadForms(xqGroupFirstChild(v), depth + 1, walked);
    }
  }
  // Whether a form the page draws, holding neither the fill nor the glyph,
  // may paint over a quarter of `ink` or more: what it paints beside its
  // paths and pictures (a shading) the record holds no mark for. Forms not
  // all read (a bound) are taken to.
  bool FormOver(XQPage* page, const XQVisual* fill, const XQVisual* glyph, const XQRect& ink, float area) {
    if (!formsRead) {
      formsRead = true;
      int walked = 0;
      ReadForms(xqPageFirstVisual(page), 0, &walked);
    }
    if (formsCut) return true;
    for (const XQVisual* v : forms) {
      if (!Over(xqRectNormalised(v->bbox), ink, area)) continue;
      bool holds = false;
      for (const XQVisual* up = fill->group; up && !holds; up = up->group) holds = up == v;
      for (const XQVisual* up = glyph->group; up && !holds; up = up->group) holds = up == v;
      if (!holds) return true;
    }
    return false;
  }
  // Whether a shading ("sh", which the record holds no mark for) may paint
  // over a quarter of `ink` or more after the fill: a ball drawn as a
  // black disc with its gradient painted over it. One whose place or area
  // is not known is taken to.
  static bool ShadedOver(XQPage* page, const PageMarksRecord::Mark* fill, const XQRect& ink, float area) {
    const std::vector<XQShadingMark>* shades = xqPageShadings(page);
    if (!shades) return false;
    const int32_t at = PagePlaceOf(fill->v);
    for (const XQShadingMark& sh : *shades) {
      if (at >= 0 && !sh.form && sh.element >= 0 && sh.element < at) continue;  // painted under the fill
      XQRect shown{};
      if (!sh.group || !xqTLGroupShownArea(&sh.group->header, nullptr, &shown) || Over(shown, ink, area)) return true;
    }
    return false;
  }
  // The fill's outline, flattened, read once (empty: read by its box).
  const std::vector<XQPathPoint>& Outline(const XQVisual* fill) {
    auto at = std::find_if(outlines.begin(), outlines.end(), [&](const auto& o) { return o.first == fill; });
    if (at == outlines.end()) {
      // A report of an outline that cannot be read is no failure of the
      // edit: the fill is read by its box then.
      const bool reported = yzvErrorGet() != 0;
      int count = 0;
      const std::unique_ptr<XQPathPoint, decltype(&std::free)> points(xqPathFlatten(fill, &count, 1), &std::free);
      if (!reported) yzvErrorClear();
      std::vector<XQPathPoint> read;
      if (points && count >= 3) read.assign(points.get(), points.get() + count);
      at = outlines.insert(outlines.end(), {fill, std::move(read)});
    }
    return at->second;
  }
  // Whether the fill paints at `p`, within its box: by its outline and
  // rule (a frame drawn as one path with a hole paints none of the hole).
  bool PaintsAt(const XQVisual* fill, XQPoint p) {
    if (!fill || fill->type != XQ_VIS_PATH) return true;
    const std::vector<XQPathPoint>& outline = Outline(fill);
    if (outline.empty()) return true;
    const uint16_t op = reinterpret_cast<const XQPathVisual*>(fill)->paintOp;
    return Inside(outline, op == 3 || op == 6 || op == 21 || op == 23, p);
  }
  // Whether the fill's own outline fills the whole of `ink` (its middle and
  // the middles of its edges, inset a fifth): a frame drawn as one path
  // with a hole leaves the text set in the hole on the white page.
  bool FillsAll(const XQVisual* fill, const XQRect& ink) {
    const std::vector<XQPathPoint>& outline = Outline(fill);
    if (outline.empty()) return true;  // a rectangle or circle the engine drew: its box
    const uint16_t op = reinterpret_cast<const XQPathVisual*>(fill)->paintOp;
    const bool even_odd = op == 3 || op == 6 || op == 21 || op == 23;
    const float w = ink.right - ink.left, h = ink.top - ink.bottom;
    const float x = ink.left + w / 2, y = ink.bottom + h / 2;
    const XQPoint probes[] = {{x, y}, {ink.left + w / 5, y}, {ink.right - w / 5, y}, {x, ink.bottom + h / 5},
                              {x, ink.top - h / 5}};
    for (const XQPoint& p : probes) {
      if (!Inside(outline, even_odd, p)) return false;
    }
    return true;
  }
  // The point against the outline (each subpath closed), by the fill's rule.
  static bool Inside(const std::vector<XQPathPoint>& outline, bool even_odd, XQPoint p) {
    int winding = 0, crossings = 0;
    size_t start = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
      const bool closes = i + 1 == outline.size() || outline[i + 1].isMove == 1;
      const XQPathPoint& a = outline[i];
      const XQPathPoint& b = closes ? outline[start] : outline[i + 1];
      if (closes) start = i + 1;
      if ((a.y <= p.y) == (b.y <= p.y)) continue;
      const float cross = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (cross <= p.x) continue;
      ++crossings;
      winding += b.y > a.y ? 1 : -1;
    }
    return even_odd ? (crossings & 1) != 0 : winding != 0;
  }
};

}  // namespace

XQLineIndex::Marks& XQLineIndex::PageMarks(XQPage* page) {
  if (marks_ && page && marksPage_ == page && marksMoves_ == xqPageObjectMoves()) return *marks_;
  if (!marks_) marks_ = std::make_unique<Marks>();
  Marks& m = *marks_;
  m.marks.clear();
  m.boxes.clear();
  m.rows.clear();
  m.known = true;
  marksPage_ = page;
  marksMoves_ = xqPageObjectMoves();
  ++g_pageMarksRead;
  if (!page) return m;
  int walked = 0;
  uint32_t order = 0;
  InlineImagesInOrder images(page);
  ReadMarks(xqPageFirstVisual(page), &m, 0, &walked, &order, &images);
  images.Rest([&](const void*, const XQRect& box) { m.marks.push_back({box, order++, PageMarksRecord::kPicture, nullptr}); });
  m.known = walked < kMaxMarkWalk;
  std::sort(m.boxes.begin(), m.boxes.end());
  RowMarks(&m);
  return m;
}

int64_t xqTLPageMarksRead() { return g_pageMarksRead; }

void xqTLNoteInkCover(XQGalley* g, const XQGalleyInk& ink, XQInkCover* out) {
  out->glyphs.clear();
  out->lines.clear();
  out->read = false;
  if (!g) return;
  try {
    // Only the lines the frame shows, as the check reads them; most stand
    // as they are after the edit, and are told so by their glyphs alone.
    const XQRect frame = xqRectNormalised(g->group.header.bbox);
    const HeldFoot foot = galleyHeldFoot(g);
    out->glyphs.reserve(ink.glyphs.size());
    for (const XQGalleyInk::Line& line : ink.lines) {
      if (!LineShown(line, frame, foot)) continue;
      const size_t at = out->glyphs.size();
      out->glyphs.insert(out->glyphs.end(), ink.glyphs.begin() + std::ptrdiff_t(line.begin),
                         ink.glyphs.begin() + std::ptrdiff_t(line.end));
      out->lines.push_back({at, out->glyphs.size(), line.span, line.turned});
    }
    out->read = true;
  } catch (const std::bad_alloc&) {
    out->glyphs.clear();
    out->lines.clear();
  }
  xqTLNoteLightGrounds(g, &out->grounds);
}

XQMarksMet xqTLGalleyNewlyMeetsMarksPast(XQGalley* g, const XQGalleyInk& ink, const XQInkCover& before,
                                         XQLineIndex* index, const XQLineClipsCarried* carried) {
  XQMarksMet met;
  if (!g || !before.read || !index) return met;
  XQPage* page = xqTLGalleyPage(g);
  met.known = ink.known;
  if (!page || ink.lines.empty()) return met;
  try {
    const XQRect frame = xqRectNormalised(g->group.header.bbox);
    const HeldFoot foot = galleyHeldFoot(g);
    const std::vector<XQInkCover::Line>& was = before.lines;
    PageMarksRecord* marks = nullptr;  // read at the first line that changed
    uint32_t own = 0;
    XQRect shown{};
    std::vector<int8_t> met_before;  // by mark: -1 not asked yet
    int64_t work = 0;
    const auto was_met = [&](uint32_t at) {
      int8_t& said = met_before[at];
      if (said >= 0) return said != 0;
      said = 0;
      const PageMarksRecord::Mark& m = marks->marks[at];
      const XQRect& box = m.box;
      for (const XQInkCover::Line& l : was) {
        if (said || !Meets(box, l.span)) continue;
        if (m.kind == PageMarksRecord::kStroke && !LineMayMeetStroke(m.v, box, shown, l.span, RunsUpOrDown(l))) continue;
        for (size_t k = l.begin; k < l.end; ++k) {
          ++work;
          if (m.kind == PageMarksRecord::kStroke ? MeetsStroke(m.v, box, before.glyphs[k], shown, l.span, RunsUpOrDown(l))
                                                 : GlyphMeets(before.glyphs[k], box, shown, RunsUpOrDown(l))) {
            said = 1;
            break;
          }
        }
      }
      return said != 0;
    };
    std::vector<uint8_t> kinds(ink.lines.size(), 0);  // by line: 1 hidden, 2 crossed
    // A box read from a form is written back at the page's level: its
    // glyphs' places in the form say nothing of the page's order.
    bool in_form = false;
    for (const XQVisual* up = g->group.header.group; up && !in_form; up = up->group) in_form = IsFormGroup(up);
    const XQVisual* home = in_form ? FormAbove(&g->group.header) : nullptr;
    // Where a mark is painted in the page's content: a fill a form draws
    // at the form's place; -1 for one of no known place.
    const auto place_of_mark = [&](const PageMarksRecord::Mark& m) -> int32_t {
      if (!m.v) {
        const void* key = KeptMarkKey(page, m);
        return key ? static_cast<const XQInlineImageMark*>(key)->element : -1;
      }
      const int32_t at = PagePlaceOf(m.v);
      return at < 0 && m.kind == PageMarksRecord::kFill ? FormPlaceOf(m.v) : at;
    };
    GlyphPlaces places;
    // The lines whose glyphs stand under fills the writer lifts them
    // above, and each such glyph's place and the fill's.
    std::vector<size_t> lifted;
    std::vector<std::pair<int32_t, int32_t>> passes;
    bool given_up = false;
    DarkGrounds grounds;
    PartlyLost partly;  // glyphs on a light fill now lost in part on a dark panel
    size_t next = 0;  // the line shown before that the next line is likely to be
    for (size_t li = 0; li < ink.lines.size() && work <= kXQMaxInkPairs; ++li) {
      const XQGalleyInk::Line& line = ink.lines[li];
      if (!LineShown(line, frame, foot)) continue;
      // A line whose glyphs each stand within one that stood there (the
      // same letters, or others of their width): it meets what it met.
      const size_t count = line.end - line.begin;
      bool same = false;
      for (size_t j = next; j < was.size() && j < next + 4 && !same; ++j) {
        if (was[j].end - was[j].begin != count || !Meets(was[j].span, line.span)) continue;
        const XQRect* old_glyph = before.glyphs.data() + was[j].begin;
        const XQRect* new_glyph = ink.glyphs.data() + line.begin;
        same = true;
        for (size_t k = 0; k < count && same; ++k) same = Within(new_glyph[k], old_glyph[k]);
        if (same) next = j + 1;
      }
      if (same) continue;
      met.moved = true;
      if (!marks) {
        // Some text moved: the page's marks are read now.
        marks = &index->PageMarks(page);
        met.known = met.known && marks->known;
        own = marks->OrderOf(&g->group.header);
        shown = ShownArea(g);
        met_before.assign(marks->marks.size(), -1);
        grounds.Start(*marks);
      }
      if (marks->marks.empty()) break;
      int8_t placed = -1;  // the line's glyph places, read at its first mark painted after the box's first piece
      marks->Near(line.span, [&](const PageMarksRecord::Mark& m) {
        if (!Meets(m.box, line.span)) return;
        if (carried && m.v &&
            std::find(carried->marks.begin(), carried->marks.end(), std::pair{m.v, line.line}) !=
                carried->marks.end()) {
          return;
        }
        const bool after = m.order > own;
        // A fill or picture of the page's own content painted after the
        // box's first piece: after some glyphs, before others, each told
        // by its own place in the content, where the writer puts it back.
        const int32_t at = after && m.kind != PageMarksRecord::kStroke && !in_form ? place_of_mark(m) : -1;
        if (at >= 0 && placed < 0) placed = places.Read(ink, line) ? 1 : 0;
        if (!after || (at >= 0 && placed == 1)) grounds.Offer(page, *marks, m, after ? at : -1);
        if (at >= 0 && placed == 1) {
          bool hidden = false, over = false, inked = false;
          int32_t inked_at = -1;  // the place of the first glyph under it whose ink it meets
          const XQTextVisual* inked_char = nullptr;
          for (size_t k = line.begin; k < line.end && !(hidden && over && inked); ++k) {
            ++work;
            const bool across = GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line));
            const int32_t glyph_at = places.places[k - line.begin];
            const bool later = glyph_at < 0 || at > glyph_at;
            // A fill painted after the glyph may cut no more than its
            // descender.
            if (!across && !(later && m.kind == PageMarksRecord::kFill &&
                             FootMeets(ink.glyphs[k], places.chars[k - line.begin], m.box, shown))) {
              continue;
            }
            if (later) {
              if (!inked && FillMeetsInk(m.box, ink.glyphs[k], places.chars[k - line.begin])) {
                inked = true;
                inked_at = glyph_at;
                inked_char = places.chars[k - line.begin];
              }
              hidden = true;
            } else {
              over = true;
            }
          }
          if (!hidden && !over) return;
          if (was_met(uint32_t(&m - marks->marks.data()))) {
            // A fill the box's text met before, now over the ink of some
            // of it: one it was drawn over, which the writer lifts the
            // text above where it may pass it.
            if (inked && m.kind == PageMarksRecord::kFill) {
              // Lifted above a fill of its own colour, it is still lost.
              if (LostOnFill(page, inked_char, m.v)) {
                kinds[li] |= 8;
                return;
              }
              if (inked_at >= 0 && PagePlaceOf(m.v) >= 0) {
                lifted.push_back(li);
                passes.emplace_back(inked_at, m.v->contentIndex);
              } else {
                given_up = true;
                lifted.push_back(li);
              }
            }
            return;
          }
          if (hidden) {
            kinds[li] |= 1;
          } else if (m.kind == PageMarksRecord::kFill && !Background(m.box, true, line.span, RunsUpOrDown(line))) {
            // Under the glyphs, a picture is their background.
            kinds[li] |= 2;
          }
          return;
        }
        // A picture under the text is its background, not a loss.
        if (m.kind == PageMarksRecord::kPicture && !after) return;
        if (Background(m.box, m.kind == PageMarksRecord::kFill && !after, line.span, RunsUpOrDown(line))) return;
        bool meets = false;
        if (m.kind == PageMarksRecord::kStroke && !LineMayMeetStroke(m.v, m.box, shown, line.span, RunsUpOrDown(line))) return;
        for (size_t k = line.begin; k < line.end && !meets; ++k) {
          ++work;
          meets = m.kind == PageMarksRecord::kStroke ? MeetsStroke(m.v, m.box, ink.glyphs[k], shown, line.span, RunsUpOrDown(line))
                                                     : GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line));
        }
        if (!meets) return;
        // A fill the box's form paints after some of its glyphs, by their
        // places in the form: one of those the edit set under it is hidden
        // there, whatever of the box's text, drawn over the fill, met it
        // before (a wrapped line under the next line's backdrop).
        if (in_form && after && m.kind == PageMarksRecord::kFill && m.v && m.v->contentIndex >= 0 &&
            FormAbove(m.v) == home) {
          if (placed < 0) placed = places.Read(ink, line) ? 1 : 0;
          for (size_t k = line.begin; placed == 1 && k < line.end; ++k) {
            ++work;
            const int32_t glyph_at = places.places[k - line.begin];
            if (glyph_at >= 0 && glyph_at < m.v->contentIndex &&
                GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line)) &&
                !StoodAt(before, ink.glyphs[k], &work)) {
              kinds[li] |= 1;
              return;
            }
          }
        }
        if (was_met(uint32_t(&m - marks->marks.data()))) return;
        kinds[li] |= after && m.kind != PageMarksRecord::kStroke ? 1 : 2;
      });
      // A glyph written after a dark fill, now on it in about its colour,
      // where no glyph of the box stood before (text the file drew so,
      // kept in place, is not the edit's).
      if (!grounds.fills.empty()) {
        if (placed < 0) placed = places.Read(ink, line) ? 1 : 0;
        for (size_t k = line.begin; placed == 1 && k < line.end && !(kinds[li] & 8); ++k) {
          ++work;
          if (grounds.LostIn(page, *marks, places.chars[k - line.begin], places.places[k - line.begin]) &&
              !StoodAt(before, ink.glyphs[k], &work)) {
            kinds[li] |= 8;
          }
        }
        // One on a light fill reaching in part onto a dark panel of about
        // its colour beside it, where it did not stand before.
        for (size_t k = line.begin; placed == 1 && k < line.end && !(kinds[li] & 8); ++k) {
          ++work;
          const XQTextVisual* c = places.chars[k - line.begin];
          bool thin = false;
          if (grounds.PartlyLostIn(page, *marks, c, own, line.span, RunsUpOrDown(line), shown, &thin) &&
              !StoodAt(before, ink.glyphs[k], &work)) {
            if (thin) {
              kinds[li] |= 2;  // across a box's frame drawn as fills
            } else {
              partly.Add(line.line, c);
            }
          }
        }
        grounds.fills.clear();
      }
    }
    if (work > kXQMaxInkPairs) met.known = false;
    if (!lifted.empty() && (given_up || !WriterLiftsPast(g, ink, passes))) {
      for (size_t li : lifted) kinds[li] |= 1;
    }
    if (met.moved) MarkLinesCutByClips(g, ink, &kinds);
    MarkLinesOutOfHomeForm(g, ink, &kinds);
    if (met.moved && carried) MarkLinesOutOfHeldClips(ink, *carried, frame, foot, &kinds);
    CountLinesMet(kinds, &met);
    NameClippedLines(kinds, ink, &met);
    xqTLCheckLightGrounds(g, before.grounds, &met);
    partly.Into(&met);
  } catch (const std::bad_alloc&) {
    met = XQMarksMet{};
    met.known = false;
    met.moved = true;
  }
  return met;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// What a walk of the page's record tells of one glyph or line and a mark:
// the line printed over a mark painted before it, a glyph under a mark
// painted after it (a fill or picture: `glyph` null when the line's
// characters were not found again), or a line drawn over a fill (its
// ground, painted before it, larger than the line or not).
struct KeptMeeting {
  // kOn: a glyph written after a dark fill, lost on it in about its colour
  // (DarkGrounds), once a line. kPartly: a glyph on a light fill lost in
  // part on a dark panel beside it (DarkGrounds::PartlyLostIn), each such
  // glyph of a line with none of kOn.
  enum Kind { kCrossed, kHidden, kGround, kOn, kPartly } kind;
  size_t line;
  const void* key;
  const XQTextVisual* glyph;
  bool fill;
  const PageMarksRecord::Mark* mark = nullptr;
  int32_t at = -1;  // the glyph's place
};

// WalkMarks on the page's record: `each(meeting)` for each shown line and
// each mark its glyphs meet. A mark of the page's own content is painted
// after or before each glyph by their places in it (a galley's text goes
// back where its text objects stood, among the marks painted between its
// lines); any other, by the box's place. False when a bound stopped it.
// A mark `carried` holds as gone with the line, which stands about the
// line's glyphs as the file drew it, is not met anew there.
template <typename Each>
bool WalkKeptMarks(XQGalley* g, const XQGalleyInk& ink, XQLineIndex* index, Each&& each,
                   const XQLineClipsCarried* carried = nullptr) {
  XQPage* page = xqTLGalleyPage(g);
  if (!page || !index) return true;
  if (ink.lines.empty()) return ink.known;
  PageMarksRecord& marks = index->PageMarks(page);
  bool known = ink.known && marks.known;
  if (marks.marks.empty()) return known;
  const uint32_t own = marks.OrderOf(&g->group.header);
  // A box read from a form is written back at the page's level: its
  // glyphs' places in the form say nothing of the page's order.
  bool in_form = false;
  for (const XQVisual* up = g->group.header.group; up && !in_form; up = up->group) in_form = IsFormGroup(up);
  // Only the text the frame shows: lines kept past its foot are not drawn.
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const HeldFoot foot = galleyHeldFoot(g);
  const XQRect shown = ShownArea(g);
  int64_t work = 0;
  GlyphPlaces places;
  DarkGrounds grounds;
  grounds.Start(marks);
  for (size_t li = 0; li < ink.lines.size() && work <= kXQMaxInkPairs; ++li) {
    const XQGalleyInk::Line& line = ink.lines[li];
    if (!LineShown(line, frame, foot)) continue;
    bool placed = false, asked = false;  // the line's glyph places, read at its first mark
    marks.Near(line.span, [&](const PageMarksRecord::Mark& m) {
      if (work > kXQMaxInkPairs || !Meets(m.box, line.span)) return;
      if (carried && m.v &&
          std::find(carried->marks.begin(), carried->marks.end(), std::pair{m.v, line.line}) != carried->marks.end()) {
        return;
      }
      if (m.order < own) grounds.Offer(page, marks, m, -1);
      const void* key = KeptMarkKey(page, m);
      const bool stroke = m.kind == PageMarksRecord::kStroke;
      if (stroke) {
        if (!LineMayMeetStroke(m.v, m.box, shown, line.span, RunsUpOrDown(line))) return;
        for (size_t k = line.begin; k < line.end; ++k) {
          if (++work > kXQMaxInkPairs) return;
          if (MeetsStroke(m.v, m.box, ink.glyphs[k], shown, line.span, RunsUpOrDown(line))) {
            each(KeptMeeting{KeptMeeting::kCrossed, li, key, nullptr, false});
            return;
          }
        }
        return;
      }
      const bool fill = m.kind == PageMarksRecord::kFill;
      const auto first_meeting = [&]() -> int64_t {
        for (size_t k = line.begin; k < line.end; ++k) {
          if (++work > kXQMaxInkPairs) return -1;
          if (GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line))) return int64_t(k);
        }
        return -1;
      };
      // Painted before the box's first piece, before all of its text: a
      // picture is its background, as is a fill larger than the line.
      if (m.order < own) {
        if (!fill || Background(m.box, true, line.span, RunsUpOrDown(line))) return;
        if (first_meeting() >= 0) each(KeptMeeting{KeptMeeting::kCrossed, li, key, nullptr, true});
        return;
      }
      // A fill a form draws is painted at the form's place: before the
      // glyphs written after it, after the others.
      const int32_t at = in_form ? -1
                         : m.v   ? (fill && PagePlaceOf(m.v) < 0 ? FormPlaceOf(m.v) : PagePlaceOf(m.v))
                         : key   ? static_cast<const XQInlineImageMark*>(key)->element
                                 : -1;
      if (at >= 0 && !asked) {
        asked = true;
        placed = places.Read(ink, line);
      }
      if (at < 0 || !placed) {
        if (first_meeting() >= 0) each(KeptMeeting{KeptMeeting::kHidden, li, key, nullptr, fill});
        return;
      }
      // Between the box's lines in the content: after some glyphs, before
      // others, each told by its own place.
      grounds.Offer(page, marks, m, at);
      const bool background = fill && Background(m.box, true, line.span, RunsUpOrDown(line));
      bool crossed = false, ground = false;
      for (size_t k = line.begin; k < line.end; ++k) {
        if (++work > kXQMaxInkPairs) return;
        const bool across = GlyphMeets(ink.glyphs[k], m.box, shown, RunsUpOrDown(line));
        const int32_t glyph_at = places.places[k - line.begin];
        const bool later = glyph_at < 0 || at > glyph_at;
        // A fill painted after the glyph may cut no more than its
        // descender.
        if (!across && !(later && fill && FootMeets(ink.glyphs[k], places.chars[k - line.begin], m.box, shown))) {
          continue;
        }
        if (later) {
          each(KeptMeeting{KeptMeeting::kHidden, li, key, places.chars[k - line.begin], fill, &m, glyph_at});
          continue;
        }
        // A picture under the text is its background, not a loss.
        if (!fill) continue;
        if (!ground) each(KeptMeeting{KeptMeeting::kGround, li, key, nullptr, true});
        ground = true;
        if (!crossed && !background) each(KeptMeeting{KeptMeeting::kCrossed, li, key, nullptr, true});
        crossed = crossed || !background;
      }
    });
    if (grounds.fills.empty()) continue;
    if (!asked) {
      asked = true;
      placed = places.Read(ink, line);
    }
    bool lost = false;
    for (size_t k = line.begin; placed && k < line.end && work <= kXQMaxInkPairs; ++k) {
      ++work;
      const XQTextVisual* c = places.chars[k - line.begin];
      const int32_t glyph_at = places.places[k - line.begin];
      const PageMarksRecord::Mark* f = grounds.LostIn(page, marks, c, glyph_at);
      if (!f) continue;
      // Once a line: what it is counted for is the fill it is lost on.
      each(KeptMeeting{KeptMeeting::kOn, li, KeptMarkKey(page, *f), c, true, f, glyph_at});
      lost = true;
      break;
    }
    for (size_t k = line.begin; placed && !lost && k < line.end && work <= kXQMaxInkPairs; ++k) {
      ++work;
      const XQTextVisual* c = places.chars[k - line.begin];
      bool thin = false;
      const PageMarksRecord::Mark* f = grounds.PartlyLostIn(page, marks, c, own, line.span, RunsUpOrDown(line), shown, &thin);
      if (!f) continue;
      if (thin) {
        // Across a box's frame drawn as fills: as across a rule, once.
        each(KeptMeeting{KeptMeeting::kCrossed, li, KeptMarkKey(page, *f), nullptr, true});
        break;
      }
      each(KeptMeeting{KeptMeeting::kPartly, li, KeptMarkKey(page, *f), c, true, f});
    }
    grounds.fills.clear();
  }
  return known && work <= kXQMaxInkPairs;
}

template <typename T>
void SortOnce(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void xqTLNoteMarksKept(XQGalley* g, const XQGalleyInk& ink, XQLineIndex* index, XQMarksBefore* before) {
  before->met.clear();
  before->hiding.clear();
  before->drawnOn.clear();
  before->lostOn.clear();
  before->partlyOn.clear();
  before->metByLine.clear();
  before->linesRead.clear();
  before->read = false;
  if (!g || !index) return;
  try {
    size_t partly_line = SIZE_MAX;
    const void* partly_key = nullptr;
    WalkKeptMarks(g, ink, index, [&](const KeptMeeting& m) {
      if (m.kind == KeptMeeting::kGround) {
        before->drawnOn.push_back(m.key);
        return;
      }
      if (m.kind == KeptMeeting::kOn) {
        before->lostOn.push_back(m.key);
        return;
      }
      if (m.kind == KeptMeeting::kPartly) {
        // Once a line and panel: its glyphs come in turn.
        if (m.line != partly_line || m.key != partly_key) before->partlyOn.push_back(m.key);
        partly_line = m.line;
        partly_key = m.key;
        return;
      }
      before->met.push_back(m.key);
      if (before->byLine) before->metByLine.emplace_back(ink.lines[m.line].line, m.key);
      if (m.kind == KeptMeeting::kHidden) before->hiding.push_back(m.key);
    });
    if (before->byLine) {
      for (const XQGalleyInk::Line& l : ink.lines) before->linesRead.push_back(l.line);
      SortOnce(before->metByLine);
      SortOnce(before->linesRead);
    }
    SortOnce(before->met);
    SortOnce(before->hiding);
    SortOnce(before->drawnOn);
    std::sort(before->lostOn.begin(), before->lostOn.end());
    std::sort(before->partlyOn.begin(), before->partlyOn.end());
    before->read = true;
  } catch (const std::bad_alloc&) {
    before->met.clear();
    before->hiding.clear();
    before->drawnOn.clear();
    before->lostOn.clear();
    before->partlyOn.clear();
    before->metByLine.clear();
    before->linesRead.clear();
  }
  xqTLNoteLightGrounds(g, &before->grounds);
  before->invisibleGlyphs = xqTLInvisibleGlyphCount(g);
}

XQMarksMet xqTLGalleyNewlyMeetsMarksKept(XQGalley* g, const XQGalleyInk& ink, const XQMarksBefore& before,
                                         XQLineIndex* index, const XQLineClipsCarried* carried) {
  XQMarksMet met;
  if (!g || !before.read || !index) return met;
  try {
    std::vector<uint8_t> kinds;  // by line: 1 hidden, 2 crossed
    const auto has = [](const std::vector<const void*>& v, const void* key) {
      return std::binary_search(v.begin(), v.end(), key);
    };
    // Whether the mark was met before: by the same line where the lines
    // are told apart and this one was read, else by any.
    const auto met_before = [&](const KeptMeeting& m) {
      const void* line = m.line < ink.lines.size() ? ink.lines[m.line].line : nullptr;
      if (!before.byLine || !line || !has(before.linesRead, line)) return has(before.met, m.key);
      return std::binary_search(before.metByLine.begin(), before.metByLine.end(), std::make_pair(line, m.key));
    };
    XQPage* page = xqTLGalleyPage(g);
    const auto mark = [&](size_t line, uint8_t kind) {
      if (kinds.size() <= line) kinds.resize(line + 1, 0);
      kinds[line] |= kind;
    };
    // The glyphs under fills the box's text was drawn over, which the
    // writer lifts them above where it may pass each: their lines, and
    // each glyph's place and the fill's.
    std::vector<size_t> lifted;
    std::vector<std::pair<int32_t, int32_t>> passes;
    // The fills lines are now lost on, each with how many more lines may
    // stand on it: as many as stood on it before.
    std::vector<std::pair<const void*, std::ptrdiff_t>> lost_on;
    bool given_up = false;  // some glyph under one it may not pass: it leaves the box where it stands
    bool pinned = false;    // some glyph under a fill that hid the box's text: nothing goes past it
    // Likewise the dark panels lines now reach onto in part, and the
    // glyphs of each line that reach beyond what stood so before.
    std::vector<std::pair<const void*, std::ptrdiff_t>> partly_on;
    PartlyLost partly;
    size_t partly_line = SIZE_MAX;
    const void* partly_key = nullptr;
    bool partly_counts = false;
    met.known = WalkKeptMarks(g, ink, index, [&](const KeptMeeting& m) {
      if (m.kind == KeptMeeting::kGround) return;
      if (m.kind == KeptMeeting::kPartly) {
        if (m.line != partly_line || m.key != partly_key) {
          partly_line = m.line;
          partly_key = m.key;
          auto at = std::find_if(partly_on.begin(), partly_on.end(), [&](const auto& k) { return k.first == m.key; });
          if (at == partly_on.end()) {
            const auto was = std::equal_range(before.partlyOn.begin(), before.partlyOn.end(), m.key);
            at = partly_on.insert(partly_on.end(), {m.key, was.second - was.first});
          }
          partly_counts = --at->second < 0;
        }
        if (partly_counts && m.line < ink.lines.size()) partly.Add(ink.lines[m.line].line, m.glyph);
        return;
      }
      // Lines the file drew on a fill of their colour are no loss of the
      // edit: only lines more than stood on it before count.
      if (m.kind == KeptMeeting::kOn) {
        auto at = std::find_if(lost_on.begin(), lost_on.end(), [&](const auto& k) { return k.first == m.key; });
        if (at == lost_on.end()) {
          const auto was = std::equal_range(before.lostOn.begin(), before.lostOn.end(), m.key);
          at = lost_on.insert(lost_on.end(), {m.key, was.second - was.first});
        }
        if (--at->second < 0) mark(m.line, 8);
        return;
      }
      if (m.kind == KeptMeeting::kCrossed) {
        if (met_before(m)) return;
      } else if (m.glyph) {
        // A mark that hid the box's text before hides it on purpose; a
        // fill the box's text was drawn over is one the writer puts the
        // text back above, where it may pass it. A picture its text stood
        // on hides what now goes back before it.
        if (has(before.hiding, m.key)) {
          // The writer keeps such a fill above the box's text: what it
          // lifts past other fills may not go past this one.
          pinned = pinned || m.fill;
          return;
        }
        if (m.fill && has(before.drawnOn, m.key)) {
          if (m.mark && !FillMeetsInk(m.mark->box, m.glyph->header.bbox, m.glyph)) return;
          // Lifted above a fill of its own colour, it is still lost.
          if (m.mark && LostOnFill(page, m.glyph, m.mark->v)) {
            mark(m.line, 8);
            return;
          }
          // A fill a form draws is none the writer passes.
          if (m.mark && m.mark->v && m.at >= 0 && PagePlaceOf(m.mark->v) >= 0) {
            lifted.push_back(m.line);
            passes.emplace_back(m.at, m.mark->v->contentIndex);
            return;
          }
          given_up = true;
        }
      } else if (met_before(m)) {
        return;
      }
      mark(m.line, m.kind == KeptMeeting::kHidden ? 1 : 2);
    }, carried);
    if (!lifted.empty() && !given_up && !pinned) given_up = !WriterLiftsPast(g, ink, passes);
    if (given_up || pinned) {
      for (size_t line : lifted) mark(line, 1);
    }
    MarkLinesCutByClips(g, ink, &kinds);
    MarkLinesOutOfHomeForm(g, ink, &kinds);
    if (carried) MarkLinesOutOfHeldClips(ink, *carried, xqRectNormalised(g->group.header.bbox), galleyHeldFoot(g), &kinds);
    CountLinesMet(kinds, &met);
    NameClippedLines(kinds, ink, &met);
    xqTLCheckLightGrounds(g, before.grounds, &met);
    partly.Into(&met);
  } catch (const std::bad_alloc&) {
    met = XQMarksMet{};
    met.known = false;
  }
  met.invisibleGlyphs = std::max(xqTLInvisibleGlyphCount(g) - before.invisibleGlyphs, 0);
  return met;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Whether light text is lost on a ground: the two of about one lightness
// and of about one hue, by the measure the own colour check uses.
bool LostAgainst(float text, const float* text_rgb, float ground, const float* ground_rgb) {
  return std::fabs(text - ground) < kLeastContrast &&
         std::hypot(text_rgb[0] - ground_rgb[0], text_rgb[1] - ground_rgb[1], text_rgb[2] - ground_rgb[2]) <
             kLeastHueApart;
}

// The white page's red, green and blue.
constexpr float kPaperRGB[3] = {1, 1, 1};

// Light text set off its ground onto one less than this darker than it,
// and less than half as much as its ground was, is read no more: white
// moved off a navy tab onto a pale blue page (0.18 apart) shows as a
// ghost of the words, where white on a pale panel the file chose (0.16)
// reads as the file meant, and off it on the white page not at all.
constexpr float kLeastLegible = 0.25f;
bool LostOffGround(float text, const float* text_rgb, float ground, const float* ground_rgb, float contrast_was) {
  const float apart = std::fabs(text - ground);
  return (apart < kLeastContrast || (apart < kLeastLegible && apart < 0.5f * contrast_was)) &&
         std::hypot(text_rgb[0] - ground_rgb[0], text_rgb[1] - ground_rgb[1], text_rgb[2] - ground_rgb[2]) <
             kLeastHueApart;
}

// A glyph's lightness and red, green and blue as it is filled; below 0
// for a colour not told.
float GlyphColour(XQPage* page, const XQTextVisual* c, float* rgb) {
  return Lightness(page, c->fill.own ? c->fill.own : c->fill.shared, rgb);
}

// The form the box's text is drawn in, innermost (null: the page's own
// content).
const XQVisual* BoxForm(const XQGalley* g) {
  for (const XQVisual* up = g->group.header.group; up; up = up->group) {
    if (IsFormGroup(up)) return up;
  }
  return nullptr;
}

// Where a form is drawn in the page's own content: the place of the
// outermost form about it (its "Do"), -1 for none known.
int32_t PagePlaceOfForm(const XQVisual* form) {
  const XQVisual* outer = form;
  for (const XQVisual* up = form; up; up = up->group) {
    if (IsFormGroup(up)) outer = up;
  }
  return outer ? outer->contentIndex : -1;
}

// Where a mark is painted in the content of the level `form` (null: the
// page's own): its own place when it is drawn there, the place of the
// form drawing it when that form is (from the page's level), else -1.
int32_t PlaceInLevel(const XQVisual* v, const XQVisual* form) {
  const XQVisual* own = nullptr;  // the innermost form about it
  for (const XQVisual* up = v->group; up && !own; up = up->group) {
    if (IsFormGroup(up)) own = up;
  }
  if (own == form) return v->contentIndex;
  return form ? -1 : PagePlaceOfForm(own);
}

int32_t GlyphPlace(const XQTextVisual* c) { return c->endId >= 0 ? c->endId : c->header.contentIndex; }

// The page's shadings as grounds: the area each paints (its clip, within
// its form's box; the page for one clipped by nothing it holds) and
// whether it is painted before the glyph at `glyph_at` of the box's level
// (`form`): known only by their places in one level, or at the page's.
struct ShadedArea {
  XQRect area;
  const XQGroupVisual* form;
  int32_t element;
};
std::vector<ShadedArea> ShadedAreas(XQPage* page) {
  std::vector<ShadedArea> out;
  const std::vector<XQShadingMark>* shades = xqPageShadings(page);
  if (!shades) return out;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const XQShadingMark& sh : *shades) {
    XQRect area{kInf, -kInf, -kInf, kInf};
    XQRect form_box{};
    const bool boxed = sh.form && xqTLGroupShownArea(&sh.form->header, nullptr, &form_box);
    if (sh.group) {
      if (!xqTLGroupShownArea(&sh.group->header, boxed ? &form_box : nullptr, &area)) continue;
    } else if (boxed) {
      area = form_box;
    }
    out.push_back({area, sh.form, sh.element});
  }
  return out;
}
bool ShadedBefore(const ShadedArea& sh, const XQVisual* form, int32_t glyph_at) {
  if (sh.form ? &sh.form->header == form : !form) return sh.element >= 0 && glyph_at >= 0 && sh.element < glyph_at;
  const int32_t sh_at = sh.form ? PagePlaceOfForm(&sh.form->header) : sh.element;
  const int32_t box_at = form ? PagePlaceOfForm(form) : glyph_at;
  return sh_at >= 0 && box_at >= 0 && sh_at < box_at;
}

// A glyph's ink as the checks of light text read it: its middle band
// (the font's box reaches well past the ink above and below), its width;
// for a glyph turned a quarter, the band across its upright, along x.
XQRect InkBand(const XQRect& glyph, bool turned = false) {
  if (turned) {
    const float band = 0.2f * (glyph.right - glyph.left);
    return XQRect{glyph.top, glyph.left + band, glyph.bottom, glyph.right - band};
  }
  const float band = 0.2f * (glyph.top - glyph.bottom);
  return XQRect{glyph.top - band, glyph.left, glyph.bottom + band, glyph.right};
}

// Where a glyph's ink reaches (page space): its outline's depth and
// height along its box's upright edges, its box's width; the middle band
// of its box where the outline is not to be read (the font's box reaches
// well past the ink above and below). A descender hanging below a bar is
// ink off it, where the band of its box stays on.
XQRect GlyphInk(const XQTextVisual* c, const XQRect& box) {
  const bool turned = GlyphTurnedAQuarter(c);
  double lo = 1, hi = 0;
  if (!xqTBGlyphsInk(c, lo, hi, true) || lo > hi) return InkBand(box, turned);
  const PDF::YzvRect extent = c->font->GetGlyphExtent();
  const XQRect r = xqTBGlyphSpan(c, extent.y1, extent.y2, lo, hi);
  if (!(std::isfinite(r.top) && std::isfinite(r.bottom) && std::isfinite(r.left) && std::isfinite(r.right))) {
    return InkBand(box, turned);
  }
  return r;
}

// The points of `r` (its corners, the middles of its edges and its
// middle, each half a point in) that no ground holds within half a point,
// into `off`.
void PointsOffGrounds(const XQRect& r, const std::vector<XQRect>& grounds, std::vector<XQPoint>* off) {
  constexpr float kIn = 0.5f, kSlack = 0.5f;
  const float dx = std::min(kIn, (r.right - r.left) / 4), dy = std::min(kIn, (r.top - r.bottom) / 4);
  const float xs[] = {r.left + dx, (r.left + r.right) / 2, r.right - dx};
  const float ys[] = {r.bottom + dy, (r.bottom + r.top) / 2, r.top - dy};
  for (float y : ys) {
    for (float x : xs) {
      const bool held = std::any_of(grounds.begin(), grounds.end(), [&](const XQRect& g) {
        return x >= g.left - kSlack && x <= g.right + kSlack && y >= g.bottom - kSlack && y <= g.top + kSlack;
      });
      if (!held) off->push_back(XQPoint{x, y});
    }
  }
}

// A glyph's ink reaching off its grounds by more than a point: the points
// of its ink off them, into `off`. Its box held whole asks no outline.
void InkOffGrounds(const XQTextVisual* c, const XQRect& glyph, const std::vector<XQRect>& grounds,
                   std::vector<XQPoint>* off) {
  const size_t at = off->size();
  PointsOffGrounds(glyph, grounds, off);
  if (off->size() == at) return;
  off->resize(at);
  PointsOffGrounds(GlyphInk(c, glyph), grounds, off);
}

bool SameGlyphPlace(const XQRect& a, const XQRect& b) {
  constexpr float kBy = 0.5f;
  return std::fabs(a.left - b.left) <= kBy && std::fabs(a.right - b.right) <= kBy && std::fabs(a.top - b.top) <= kBy &&
         std::fabs(a.bottom - b.bottom) <= kBy;
}

// Into `out`: the grounds painted before the box that its light glyphs
// stand on (their middles), and the light glyphs that stand on none or
// reach off them already. A fill counts where the glyph reads on it (of
// another lightness or hue: white on navy, on mid blue), a shading
// wherever it paints (its colours are not read: light text set on one is
// taken to read there). Nothing when the box has no light text (most
// boxes: the fills are not read then), or when a bound stops the walk.
void NoteLightGrounds(XQGalley* g, XQLightGrounds* out) {
  out->grounds.clear();
  out->bare.clear();
  out->partly.clear();
  out->asDrawn.clear();
  out->contrast = 1;
  std::vector<std::pair<const XQTextVisual*, XQRect>> light;
  EachLightGlyph(g, [&](const XQTextLine*, const XQTextVisual* c, const XQRect& box) { light.emplace_back(c, box); });
  if (light.empty()) return;
  XQPage* page = xqTLGalleyPage(g);
  std::vector<Mark> marks;
  bool after = false;
  int walked = 0;
  InlineImagesInOrder images(page);
  CollectMarks(g, xqPageFirstVisual(page), &marks, &after, 0, &walked, &images);
  if (walked >= kMaxMarkWalk) return;
  std::vector<char> on(light.size(), 0);
  int64_t work = 0;
  const XQVisual* form = BoxForm(g);
  const bool in_form = form != nullptr;
  // The glyphs' colours, read once for each run that shares one.
  std::vector<std::array<float, 4>> colour(light.size());
  const XQColour* last = nullptr;
  for (size_t k = 0; k < light.size(); ++k) {
    const XQTextVisual* c = light[k].first;
    const XQColour* fill = c->fill.own ? c->fill.own : c->fill.shared;
    if (k > 0 && fill == last) {
      colour[k] = colour[k - 1];
      continue;
    }
    last = fill;
    colour[k][3] = GlyphColour(page, c, colour[k].data());
  }
  // Each glyph's ground: the last fill painted under its middle (a white
  // cell over a dark panel is the ground of its text, not the panel).
  std::vector<int32_t> top(light.size(), -1);  // by glyph: a mark of `marks`
  for (size_t mi = 0; mi < marks.size(); ++mi) {
    const Mark& m = marks[mi];
    if (!m.v || !m.fills || m.v->type != XQ_VIS_PATH) continue;
    // A fill painted among the box's own text (a band between its lines)
    // is the ground of the glyphs written after it, and hides the others.
    const int32_t at = m.cover ? (in_form ? -1 : PagePlaceOf(m.v)) : 0;
    if (at < 0) continue;
    for (size_t k = 0; k < light.size(); ++k) {
      if (++work > kXQMaxInkPairs) return;
      if (m.cover && GlyphPlace(light[k].first) <= at) continue;
      if (CentreIn(light[k].second, m.box)) top[k] = int32_t(mi);
    }
  }
  // A shading painted under a glyph is its ground unless a fill is known
  // to be painted over the shading there.
  const std::vector<ShadedArea> shaded = ShadedAreas(page);
  std::vector<int32_t> shade(light.size(), -1);  // by glyph: one of `shaded`
  for (size_t si = 0; si < shaded.size(); ++si) {
    const ShadedArea& sh = shaded[si];
    for (size_t k = 0; k < light.size(); ++k) {
      if (++work > kXQMaxInkPairs) return;
      if (!CentreIn(light[k].second, sh.area) || !ShadedBefore(sh, form, GlyphPlace(light[k].first))) continue;
      if (top[k] >= 0) {
        const int32_t fill_at = PlaceInLevel(marks[size_t(top[k])].v, form);
        const int32_t shade_at = (sh.form ? &sh.form->header == form : !form) ? sh.element
                                 : !form && sh.form                             ? PagePlaceOfForm(&sh.form->header)
                                                                                : -1;
        if (fill_at >= 0 && shade_at >= 0 && fill_at > shade_at) continue;
      }
      shade[k] = int32_t(si);
    }
  }
  std::vector<int32_t> ground_of_mark(marks.size(), -1), ground_of_shade(shaded.size(), -1);
  for (size_t k = 0; k < light.size(); ++k) {
    // Text that reads on the white page (a pale grey rule between links)
    // is not lost off its ground.
    if (colour[k][3] < 0 || !LostAgainst(colour[k][3], colour[k].data(), 1, kPaperRGB)) continue;
    if (shade[k] >= 0) {
      int32_t& at = ground_of_shade[size_t(shade[k])];
      if (at < 0) {
        at = int32_t(out->grounds.size());
        out->grounds.push_back(shaded[size_t(shade[k])].area);
      }
      on[k] = 1;
      continue;
    }
    if (top[k] < 0) continue;
    const Mark& m = marks[size_t(top[k])];
    float rgb[3] = {0, 0, 0};
    const float lightness = Lightness(page, &reinterpret_cast<const XQPathVisual*>(m.v)->fillColour, rgb);
    // On a fill of about its colour the file drew it unseen.
    if (lightness >= 0 && colour[k][3] >= 0) {
      if (LostAgainst(colour[k][3], colour[k].data(), lightness, rgb)) continue;
      out->contrast = std::min(out->contrast, std::fabs(colour[k][3] - lightness));
    }
    int32_t& at = ground_of_mark[size_t(top[k])];
    if (at < 0) {
      at = int32_t(out->grounds.size());
      out->grounds.push_back(m.box);
    }
    on[k] = 1;
  }
  if (out->grounds.empty()) return;
  std::vector<XQPoint> off;
  for (size_t k = 0; k < light.size(); ++k) {
    if (on[k]) {
      off.clear();
      InkOffGrounds(light[k].first, light[k].second, out->grounds, &off);
      if (off.empty()) continue;
      out->partly.push_back(light[k].first);
    } else {
      out->bare.push_back(light[k].first);
    }
    out->asDrawn.push_back(light[k].second);
  }
  std::sort(out->bare.begin(), out->bare.end());
  std::sort(out->partly.begin(), out->partly.end());
  std::sort(out->asDrawn.begin(), out->asDrawn.end(), [](const XQRect& a, const XQRect& b) { return a.left < b.left; });
}

void AppendUtf8(std::string* out, uint32_t u) {
  if (u < 0x80) {
    out->push_back(char(u));
  } else if (u < 0x800) {
    out->push_back(char(0xC0 | (u >> 6)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(char(0xE0 | (u >> 12)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x110000) {
    out->push_back(char(0xF0 | (u >> 18)));
    out->push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  }
}

// The words of a line for a warning, onto `out` (`n` characters so far):
// those holding a glyph of `picked` (sorted; all of them when null),
// blanks one space each, at most 40 characters in all; false once the
// text is cut there ("..." added).
bool AppendLineWords(const XQTextLine* l, const std::vector<const XQTextVisual*>* picked, std::string* out, int* n) {
  for (int i = 0; i < l->count;) {
    // The next word: from its first inked character to the blank after it.
    while (i < l->count && (!l->chars[i] || xqTLIsControlChar(l->chars[i]) || xqTLIsSpaceChar(l->chars[i]))) ++i;
    const int from = i;
    bool take = !picked;
    for (; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c && (xqTLIsControlChar(c) || xqTLIsSpaceChar(c))) break;
      if (c && !take) take = std::binary_search(picked->begin(), picked->end(), c);
    }
    if (!take || from == i) continue;
    if (*n > 0) {
      if (*n + 2 > 40) {
        *out += "...";
        return false;
      }
      AppendUtf8(out, ' ');
      ++*n;
    }
    for (int k = from; k < i; ++k) {
      if (!l->chars[k]) continue;
      if (*n + 1 > 40) {
        *out += "...";
        return false;
      }
      AppendUtf8(out, xqTLCharCode(l->chars[k]));
      ++*n;
    }
  }
  return true;
}

// What a light glyph set off its grounds stands on: the page's fills and
// pictures painted before the box (or before the glyph, among its text)
// and its shadings, read once for a check that finds such a glyph.
struct UnderLight {
  XQPage* page;
  const XQVisual* form;
  std::vector<Mark> marks;
  std::vector<ShadedArea> shaded;
  bool read = false, known = true;
  void Read(XQGalley* g) {
    read = true;
    bool after = false;
    int walked = 0;
    InlineImagesInOrder images(page);
    CollectMarks(g, xqPageFirstVisual(page), &marks, &after, 0, &walked, &images, nullptr, true);
    known = walked < kMaxMarkWalk;
    shaded = ShadedAreas(page);
  }
  // Whether the glyph (of the colour given) is lost at `p`: the last fill
  // painted under it there is of about its colour, or, with none and no
  // picture or shading there, the white page is (`contrast_was`: how far
  // apart it and its ground were).
  bool LostAt(const XQTextVisual* c, float text, const float* text_rgb, XQPoint p, float contrast_was) const {
      if (!known) return false;
    const Mark* top = nullptr;
    const int32_t glyph_at = GlyphPlace(c);
    for (const Mark& m : marks) {
      if (!m.fills && m.v && m.v->type == XQ_VIS_PATH) continue;  // a stroke
      if (p.x < m.box.left || p.x > m.box.right || p.y < m.box.bottom || p.y > m.box.top) continue;
      if (m.cover) {
        // Painted after the box's first piece: under the glyph only when
        // written before it in the page's own content; over it, it hides
        // the glyph whatever its ground (told by the check of covers).
        const int32_t at = form || !m.v ? -1 : PagePlaceOf(m.v);
        if (at < 0 || glyph_at <= at) return false;
      }
      top = &m;
    }
    for (const ShadedArea& sh : shaded) {
      if (p.x >= sh.area.left && p.x <= sh.area.right && p.y >= sh.area.bottom && p.y <= sh.area.top) return false;
    }
        float rgb[3] = {kPaperRGB[0], kPaperRGB[1], kPaperRGB[2]};
    float ground = 1;
    if (top) {
      if (!top->v || top->v->type != XQ_VIS_PATH) return false;  // a picture: its colours are not read
      ground = Lightness(page, &reinterpret_cast<const XQPathVisual*>(top->v)->fillColour, rgb);
      if (ground < 0) return false;
    }
    return LostOffGround(text, text_rgb, ground, rgb, contrast_was);
  }
};

// The light lines of the box, once changed, some glyph of which stood on
// a ground and now stands off every one, whole or by more than a point
// of its ink, where what is painted there (the white page) does not show
// it: counted into `met`, the first one's words so placed kept.
void CheckLightGrounds(XQGalley* g, const XQLightGrounds& before, XQMarksMet* met) {
  if (before.grounds.empty()) return;
  XQPage* page = xqTLGalleyPage(g);
  // The glyphs off their grounds, each with its points off them, line by
  // line.
  struct Off {
    const XQTextLine* line;
    const XQTextVisual* c;
    size_t begin, end;  // in `points`
  };
  std::vector<Off> found;
  std::vector<XQPoint> points;
  const auto has = [](const std::vector<const void*>& v, const void* key) {
    return std::binary_search(v.begin(), v.end(), key);
  };
  const auto middle_on = [&](const XQRect& box) {
    return std::any_of(before.grounds.begin(), before.grounds.end(), [&](const XQRect& r) { return CentreIn(box, r); });
  };
  EachLightGlyph(g, [&](const XQTextLine* l, const XQTextVisual* c, const XQRect& box) {
    if (has(before.bare, c)) return;
    // Set again where the file drew a glyph off its grounds: as it was.
    const auto from = std::lower_bound(before.asDrawn.begin(), before.asDrawn.end(), box.left - 0.5f,
                                       [](const XQRect& r, float x) { return r.left < x; });
    for (auto it = from; it != before.asDrawn.end() && it->left <= box.left + 0.5f; ++it) {
      if (SameGlyphPlace(*it, box)) return;
    }
    const size_t at = points.size();
    if (has(before.partly, c)) {
      // Drawn reaching off its grounds: only its middle is asked.
      if (middle_on(box)) return;
      points.push_back(XQPoint{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    } else {
      InkOffGrounds(c, box, before.grounds, &points);
    }
    if (points.size() > at) found.push_back({l, c, at, points.size()});
  });
  if (found.empty()) return;
  UnderLight under{page, BoxForm(g), {}, {}};
  under.Read(g);
  const XQRect shown = ShownArea(g, false);
  std::vector<const XQTextLine*> counted;  // in their order
  bool wholly = false;  // some glyph counted stands off them by its middle
  std::vector<const XQTextVisual*> words;  // their glyphs off their grounds
  const XQColour* last = nullptr;
  float text = -1, text_rgb[3] = {0, 0, 0};
  for (const Off& o : found) {
    const XQColour* fill = o.c->fill.own ? o.c->fill.own : o.c->fill.shared;
    if (fill != last) {
      last = fill;
      text = GlyphColour(page, o.c, text_rgb);
      // As the note: text that reads on the white page is not asked.
      if (text >= 0 && !LostAgainst(text, text_rgb, 1, kPaperRGB)) text = -1;
    }
    if (text < 0) continue;
    bool lost = false;
    for (size_t k = o.begin; k < o.end && !lost; ++k) {
      const XQPoint& p = points[k];
      // Past a clip that holds the text (a code listing's panel), it is
      // not drawn at all.
      lost = p.x < shown.left || p.x > shown.right || p.y < shown.bottom || p.y > shown.top ||
             under.LostAt(o.c, text, text_rgb, p, before.contrast);
    }
    if (!lost) continue;
    wholly = wholly || !middle_on(xqRectNormalised(o.c->header.bbox));
    if (counted.empty() || counted.back() != o.line) counted.push_back(o.line);
    words.push_back(o.c);
  }
  if (counted.empty()) return;
  met->offGroundLines += int(counted.size());
  met->offGroundPartly = !wholly;
  std::sort(words.begin(), words.end());
  int n = 0;
  AppendLineWords(counted.front(), &words, &met->offGroundText, &n);
  n = 0;
  for (const XQTextLine* l : counted) {
    if (!AppendLineWords(l, &words, &met->offGroundWords, &n)) break;
  }
}

}  // namespace

void xqTLNoteLightGrounds(XQGalley* g, XQLightGrounds* out) {
  if (!g || !out) return;
  try {
    NoteLightGrounds(g, out);
  } catch (const std::bad_alloc&) {
    out->grounds.clear();
    out->bare.clear();
    out->partly.clear();
    out->asDrawn.clear();
  }
}

void xqTLCheckLightGrounds(XQGalley* g, const XQLightGrounds& before, XQMarksMet* met) {
  if (!g || !met) return;
  try {
    CheckLightGrounds(g, before, met);
  } catch (const std::bad_alloc&) {
    met->offGroundLines = 0;
    met->offGroundPartly = false;
    met->offGroundText.clear();
    met->offGroundWords.clear();
  }
}

float xqTLGlyphInkFoot(const XQTextVisual* c, const XQRect& box) { return InkFoot(c, box); }

}  // namespace kyv::Qestra
