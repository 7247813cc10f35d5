#include "Qestra/xqd/xqtljustify.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;

float Size(const XQTextVisual* c) { return c->size > 0 ? c->size : std::fabs(c->fontSize); }

}  // namespace

bool xqJIsSpace(const XQJC& c) { return c.code == 32 || c.code == kXQCharSyntheticSpace; }
bool xqJIsBreak(const XQJC& c) {
  return c.code == kXQCharParaEnd || c.code == kXQCharLineBreak || c.code == kXQCharPlaceholder;
}

bool createJCFromTLine(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& out) {
  out.clear();
  try {
    float space = 0;  // the last font's space, for synthetic spaces
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c));
        const XQDisplayPoint b = xqPageToDisplay(l->page, xqTLCharEnd(c));
        XQJC j{};
        j.chr = c;
        const uint32_t code = xqTLCharCode(c);
        j.code = uint16_t(code > 0xFFFF ? kXQCharSyntheticSpace : code);
        if (!xqTLIsControlChar(c) && code == 0) j.code = kXQCharSyntheticSpace;
        j.width = std::max(0.0f, b.x - a.x);
        j.rise = a.y - l->baseline;
        if (!xqTLIsControlChar(c)) {
          const float s = xqTLSpaceWidth(c);
          if (s > 0) space = s;
        }
        const float size = Size(c) > 0 ? Size(c) : 10;
        // The distance to the next character of the same line keeps the
        // text's own spacing; a gap that an edit opened or closed does not.
        float advance = j.width;
        if (i + 1 < l->count) {
          const XQDisplayPoint n = xqPageToDisplay(l->page, xqTLCharStart(l->chars[i + 1]));
          const float d = n.x - a.x;
          if (xqJIsSpace(j)) {
            const float gap = n.x - a.x;
            advance = gap >= 0 && space > 0 && gap <= 3 * space ? gap : space;
          } else if (d >= j.width - 0.3f * size && d <= j.width + 0.5f * size) {
            advance = d;
          }
        } else if (xqJIsSpace(j)) {
          advance = std::max(j.width, space);
        }
        if (xqJIsBreak(j) || (xqTLIsControlChar(c) && j.code != kXQCharTab && !xqJIsSpace(j))) advance = 0;
        j.advance = advance;
        out.push_back(j);
      }
      // A line that ends without a break or space ends a word: a space
      // without a character stands there, kept as a gap when the words
      // meet on one line.
      if (l != last && l->count > 0) {
        const XQJC& end = out.back();
        if (!xqJIsSpace(end) && !xqJIsBreak(end)) out.push_back(XQJC{kXQCharSyntheticSpace, space, 0, 0, nullptr});
      }
      if (l == last) break;
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "createJCFromTLine");
    out.clear();
    return false;
  }
  return true;
}

std::vector<XQJLine> createJLines(const std::vector<XQJC>& chars, const std::vector<float>& widths) {
  std::vector<XQJLine> lines;
  const int n = int(chars.size());
  auto width_of = [&](size_t line) {
    if (widths.empty()) return 1e9f;
    return widths[std::min(line, widths.size() - 1)];
  };
  XQJLine cur{0, 0, 0, 0, false};
  float pen = 0;  // where the next character starts
  int i = 0;
  auto finish = [&](int to, bool forced) {
    cur.to = to;
    cur.forced = forced;
    // Spaces before the line's last glyph are its word spaces.
    cur.spaces = 0;
    int last_glyph = -1;
    for (int k = cur.from; k < cur.to; ++k) {
      if (!xqJIsSpace(chars[size_t(k)]) && !xqJIsBreak(chars[size_t(k)])) last_glyph = k;
    }
    for (int k = cur.from; k < last_glyph; ++k) {
      if (xqJIsSpace(chars[size_t(k)])) ++cur.spaces;
    }
    lines.push_back(cur);
    cur = XQJLine{to, to, 0, 0, false};
    pen = 0;
  };
  while (i < n) {
    // A word: glyphs up to the next space or break, then its spaces.
    int end = i;
    float word = 0, fit = 0;
    while (end < n && !xqJIsSpace(chars[size_t(end)]) && !xqJIsBreak(chars[size_t(end)])) {
      fit = word + chars[size_t(end)].width;
      word += chars[size_t(end)].advance;
      ++end;
    }
    if (end > i && cur.to > cur.from && pen + fit > width_of(lines.size()) + 0.01f) finish(i, false);
    if (end > i) {
      cur.natural = pen + fit;
      pen += word;
      cur.to = end;
    }
    while (end < n && xqJIsSpace(chars[size_t(end)])) {
      pen += chars[size_t(end)].advance;
      ++end;
    }
    cur.to = end;
    if (end < n && xqJIsBreak(chars[size_t(end)])) {
      finish(end + 1, true);
      ++end;
    }
    i = end;
  }
  if (cur.to > cur.from || lines.empty()) finish(cur.to, true);
  return lines;
}

}  // namespace kyv::Qestra
