#include "Qestra/xqd/xqtlwordgap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A code xqTLIsSpaceChar takes for a space: its test, from the code read once.
bool IsSpaceCode(uint32_t code) { return code == 32 || code == kXQCharSyntheticSpace; }

// A glyph of the line that draws (no gap the line builder made, no control).
bool DrawsGlyph(const XQTextVisual* c) { return c && !xqTLIsControlChar(c) && !IsSpaceCode(xqTLCharCode(c)); }

float EmOf(const XQTextVisual* c) { return c->size > 0 ? c->size : std::fabs(c->fontSize); }

}  // namespace

void xqTLNewSpacesTakeLineGap(XQTextLine* line, int first, int count) {
  if (!line || count <= 0 || first < 0 || first + count > line->count) return;
  // Most new text holds no space to set, and is passed by at once.
  bool any = false;
  for (int i = first; i < first + count && !any; ++i) {
    const XQTextVisual* c = line->chars[i];
    any = c && !tlchar::IsControl(c) && tlchar::CharCode(c) == 32;
  }
  if (!any) return;
  std::vector<float> gaps;  // in ems of the glyph after
  int by_glyph = 0;         // gaps set by a space glyph
  for (int i = 1; i + 1 < line->count; ++i) {
    if (i >= first && i < first + count) continue;
    const XQTextVisual* c = line->chars[i];
    if (!c) continue;
    const uint32_t code = tlchar::CharCode(c);
    if (!IsSpaceCode(code)) continue;
    const XQTextVisual *p = line->chars[i - 1], *n = line->chars[i + 1];
    if (!DrawsGlyph(p) || !DrawsGlyph(n) || xqTLCharIsVertical(n)) continue;
    const float em = EmOf(n);
    const double len = std::hypot(double(n->matrix[0]), double(n->matrix[1]));
    if (!(em > 0) || !(len > 0) || !std::isfinite(len)) continue;
    const auto ems = [&](XQPoint a, XQPoint b) {
      return ((b.x - a.x) * n->matrix[0] + (b.y - a.y) * n->matrix[1]) / len / em;
    };
    if (!tlchar::IsControl(c) && code != kXQCharSyntheticSpace) {
      // A space glyph the next word follows right at its end sets a gap by
      // the glyph; one set apart from it (an edit's, at the line's gap)
      // tells nothing. A line that sets more of its gaps so keeps the
      // font's space, told by its first few gaps on most lines.
      if (std::fabs(ems(xqTLCharEnd(c), xqTLCharStart(n))) < 0.02 && ++by_glyph > int(gaps.size()) + 1) return;
      continue;
    }
    const double g = ems(xqTLCharEnd(p), xqTLCharStart(n));
    // A word's gap: no column's or tab's, nor text set right to left.
    if (std::isfinite(g) && g > 0.05 && g < 1.0) gaps.push_back(float(g));
  }
  if (gaps.empty() || int(gaps.size()) <= by_glyph) return;
  std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
  const float gap = gaps[gaps.size() / 2];
  double moved = 0;
  XQPoint along{};
  for (int i = std::max(1, first); i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c) continue;
    if (moved != 0) xqTLMoveChar(c, XQPoint{float(moved * along.x), float(moved * along.y)});
    // A space glyph of the new text: its code a space's, and no control's.
    if (i >= first + count || i + 1 >= line->count || tlchar::CharCode(c) != 32 || tlchar::IsControl(c)) continue;
    const XQTextVisual *p = line->chars[i - 1], *n = line->chars[i + 1];
    if (!DrawsGlyph(p) || !DrawsGlyph(n) || xqTLCharIsVertical(c) || xqTLCharIsVertical(n)) continue;
    const float em = EmOf(c);
    const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
    if (!(em > 0) || !(len > 0) || !std::isfinite(len)) continue;
    const XQPoint u{float(c->matrix[0] / len), float(c->matrix[1] / len)};
    // The glyph before has moved on by `moved` already, the one after not yet.
    const XQPoint a = xqTLCharEnd(p), b = xqTLCharStart(n);
    const double now = (b.x - a.x) * u.x + (b.y - a.y) * u.y + moved;
    if (!(now > 0) || !std::isfinite(now)) continue;
    const double open = double(gap) * em - now;
    // Only ever narrowed: where the line's gaps are wider than the font's
    // space they are most often a justified line's, which the reflow sets
    // again from the natural width; a new gap as wide would loosen it for good.
    if (open > 0) continue;
    if (moved == 0) along = u;
    if (std::fabs(open) > 0.005) moved += open;
  }
}

XQGapRoom xqTLPositionedGapRoom(const XQTextLine* line, int from, int to) {
  XQGapRoom out;
  if (!line || from < 0 || to < from || to + 1 >= line->count) return out;
  for (int i = from; i <= to; ++i) {
    const XQTextVisual *c = line->chars[i], *n = line->chars[i + 1];
    if (!c || !n || !xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharSyntheticSpace) continue;
    // Measured along the glyph beside it, the one before where it draws.
    const XQTextVisual* g = i > 0 && DrawsGlyph(line->chars[i - 1]) ? line->chars[i - 1] : n;
    if (!DrawsGlyph(g) || xqTLCharIsVertical(g)) continue;
    const float em = EmOf(g);
    const double len = std::hypot(double(g->matrix[0]), double(g->matrix[1]));
    if (!(em > 0) || !(len > 0) || !std::isfinite(len)) continue;
    const double ux = g->matrix[0] / len, uy = g->matrix[1] / len;
    const XQPoint a = xqTLCharStart(c), b = xqTLCharStart(n);
    const double room = (b.x - a.x) * ux + (b.y - a.y) * uy;
    // A word's gap: no column's or tab's, nor text set right to left.
    if (!std::isfinite(room) || !(room > 0) || room >= em) continue;
    out.room += float(room);
    out.ux = float(ux);
    out.uy = float(uy);
  }
  return out;
}

}  // namespace kyv::Qestra
