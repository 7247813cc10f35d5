#include "Qestra/xqd/xqtllinesover.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtldrawnover.h"

namespace kyv::Qestra {
namespace {

// Set by tests only; at 0 the usual bound holds.
int64_t g_testLinePairBound = 0;

}  // namespace

XQLinesOver xqTLGalleyLinesOver(XQGalley* g) {
  struct Glyph {
    XQRect r;
    const XQTextLine* line;
  };
  std::vector<Glyph> glyphs;
  XQLinesOver out;
  if (!g) return out;
  out.known = xqTLEachInkGlyph(
      g, [&](const XQRect& r, const XQTextVisual*, const XQTextLine* line) { glyphs.push_back({r, line}); });
  std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.r.left < b.r.left; });
  const int64_t max_pairs = g_testLinePairBound > 0 ? g_testLinePairBound : kXQMaxInkPairs;
  int64_t pairs = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const XQRect& a = glyphs[i].r;
    for (size_t j = i + 1; j < glyphs.size() && glyphs[j].r.left < a.right; ++j, ++pairs) {
      if (pairs >= max_pairs) {
        out.known = false;
        return out;
      }
      if (glyphs[j].line == glyphs[i].line) continue;
      const XQRect& b = glyphs[j].r;
      const float w = std::min(a.right, b.right) - b.left;
      if (w <= 0.3f * std::min(a.right - a.left, b.right - b.left)) continue;
      const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
      if (h <= 0) continue;
      out.deepest = std::max(out.deepest, h);
      const float share = h / std::min(a.top - a.bottom, b.top - b.bottom);
      if (share > out.share) {
        out.share = share;
        out.points = h;
      }
    }
  }
  return out;
}

float xqTLLinesNewlyOver(const XQLinesOver& now, const XQLinesOver& was) {
  // A margin over what they shared before: a box whose lines stood a hair
  // into each other is not reported for a hair more.
  if (now.share <= std::max(kXQLinesOverShare, was.share + 0.05f)) return 0.0f;
  return now.points > was.deepest + 0.5f ? now.points : 0.0f;
}

std::string xqTLLinesOverNotCheckedMessage(int page, float left, float top) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Not checked: the text box at %.0f, %.0f on page %d holds too many glyphs to tell whether its "
                "lines print over each other",
                double(left), double(top), page);
  return text;
}

void xqTLTestSetLinePairBound(int64_t pairs) { g_testLinePairBound = std::max<int64_t>(pairs, 0); }

}  // namespace kyv::Qestra
