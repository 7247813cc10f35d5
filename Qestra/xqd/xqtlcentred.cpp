#include "Qestra/xqd/xqtlcentred.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMostWalked = 10000;
constexpr size_t kMostLines = 4;

// Whether a gap wider than `most` parts two of the line's printing glyphs
// along it (a table's row set as one line, its cells apart).
bool WideGap(XQTextLine* l, float most) {
  float end = 0;
  bool any = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || !xqTLIsPrintingChar(c)) continue;
    const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
    const float lo = std::min(b.left, b.right), hi = std::max(b.left, b.right);
    if (any && lo - end > most) return true;
    end = any ? std::max(end, hi) : hi;
    any = true;
  }
  return false;
}

// Whether xqTLLineInk finds any ink on the line: a printing glyph.
bool InkedLine(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (c && xqTLIsPrintingChar(c)) return true;
  }
  return false;
}

// Whether any line of the box shows ink: a box of blanks alone (a space
// set apart after a heading's last word) stands beside nothing.
bool InkedBox(const XQGalley* g) {
  int walked = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMostWalked;
       l = l->next, ++walked) {
    if (InkedLine(l)) return true;
  }
  return false;
}

bool PageAcross(XQPage* page, float* left, float* right) {
  const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(xqPageGetCropBox(page)));
  *left = std::min(box.left, box.right);
  *right = std::max(box.left, box.right);
  return *right > *left;
}

// For its lifetime, display space mapped as the box's text reads: a box
// whose lines stand upright on the page's own space, which the page's
// /Rotate shows turned, runs up or down the page as shown, and no middle
// across the page tells how it was set; read unturned, its lines run
// across as they were set. Lines keep their places as shown (`bbox`):
// only what is mapped from the content is read in the frame.
class ReadUnturned {
 public:
  ReadUnturned(XQPage* page, XQGalley* g) {
    if (page && xqPageGetQuadrant(page) != 0 && xqTLGalleyReadingQuadrant(g) == 0) {
      page_ = page;
      was_ = xqPageShowTurnedFor(page, 0);
    }
  }
  ~ReadUnturned() { End(); }
  ReadUnturned(const ReadUnturned&) = delete;
  ReadUnturned& operator=(const ReadUnturned&) = delete;
  void End() {
    if (page_) xqPageShowTurnedFor(page_, was_);
    page_ = nullptr;
  }
  bool On() const { return page_ != nullptr; }
  // A place as shown (a line's box), in the frame.
  XQDisplayRect FromShown(const XQRect& shown) const {
    const XQDisplayRect d{shown.top, shown.left, shown.bottom, shown.right};
    if (!page_) return d;
    xqPageShowTurnedFor(page_, was_);
    const XQRect content = xqPageRectFromDisplay(page_, d);
    xqPageShowTurnedFor(page_, 0);
    return xqPageRectToDisplay(page_, content);
  }
  // A move along the frame's across (`dx`) as the page shows it.
  XQDisplayPoint ShownDelta(float dx) const {
    if (!page_) return {dx, 0};
    const XQPoint d = xqPageDeltaFromDisplay(page_, dx, 0);
    xqPageShowTurnedFor(page_, was_);
    const XQDisplayPoint a = xqPageToDisplay(page_, XQPoint{0, 0}), b = xqPageToDisplay(page_, d);
    xqPageShowTurnedFor(page_, 0);
    return {b.x - a.x, b.y - a.y};
  }

 private:
  XQPage* page_ = nullptr;
  int was_ = 0;
};

}  // namespace

bool xqTLCentredByPlace(XQGalley* g, float* middle) {
  XQPage* page = g && g->firstLine ? g->firstLine->page : nullptr;
  if (!page || !middle || g->removed || g->cellRight > g->cellLeft) return false;
  if (std::fabs(xqTLGalleyQuadAngle(g)) > 0.01) return false;
  // Lines at a slant have no middle across the page either, though their
  // box's quad may stand level (a turned label saved under a turned matrix).
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    if (l->count == 0 || !l->chars[0]) continue;
    // A column of vertical writing has no middle across the page.
    if (xqTLLineIsVertical(l)) return false;
    const float* m = l->chars[0]->matrix;
    const float along = std::hypot(m[0], m[1]);
    if (along > 0 && std::fabs(m[0]) > 0.01f * along && std::fabs(m[1]) > 0.01f * along) return false;
    break;
  }
  ReadUnturned unturned(page, g);
  // Which lines show ink tells whether the box holds a few lines: a box of
  // more (most boxes a replace touches) is told so by each line's first
  // printing glyph, not by the reach of all of them.
  {
    size_t lines = 0;
    int counted = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && counted < kMostWalked;
         l = l->next, ++counted) {
      if (!InkedLine(l)) continue;
      if (lines >= kMostLines) return false;
      ++lines;
    }
  }
  XQTextLine* first = nullptr;
  XQTextLine* last = nullptr;
  std::vector<std::pair<float, float>> spans, closed;
  // Paragraphs of the box's inked lines, and whether one reads as centred.
  int paras = 0;
  bool any_centred = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMostWalked;
       l = l->next, ++walked) {
    float a = 0, b = 0;
    if (!xqTLLineInk(l, &a, &b)) continue;
    if (spans.size() >= kMostLines) return false;
    if (!first) first = l;
    if (!last || xqTLEndsParaOrBreak(last)) {
      const char align = xqTLParaGetAlign(l);
      // A line alone that reads right to left reads as flush right at its
      // box's edge, where a box of one line always ends: it was set flush
      // right only if its place says so, as a line read from the left is.
      const bool rtl_alone = align == 'R' && xqTLEndsParaOrBreak(l) && xqTLReadsRightToLeft(l);
      if ((align == 'R' && !rtl_alone) || xqAlignIsJustified(align)) return false;
      any_centred = any_centred || align == 'C';
      ++paras;
    }
    spans.emplace_back(a, b);
    closed.push_back(xqTLReachWithClosingBlanks(l, a, b));
    last = l;
  }
  if (!first || spans.empty()) return false;
  const char align = xqTLParaGetAlign(first);
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  if (!(em > 0)) return false;
  // A heading's words, not cells set apart.
  walked = 0;
  for (XQTextLine* l = first; l && l->galley == &g->group.header && walked < kMostWalked; l = l->next, ++walked) {
    if (WideGap(l, 1.5f * em)) return false;
    if (l == last) break;
  }
  float mid = (spans[0].first + spans[0].second) / 2;
  const auto about = [](const std::pair<float, float>& span, float m) {
    return std::fabs((span.first + span.second) / 2 - m) <= 1;
  };
  if (!std::all_of(spans.begin(), spans.end(), [&](const auto& span) { return about(span, mid); })) {
    // Lines centred with their closing spaces stand about the last line's
    // middle, which closes with none.
    mid = (spans.back().first + spans.back().second) / 2;
    for (size_t i = 0; i < spans.size(); ++i) {
      if (!about(spans[i], mid) && !about(closed[i], mid)) return false;
    }
  }
  float page_left = 0, page_right = 0;
  if (!PageAcross(page, &page_left, &page_right)) return false;
  if (paras == 1 && spans.size() > 1) {
    // Lines of one paragraph about one middle: read as centred already.
    if (align != 'C') return false;
  } else {
    // One line, or lines of several paragraphs about one middle (a title
    // and a subtitle set apart, the widest making the box as wide as it
    // is, so that its place in the box tells nothing, one of the others
    // read as centred): about the middle of the page, or of the text
    // column the page's other boxes make, well in from its start (by an
    // em, or a twentieth of the column for large type).
    if (paras > 1 && !any_centred) return false;
    // It stands alone across the page: no other box beside its lines (a
    // table's cell has its row's other cells there).
    // (A line's box is in display space already.)
    const XQDisplayRect top_line = unturned.FromShown(first->bbox), foot_line = unturned.FromShown(last->bbox);
    const float line_high = std::fabs(top_line.top - top_line.bottom);
    const float own_top = std::max({top_line.top, top_line.bottom, foot_line.top, foot_line.bottom});
    const float own_foot = std::min({top_line.top, top_line.bottom, foot_line.top, foot_line.bottom});
    float low = std::numeric_limits<float>::infinity(), high = -low;
    if (const std::vector<XQVisual*>* all = xqPageGalleyList(page)) {
      for (XQVisual* v : *all) {
        const XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
        if (!o || o == g || o->removed || !o->firstLine || !InkedBox(o)) continue;
        const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
        const float q_top = std::max(q.top, q.bottom), q_foot = std::min(q.top, q.bottom);
        if (std::min(own_top, q_top) - std::max(own_foot, q_foot) > 0.25f * line_high) return false;
        low = std::min(low, std::min(q.left, q.right));
        high = std::max(high, std::max(q.left, q.right));
      }
    }
    float start = spans[0].first, end = spans[0].second;
    for (const auto& span : spans) {
      start = std::min(start, span.first);
      end = std::max(end, span.second);
    }
    const auto well_in = [&](float from, float to) {
      return start > from + std::max(std::min(em, 0.05f * (to - from)), 6.0f);
    };
    // A title placed by hand (a slide's title box) stands a few points off
    // the middle; a line set flush from a margin stands off it by half what
    // its two margins differ, which grows with them: so the room allowed
    // grows with the margins too, from a point and a half.
    const auto about_middle = [&](float from, float to) {
      const float margins = std::max(0.0f, (start - from) + (to - end));
      return std::fabs(mid - (from + to) / 2) <= std::max(1.5f, 0.015f * margins);
    };
    const bool column = high > low && about_middle(low, high) && well_in(low, high);
    const bool on_page = about_middle(page_left, page_right) && well_in(page_left, page_right);
    if (!column && !on_page) return false;
  }
  *middle = mid;
  return true;
}

bool xqTLSetAboutMiddle(XQGalley* g, float middle) {
  XQPage* page = g && g->firstLine ? g->firstLine->page : nullptr;
  if (!page || g->removed || !std::isfinite(middle)) return false;
  // The middle was read in the frame the box's text reads in.
  ReadUnturned unturned(page, g);
  std::vector<XQTextLine*> lines;
  float half = 0;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMostWalked;
       l = l->next, ++walked) {
    float a = 0, b = 0;
    // A heading read as one of a few lines may wrap to more.
    if (!xqTLLineInk(l, &a, &b)) continue;
    lines.push_back(l);
    half = std::max(half, std::max(middle - a, b - middle));
  }
  if (lines.empty()) return false;
  float page_left = 0, page_right = 0;
  if (!PageAcross(page, &page_left, &page_right)) return false;
  // The frame about the middle: as wide as it was, or as its widest line.
  const XQDisplayRect was = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const float frame_half = std::max(half, std::fabs(was.right - was.left) / 2);
  if (middle - frame_half < page_left - 0.5f || middle + frame_half > page_right + 0.5f) return false;
  std::vector<float> moves;
  moves.reserve(lines.size());
  for (XQTextLine* l : lines) {
    float a = 0, b = 0;
    moves.push_back(xqTLLineInk(l, &a, &b) ? middle - (a + b) / 2 : 0.0f);
  }
  XQDisplayRect frame = was;
  frame.left = middle - frame_half;
  frame.right = middle + frame_half;
  const XQRect r = xqPageRectFromDisplay(page, frame);
  // Each line moves along itself as the page shows it.
  std::vector<XQDisplayPoint> shown;
  shown.reserve(moves.size());
  for (const float by : moves) shown.push_back(unturned.ShownDelta(by));
  unturned.End();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::fabs(moves[i]) > 0.25f && xqTLShiftLine(lines[i], shown[i].x, shown[i].y) != 0) {
      yzvErrorClear();
      return false;
    }
  }
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
  return true;
}

}  // namespace kyv::Qestra
