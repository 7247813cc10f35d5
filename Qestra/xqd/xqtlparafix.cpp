#include "Qestra/xqd/xqtlparafix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 100000;

bool SameGalley(const XQTextLine* a, const XQTextLine* b) { return a && b && a->galley == b->galley; }

float CommonSize(XQTextLine* line) {
  float size = 0;
  xqTLGetMostCommonFontOfLine(line, &size);
  return size;
}

// The angle of the line's first character, in radians.
double LineAngle(const XQTextLine* l) {
  const XQPoint* q = l->quad;
  return std::atan2(q[3].y - q[0].y, q[3].x - q[0].x);
}

XQPoint Turn(XQPoint p, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return XQPoint{float(p.x * c - p.y * s), float(p.x * s + p.y * c)};
}

// The line's first paragraph line, and the paragraphs of its galley in order.
std::vector<XQTextLine*> GalleyParas(XQTextLine* line) {
  std::vector<XQTextLine*> out;
  XQGalley* g = xqTLGalleyOfLine(line);
  XQTextLine* l = g ? g->firstLine : line;
  for (int walked = 0; l && SameGalley(l, line) && walked < kMaxWalk; ++walked) {
    out.push_back(l);
    XQTextLine* last = xqTLParaLastLine(l);
    if (!last || !SameGalley(last, line)) break;
    l = last->next;
  }
  return out;
}

// The page's galleys that hold lines, in the page's order.
std::vector<XQGalley*> PageGalleys(XQPage* page) {
  std::vector<XQGalley*> out;
  if (auto* list = page ? xqPageGalleyList(page) : nullptr) {
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (g && !g->removed && g->firstLine) out.push_back(g);
    }
  }
  return out;
}

}  // namespace

int xqTLLinesAlike(XQTextLine* a, XQTextLine* b) {
  if (!a || !b || a->count == 0 || b->count == 0) return 1;
  const double angle = -LineAngle(a);
  const XQPoint a0 = Turn(a->chars[0]->header.quad[0], angle), b0 = Turn(b->chars[0]->header.quad[0], angle);
  const XQPoint a1 = Turn(a->chars[a->count - 1]->header.quad[3], angle);
  const XQPoint b1 = Turn(b->chars[b->count - 1]->header.quad[3], angle);
  const float sa = CommonSize(a), sb = CommonSize(b);
  const bool alike = std::fabs(a0.x - b0.x) <= 0.1f && std::fabs(a1.x - b1.x) > 0.25f * sa && std::fabs(sa - sb) <= 0.1f;
  return alike ? 0 : 1;
}

int xqTLFixCentredParas(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return 0;
  const float quarter = xqTLQuarterSize(line);
  const float galley_width = xqTLGalleyWidth(g);
  int changed = 0;
  for (XQTextLine* q : GalleyParas(line)) {
    if (xqTLParaGetAlign(q) != 'C' || q->count == 0) continue;
    const double angle = -LineAngle(q);
    const float width = Turn(q->quad[3], angle).x - Turn(q->quad[0], angle).x;
    XQTextLine* prev = q->prev;
    XQTextLine* last = xqTLParaLastLine(q);
    XQTextLine* next = last ? last->next : nullptr;
    char to = 0;
    if (galley_width - width >= quarter) {
      if (yzvIsBullet(int32_t(xqTLCharCode(q->chars[0])))) {
        to = 'L';
      } else {
        const int b = SameGalley(prev, q) ? xqTLLinesAlike(prev, q) : 1;
        const int c = SameGalley(next, q) ? xqTLLinesAlike(q, next) : 1;
        if (b == 1 || c == 1) {
          for (const char* key : {"TextIndent", "StartIndent", "EndIndent"}) {
            if (xqTLParaGetNumber(q, key) != 0) xqTLParaSetNumber(q, key, 0);
          }
          continue;
        }
        to = 'L';
      }
    } else if (SameGalley(prev, q) || (prev && SameGalley(next, q))) {
      // A centred line as wide as the galley is the paragraph before it
      // run on: it takes that one's alignment.
      const char* name = xqTLParaGetName(prev, "TextAlign");
      to = name ? xqTLParaGetAlign(prev) : 'L';
    } else if (!prev && SameGalley(next, q)) {
      to = 'L';
    }
    if (to && to != 'C') {
      xqTLSetTextAlign(q, to);
      ++changed;
    }
  }
  return changed;
}

int xqTLFixParaBoundaries(XQPage* page) {
  int changed = 0;
  for (XQGalley* g : PageGalleys(page)) {
    for (XQTextLine* q : GalleyParas(g->firstLine)) {
      XQTextLine* end = xqTLParaLastLine(q);
      if (!end || end == q || !SameGalley(end, q) || !xqTLEndsPara(end)) continue;
      // r: the paragraph's last line; s the next paragraph's first; p3
      // the line above r.
      XQTextLine* r = end;
      XQTextLine* s = r->next;
      XQTextLine* p3 = r->prev;
      if (!s || !p3 || !SameGalley(s, r) || !SameGalley(p3, r) || s->count == 0) continue;
      if (r->keepFlag || s->keepFlag || p3->keepFlag || xqTLEndsPara(p3) || xqTLEndsBreak(p3)) continue;
      // The distances beyond the leading, r's space after counted in.
      const float after = xqTLParaGetSpaceAfter(r);
      const float b = xqTLLineGap(r, s) - after;
      const float c = xqTLLineGap(p3, r);
      if (!(std::fabs(b - c) > 0.1f && b < c) || xqTLListLineHasLabel(s)) continue;
      SDF::Obj* dict = xqTLParaDict(r);
      XQTextVisual* mark = xqTLRemoveCharAt(r, r->count - 1);
      if (mark) xqVisUnlink(page, &mark->header);
      xqTLComputeBBox(r);
      if (const int status = xqTLAppendControl(p3, kXQCharParaEnd)) return status;
      xqTLSetParaDict(p3, dict);
      xqTLParaSetNumber(p3, "SpaceAfter", std::max(0.0f, xqTLLineGap(p3, r)));
      p3->changed = r->changed = 1;
      ++changed;
    }
  }
  if (changed) xqPageNextSerial(page);
  return changed;
}

int xqTLJustifyShortLastParas(XQPage* page) {
  int changed = 0;
  for (XQGalley* g : PageGalleys(page)) {
    if (!xqTLGalleyIsChainEnd(g)) continue;
    XQTextLine* last = xqTLGalleyLastTextLine(g);
    XQTextLine* q = last ? xqTLParaFirstLine(last) : nullptr;
    if (!q || q == last || q->next != last || !SameGalley(q, last) || !SameGalley(q, g->firstLine)) continue;
    XQTextLine* before = xqTLPrevParaFirstLine(q);
    if (!before || !SameGalley(before, q)) continue;
    int moved = 0;
    if (!xqTLIsRightAligned(q, &moved, xqTLQuarterSize(q)) || !xqTLIsJustified(before, xqTLQuarterSize(before))) continue;
    xqTLSetTextAlign(q, 'F');
    if (const int status = xqTLComputeIndents(q)) return status;
    ++changed;
  }
  return changed;
}

int xqTLNormalisePara(XQTextLine* line) {
  if (!line) return 0;
  XQTextLine* first = xqTLFirstOfChain(line);
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = first; l && int(lines.size()) < kMaxWalk; l = l->next) lines.push_back(l);
  if (lines.size() < 2) return 0;
  const double angle = -LineAngle(first);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const float a = Turn(lines[i]->quad[0], angle).y, b = Turn(lines[i + 1]->quad[0], angle).y;
    if (a - b > -2) return 0;  // a line below the one before: in reading order
  }
  SDF::Obj* dict = xqTLParaDict(lines.back());
  XQGalley* g = xqTLGalleyOfLine(first);
  XQTextLine* before = first->prev;
  XQTextLine* after = lines.back()->next;
  std::reverse(lines.begin(), lines.end());
  for (size_t i = 0; i < lines.size(); ++i) {
    XQTextLine* l = lines[i];
    l->prev = i ? lines[i - 1] : before;
    l->next = i + 1 < lines.size() ? lines[i + 1] : after;
    // Line ends read bottom-up end nothing in reading order: they become
    // the spaces between the lines' words.
    if (l->count > 0) {
      XQTextVisual* tail = l->chars[l->count - 1];
      const uint32_t code = xqTLCharCode(tail);
      if (xqTLIsControlChar(tail) && (code == kXQCharLineBreak || code == kXQCharParaEnd) && tail->string &&
          tail->string->length > 0) {
        tail->string->chars[0].ch = tail->string->chars[0].code = kXQCharSyntheticSpace;
      }
    }
    l->moved = l->changed = 1;
    xqTLComputeBBox(l);
  }
  if (before) before->next = lines.front();
  if (after) after->prev = lines.back();
  if (g && g->firstLine == first) g->firstLine = lines.front();
  if (dict) {
    if (!xqTLEndsPara(lines.back()) && lines.back()->count > 0) {
      XQTextVisual* tail = lines.back()->chars[lines.back()->count - 1];
      if (xqTLIsControlChar(tail) && xqTLCharCode(tail) == kXQCharSyntheticSpace) {
        tail->string->chars[0].ch = tail->string->chars[0].code = kXQCharParaEnd;
      } else if (const int status = xqTLAppendControl(lines.back(), kXQCharParaEnd)) {
        return status;
      }
    }
    xqTLSetParaDict(lines.back(), dict);
  }
  xqPageNextSerial(first->page);
  return 1;
}

int xqTLChainNormaliseSpaceAfter(XQTextLine* line) {
  struct Record {
    SDF::Obj* dict;
    XQTextLine* holder;
    std::vector<std::pair<float, int>> counts;
  };
  std::vector<Record> records;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxWalk; l = l->next, ++walked) {
    XQTextLine* n = l->next;
    if (!xqTLEndsPara(l) || !SameGalley(l, n)) continue;
    SDF::Obj* dict = xqTLParaDict(l);
    if (!dict) continue;
    // The gap beyond the next line's leading is the space the paragraph
    // leaves after it.
    const float g = xqTLLineGap(l, n);
    if (!std::isfinite(g)) continue;
    const float e = std::max(0.0f, std::trunc(g * 100) / 100);
    auto rec = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.dict == dict; });
    if (rec == records.end()) {
      records.push_back({dict, l, {}});
      rec = records.end() - 1;
    }
    auto it = std::find_if(rec->counts.begin(), rec->counts.end(), [&](const auto& p) { return std::fabs(p.first - e) < 0.0005f; });
    if (it == rec->counts.end()) {
      rec->counts.emplace_back(e, 1);
    } else {
      ++it->second;
    }
  }
  for (const Record& r : records) {
    auto best = r.counts.begin();
    for (auto it = r.counts.begin(); it != r.counts.end(); ++it) {
      if (it->second > best->second) best = it;
    }
    if (best != r.counts.end()) xqTLParaSetNumber(r.holder, "SpaceAfter", best->first);
  }
  return 0;
}

int xqTLParaApplyIndents(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
  XQGalley* g = first ? xqTLGalleyOfLine(first) : nullptr;
  if (!g || !last) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(first->page, g->group.header.bbox);
  const float start = xqTLParaGetNumber(first, "StartIndent");
  const float end = xqTLParaGetNumber(first, "EndIndent");
  const float text = xqTLParaGetNumber(first, "TextIndent");
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  const float left = frame.left + start, right = frame.right - end;
  const float first_left = left + text;
  // Values a client got wrong (or a hostile one) would leave the text no
  // room: the reflow would break it a character a line without end.
  const float room = std::max(em, 1.0f);
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(first_left) || right - left < room ||
      right - first_left < room || first_left < frame.left - 0.01f) {
    YZV_REPORT(28, "Indents leave no room for text: %.2f %.2f %.2f", double(start), double(end), double(text));
    return 28;
  }
  int walked = 0;
  for (XQTextLine* l = first; l && walked < 100000; l = l->next, ++walked) {
    l->startX = l == first ? first_left : left;
    l->endX = right;
    if (l == last) break;
  }
  return 0;
}

int xqTLParaApplySpaceAfter(XQTextLine* line, float delta) {
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!last || !std::isfinite(delta) || std::fabs(delta) < 0.001f) return 0;
  int walked = 0;
  for (XQTextLine* l = last->next; l && l->galley == last->galley && walked < 100000; l = l->next, ++walked) {
    const int status = xqTLShiftLine(l, 0, -delta);
    // Vertical text is set by its own rules and stays.
    if (status == 26) {
      yzvErrorClear();
      return 0;
    }
    if (status) return status;
  }
  return 0;
}

namespace {

// The lines from `from` to the galley's end move down by `down` points,
// up to a line of vertical text.
int ShiftRest(XQTextLine* from, float down) {
  if (!from || !std::isfinite(down) || std::fabs(down) < 0.001f) return 0;
  int walked = 0;
  for (XQTextLine* l = from; l && l->galley == from->galley && walked < kMaxWalk; l = l->next, ++walked) {
    const int status = xqTLShiftLine(l, 0, -down);
    // Vertical text further on is set by its own rules and stays.
    if (status == 26) {
      yzvErrorClear();
      return 0;
    }
    if (status) return status;
    l->moved = 1;
  }
  return 0;
}

bool ParaIsVertical(XQTextLine* first, XQTextLine* last) {
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0 && xqTLLineIsVertical(l)) return true;
    if (l == last) break;
  }
  return false;
}

}  // namespace

int xqTLParaApplySpaceBefore(XQTextLine* line, float delta) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
  if (!first || !last || !std::isfinite(delta) || std::fabs(delta) < 0.001f) return 0;
  // Checked first, so that a refusal leaves every line where it stood.
  if (ParaIsVertical(first, last)) {
    YZV_REPORT(26, "Vertical text is not moved");
    return 26;
  }
  return ShiftRest(first, delta);
}

int xqTLParaApplyLeading(XQTextLine* line, float height_was) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
  XQGalley* g = first ? xqTLGalleyOfLine(first) : nullptr;
  if (!first || !last || !g) return 0;
  if (ParaIsVertical(first, last)) {
    YZV_REPORT(26, "Vertical text is not moved");
    return 26;
  }
  if (g->vAlign == 'F') {
    YZV_REPORT(26, "The text box fits its text with a leading of its own");
    return 26;
  }
  std::vector<XQTextLine*> lines;
  int walked = 0;
  for (XQTextLine* l = first; l && SameGalley(l, first) && walked < kMaxWalk; l = l->next, ++walked) {
    lines.push_back(l);
    if (l == last) break;
  }
  // The first line below a line of its galley keeps the gap it stood at
  // beyond its old height; the galley's first line keeps its place.
  XQTextLine* above = first->prev;
  for (int n = 0; above && above->count == 0 && SameGalley(above, first) && n < kMaxWalk; ++n) above = above->prev;
  float baseline = first->baseline;
  const float height_now = xqTLLineHeight(first);
  if (SameGalley(above, first) && height_was > 0 && height_now > 0 && std::isfinite(height_now)) {
    baseline -= height_now - height_was;
  }
  std::vector<float> placed;
  placed.reserve(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    XQTextLine* l = lines[k];
    if (k > 0) {
      // An empty line, or one whose height cannot be told, keeps the
      // distance it stood at.
      const float h = l->count > 0 ? xqTLLineHeight(l) : 0;
      const float stood = lines[k - 1]->baseline - l->baseline;
      baseline -= h > 0 && std::isfinite(h) ? h : stood;
    }
    placed.push_back(baseline);
  }
  const float end_move = placed.back() - lines.back()->baseline;
  for (size_t k = 0; k < lines.size(); ++k) {
    const float dy = placed[k] - lines[k]->baseline;
    if (std::fabs(dy) < 1e-4f) continue;
    if (const int status = xqTLShiftLine(lines[k], 0, dy)) return status;
    lines[k]->moved = 1;
  }
  return ShiftRest(lines.back()->next && SameGalley(lines.back()->next, first) ? lines.back()->next : nullptr,
                   -end_move);
}

}  // namespace kyv::Qestra
