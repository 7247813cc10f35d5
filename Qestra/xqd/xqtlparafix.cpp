#include "Qestra/xqd/xqtlparafix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtlwidgets.h"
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

// The line after l when it stands in l's galley, else null.
XQTextLine* NextInGalley(const XQTextLine* l) { return l && SameGalley(l->next, l) ? l->next : nullptr; }

// Calls fn with the lines of each paragraph from `line`'s to the end of
// its galley (kMaxWalk lines at most), till fn reports a code. 0 or that
// code.
template <typename Fn>
int EachParaInGalley(XQTextLine* line, Fn fn) {
  int walked = 0;
  for (XQTextLine* q = line; q && walked < kMaxWalk;) {
    const std::vector<XQTextLine*> para = xqTLParaLinesFrom(q);
    walked += int(para.size());
    if (const int status = fn(para)) return status;
    q = NextInGalley(para.back());
  }
  return 0;
}

// A line holds a right-to-left letter: its label, if any, stands at its
// right, where no test below looks.
bool HasRightToLeft(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    if (!xqTLIsControlChar(l->chars[i]) && xqIsStrongRightToLeft(xqTLCharCode(l->chars[i]))) return true;
  }
  return false;
}

// Ends the paragraph at line l, which an item's first line follows: a
// forced break or wrap space ending l becomes the paragraph's end, as the
// line ended there; the part ended takes a copy of the paragraph's
// attributes (its leading, its style) with no space after, which the
// lines between items never had.
int EndItemAt(XQTextLine* l) {
  if (xqTLEndsPara(l)) return 0;
  SDF::Obj* dict = xqTLParaDict(l);
  XQTextVisual* turned = nullptr;
  if (const int status = xqTLEndLineWith(l, kXQCharParaEnd, {kXQCharLineBreak, kXQCharSyntheticSpace}, &turned)) {
    return status;
  }
  // A break or space has no paragraph settings to keep.
  if (turned) turned->header.dict = nullptr;
  SDF::Obj* copy = xqTLCopyParaDict(dict);
  if (!xqTLSetParaDict(l, copy)) return yzvErrorGet() ? yzvErrorGet() : 4;
  if (copy) xqTLParaSetNumber(l, "SpaceAfter", 0);
  return 0;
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

int xqTLJustifyFullTwoLineParas(XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g || !g->firstLine) return 0;
  // Each paragraph of the galley in turn, by its first and last lines, for
  // one walk of its lines.
  auto each_para = [&](auto fn) {
    XQTextLine* start = g->firstLine;
    int in_para = 0, walked = 0;
    for (XQTextLine* l = g->firstLine; l && SameGalley(l, g->firstLine) && walked < kMaxWalk; l = l->next, ++walked) {
      ++in_para;
      if (!xqTLEndsPara(l) && l->next && SameGalley(l, l->next)) continue;
      fn(start, l, in_para);
      start = l->next;
      in_para = 0;
    }
  };
  // The paragraphs of two lines set from the left whose last line ends
  // short of the first: asked first, by their lines alone, as most galleys
  // have none that could be justified text.
  // So are longer paragraphs set from the left whose lines but the last
  // end together: their spaces spread too little to tell them from text
  // set at the font's own spaces, their neighbours' edge tells them.
  thread_local std::vector<std::pair<XQTextLine*, XQTextLine*>> twos;
  twos.clear();
  each_para([&](XQTextLine* first, XQTextLine* last, int lines) {
    if (lines < 2 || !first->count || !last->count || xqTLEndsBreak(first)) return;
    if (!(last->bbox.right < first->bbox.right - xqTLQuarterSize(first))) return;
    for (XQTextLine* k = first->next; k != last; k = k->next) {
      if (!k->count || xqTLEndsBreak(k)) return;
    }
    int spaces = 0;
    for (int i = 1; i + 1 < first->count && spaces < 2; ++i) spaces += xqTLIsSpaceChar(first->chars[i]) ? 1 : 0;
    if (spaces >= 2 && xqTLParaGetAlign(first) == 'L' && xqTLParaGetNumber(first, "DropCapRatio") <= 1) {
      twos.emplace_back(first, last);
    }
  });
  if (twos.empty()) return 0;
  // The ends of the full lines (all but the last) of the galley's justified
  // paragraphs.
  thread_local std::vector<float> ends;
  ends.clear();
  each_para([&](XQTextLine* first, XQTextLine* last, int lines) {
    if (lines < 2 || !xqAlignIsJustified(xqTLParaGetAlign(first))) return;
    for (XQTextLine* k = first; k != last; k = k->next) {
      if (k->count) ends.push_back(k->bbox.right);
    }
  });
  if (ends.size() < 2) return 0;
  // Justified lines end within this of each other (the glyphs' own side
  // bearings and rounding); text set from the left ends anywhere short of
  // its measure by up to a word.
  constexpr float kSameEdge = 0.5f;
  int changed = 0;
  for (const auto& [q, last] : twos) {
    bool all_at_edge = true;
    for (XQTextLine* k = q; k != last && all_at_edge; k = k->next) {
      const auto at_edge =
          std::count_if(ends.begin(), ends.end(), [&](float r) { return std::fabs(r - k->bbox.right) <= kSameEdge; });
      all_at_edge = at_edge >= 2;
    }
    if (all_at_edge && xqTLSetTextAlign(q, 'F') == 0) ++changed;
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
    if (XQTextVisual* tail = xqTLClosingControl(l, {kXQCharLineBreak, kXQCharParaEnd})) {
      xqTLSetControlCode(tail, kXQCharSyntheticSpace);
    }
    l->moved = l->changed = 1;
    xqTLComputeBBox(l);
  }
  if (before) before->next = lines.front();
  if (after) after->prev = lines.back();
  if (g && g->firstLine == first) g->firstLine = lines.front();
  if (dict) {
    if (!xqTLEndsPara(lines.back()) && lines.back()->count > 0) {
      if (const int status = xqTLEndLineWith(lines.back(), kXQCharParaEnd, {kXQCharSyntheticSpace})) return status;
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

namespace {

// The paragraph's text is not shown upright (upright on a page turned by
// its /Rotate, say, or drawn turned): its lines' limits stand in display
// space, and the reflow, which sets its lines turned upright, does not keep
// them (a quarter turned, its lines stayed where they were; upside down,
// the start went to the right and a heading broke between its letters).
bool ShownTurned(XQTextLine* first, XQTextLine* last) {
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    XQShownAxes axes{};
    if (xqTLShownGlyphAxes(l, &axes)) return !(axes.ax > 0 && std::fabs(axes.bx) <= 0.01f * axes.ax);
    if (l == last) break;
  }
  return false;
}

}  // namespace

namespace {

// The right edge a justified paragraph of two lines or more was set to:
// where its widest line but the last ends as placed; 0 for any other.
float JustifiedMeasure(XQTextLine* first, XQTextLine* last) {
  if (first == last || !xqAlignIsJustified(xqTLParaGetAlign(first))) return 0;
  float measure = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && l != last && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) measure = std::max(measure, l->endX > 0 ? l->endX : l->bbox.right);
  }
  return measure;
}

}  // namespace

int xqTLParaApplyIndents(XQTextLine* line, float endWas) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
  XQGalley* g = first ? xqTLGalleyOfLine(first) : nullptr;
  if (!g || !last) return 0;
  if (ShownTurned(first, last)) {
    YZV_REPORT(26, "Text shown turned is not indented");
    return 26;
  }
  const XQDisplayRect frame = xqPageRectToDisplay(first->page, g->group.header.bbox);
  const float start = xqTLParaGetNumber(first, "StartIndent");
  const float end = xqTLParaGetNumber(first, "EndIndent");
  const float text = xqTLParaGetNumber(first, "TextIndent");
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  // Justified lines keep to the measure they were set to, when it ends
  // inside the frame: set to the frame's edge, they ended past the lines
  // of the paragraphs beside them.
  float edge = frame.right;
  const float measure = JustifiedMeasure(first, last) + (std::isnan(endWas) ? end : endWas);
  if (measure > frame.left + em && measure < frame.right) edge = measure;
  const float left = frame.left + start, right = edge - end;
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
    l->limitsMoved = 1;
    if (l == last) break;
  }
  return 0;
}

int xqTLParaLeaveAlign(XQTextLine* line, char was) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  if (!first) return 0;
  XQTextLine* last = xqTLParaLastLine(first);
  XQGalley* g = xqTLGalleyOfLine(first);
  // A line alone made flush right or centred from another alignment: the
  // reflow keeps such a line's end or middle where it was placed, which
  // under the old alignment was not the new one's.
  const char now = g && last ? xqTLParaGetAlign(first) : 0;
  const bool alone_into = first == last && (now == 'R' || now == 'C');
  if (was != 'R' && was != 'C' && was != 'f' && !alone_into) return 0;
  if (!g || !last || now == was || ShownTurned(first, last)) return 0;
  const int status = xqTLParaApplyIndents(first);
  if (status != 28) return status;
  // Indents that leave no room were refused when set: the lines take the
  // box's own limits. Failing here left the new alignment in the paragraph
  // with its lines not laid out, and the command said it failed.
  yzvErrorClear();
  const XQDisplayRect frame = xqPageRectToDisplay(first->page, g->group.header.bbox);
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    l->startX = frame.left;
    l->endX = frame.right;
    l->limitsMoved = 1;
    if (l == last) break;
  }
  return 0;
}

bool xqTLIsLabelBlank(const XQTextVisual* c) {
  if (xqTLIsControlChar(c)) return xqTLCharCode(c) != kXQCharLineBreak;
  const uint32_t code = xqTLCharCode(c);
  return code == 32 || code == 0xA0 || code == kXQCharSyntheticSpace;
}

bool xqTLIsRawGlyph(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  if (code == 32 || code == kXQCharSyntheticSpace) return false;
  if (c->font && xqFontIsSymbolic(c->font)) return true;
  if ((code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000) return true;
  ichar* u = xqTextUnicodeWide(&c->header);
  const bool blank = !u || !u[0] || (u[0] == u' ' && !u[1]);
  std::free(u);
  return blank;
}

bool xqTLIsRawBullet(const XQTextVisual* c) {
  if (!xqTLIsRawGlyph(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  return !(code < 0x80 && (std::strchr("+-=<>()[]{}/|*^~.,:;!?'\"#%&", int(code)) || (code >= '0' && code <= '9'))) &&
         code != 0xD7 && code != 0xF7 && !(code >= 0x2190 && code <= 0x22FF);
}

XQTLLabelKind xqTLLineListLabel(const XQTextLine* l, int* at) {
  if (at) *at = -1;
  if (!l) return kXQLabelNone;
  int k = 0;
  while (k < l->count && xqTLIsLabelBlank(l->chars[k])) ++k;
  if (k >= l->count) return kXQLabelNone;
  if (at) *at = k;
  const XQTextVisual* first = l->chars[k];
  const auto shown = [](const XQTextVisual* c) { return xqTLIsControlChar(c) ? 0u : xqTLCharCode(c); };
  const uint32_t code = shown(first);
  const auto blankAt = [&](int i) { return i < l->count && xqTLIsLabelBlank(l->chars[i]); };
  // Asked of every line of a galley: a line led by a letter or digit of a
  // font of text is read no further for a raw bullet, whose test reads the
  // character's text anew.
  const bool gap = blankAt(k + 1) || (k + 1 < l->count && l->chars[k + 1]->font != first->font);
  const bool plain = code < 0x80 && yzvIsAlnum(int32_t(code));
  if ((gap && (!plain || (first->font && xqFontIsSymbolic(first->font))) && xqTLIsRawBullet(first)) ||
      code == 0x2022 || code == 0xB7 ||
      (!plain && code < 0x10000 && yzvIsBullet(int32_t(code)) && (code != '-' || blankAt(k + 1))) ||
      // An en or em dash before a blank marks an item as a hyphen does (a
      // word processor's dashed sub-list). A wrapped line of prose that
      // opens with one parts from the line before only as a hyphen's
      // does: beside a partner at its place, or after a forced break.
      ((code == 0x2013 || code == 0x2014) && blankAt(k + 1))) {
    const bool dash = code == '-' || code == 0xAD || code == 0x2010 || code == 0x2011 || code == 0xFE63 ||
                      code == 0xFF0D || code == 0x2013 || code == 0x2014;
    return dash && !xqTLIsRawGlyph(first) ? kXQLabelDash : kXQLabelBullet;
  }
  // A word processor's second-level bullet: a lone "o" in a font of its
  // own, the item's text in another font a tab's width past it. A word
  // "o" of prose runs on in its line's font a space after.
  if (code == 'o' && blankAt(k + 1)) {
    int b = k + 1;
    while (blankAt(b)) ++b;
    if (b < l->count && !xqTLIsControlChar(l->chars[b]) && l->chars[b]->font != first->font) {
      const XQPoint end = xqTLCharEnd(first), body = xqTLCharStart(l->chars[b]);
      if (std::hypot(body.x - end.x, body.y - end.y) >= 0.5f * first->fontSize) return kXQLabelBullet;
    }
  }
  const auto codeAt = [&](int i) { return i < l->count ? shown(l->chars[i]) : 0u; };
  const auto digit = [](uint32_t u) { return u >= '0' && u <= '9'; };
  const auto closes = [](uint32_t u) { return u == '.' || u == ')'; };
  int i = k;
  if (digit(codeAt(i))) {
    for (;;) {
      int d = 0;
      while (digit(codeAt(i))) ++i, ++d;
      // A year or an amount is no item's number.
      if (d == 0 || d > 2 || !closes(codeAt(i))) return kXQLabelNone;
      const uint32_t close = codeAt(i++);
      if (close != '.' || !digit(codeAt(i))) break;
    }
    return blankAt(i) ? kXQLabelNumber : kXQLabelNone;
  }
  int n = 0;
  while (n < 5 && codeAt(i + n) < 0x80 && codeAt(i + n) && std::strchr("ivxlcIVXLC", int(codeAt(i + n)))) ++n;
  if (n > 0 && closes(codeAt(i + n))) return blankAt(i + n + 1) ? kXQLabelRoman : kXQLabelNone;
  const uint32_t u = codeAt(i);
  return u < 0x10000 && yzvIsAlpha(int32_t(u)) && closes(codeAt(i + 1)) && blankAt(i + 2) ? kXQLabelLetter
                                                                                            : kXQLabelNone;
}

int xqTLLineLabelBody(const XQTextLine* l) {
  int at = -1;
  const XQTLLabelKind kind = xqTLLineListLabel(l, &at);
  if (kind == kXQLabelNone) return -1;
  // The label: a bullet is one glyph (a raw one up to three of its font),
  // a number or letter runs to its closing mark.
  int k = at + 1;
  if (kind == kXQLabelBullet || kind == kXQLabelDash) {
    const XQTextVisual* label = l->chars[at];
    for (int n = 1; k < l->count && n < 3 && xqTLIsRawGlyph(l->chars[k]) && l->chars[k]->font == label->font; ++n) ++k;
  } else {
    while (k < l->count && !xqTLIsLabelBlank(l->chars[k])) ++k;
  }
  while (k < l->count && xqTLIsLabelBlank(l->chars[k])) ++k;
  return k < l->count && xqTLIsPrintingChar(l->chars[k]) ? k : -1;
}

int xqTLSplitAtListItems(XQTextLine* line) {
  struct Label {
    XQTLLabelKind kind;
    float x;
    size_t index;
  };
  std::vector<Label> labels;
  return EachParaInGalley(line, [&](const std::vector<XQTextLine*>& para) {
    labels.clear();
    if (para.size() >= 2 && xqTLParaGetNumber(para.front(), "DropCapRatio") <= 1) {
      for (size_t i = 0; i < para.size(); ++i) {
        int at = -1;
        const XQTLLabelKind kind = xqTLLineListLabel(para[i], &at);
        if (kind == kXQLabelNone || HasRightToLeft(para[i])) continue;
        labels.push_back({kind, xqPageToDisplay(para[i]->page, xqTLCharStart(para[i]->chars[at])).x, i});
      }
    }
    // Labels of one kind at one place: the items of one list. Sorted by
    // kind and place, each label's partners stand next to it.
    std::vector<bool> partnered(labels.size(), false);
    if (labels.size() >= 2) {
      std::vector<size_t> order(labels.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return labels[a].kind != labels[b].kind ? labels[a].kind < labels[b].kind : labels[a].x < labels[b].x;
      });
      for (size_t k = 0; k + 1 < order.size(); ++k) {
        const Label& a = labels[order[k]];
        const Label& b = labels[order[k + 1]];
        if (a.kind == b.kind && std::fabs(a.x - b.x) <= 1) partnered[order[k]] = partnered[order[k + 1]] = true;
      }
    }
    for (size_t k = 0; k < labels.size(); ++k) {
      const size_t i = labels[k].index;
      if (i == 0) continue;
      XQTextLine* before = para[i - 1];
      if (!(partnered[k] || labels[k].kind == kXQLabelBullet || xqTLEndsBreak(before))) continue;
      if (const int status = EndItemAt(before)) return status;
    }
    return 0;
  });
}

namespace {

// The index of the line's first printing character; its count without one.
int FirstPrinting(const XQTextLine* l) {
  int a = 0;
  while (a < l->count && !xqTLIsPrintingChar(l->chars[a])) ++a;
  return a;
}

// The line's printed extent along display x: from its first printing
// character's start to its last one's end; false without one.
bool PrintedExtent(const XQTextLine* l, float* left, float* right) {
  const int a = FirstPrinting(l);
  if (a >= l->count) return false;
  int b = l->count - 1;
  while (b > a && !xqTLIsPrintingChar(l->chars[b])) --b;
  *left = xqPageToDisplay(l->page, xqTLCharStart(l->chars[a])).x;
  *right = xqPageToDisplay(l->page, xqTLCharEnd(l->chars[b])).x;
  return *right > *left;
}

// Chinese or Japanese text may end a line between the two characters,
// with no blank there (yzvUnspacedLineBreak).
bool BreaksUnspaced(const XQTextVisual* a, const XQTextVisual* b) {
  if (xqTLIsControlChar(a) || xqTLIsControlChar(b)) return false;
  const uint32_t x = xqTLCharCode(a), y = xqTLCharCode(b);
  return (x >= 0x2E80 || y >= 0x2E80) && yzvUnspacedLineBreak(int32_t(x), int32_t(y));
}

// The width of the line's first word (its printing characters up to the
// first blank, or in Chinese or Japanese text up to the first place a line
// may end, which is mostly its first character) and of the blank before it
// as a space of its size.
bool FirstWordWidth(const XQTextLine* l, float* word, float* space) {
  const int a = FirstPrinting(l);
  if (a >= l->count) return false;
  int b = a;
  while (b + 1 < l->count && xqTLIsPrintingChar(l->chars[b + 1]) && !BreaksUnspaced(l->chars[b], l->chars[b + 1])) ++b;
  *word = xqPageToDisplay(l->page, xqTLCharEnd(l->chars[b])).x - xqPageToDisplay(l->page, xqTLCharStart(l->chars[a])).x;
  const float size = l->chars[a]->size > 0 ? l->chars[a]->size : std::fabs(l->chars[a]->fontSize);
  *space = 0.25f * size;
  return *word > 0;
}

// The last printing character ends a word cut at the line's end.
bool EndsHyphen(const XQTextLine* l) {
  int b = l->count - 1;
  while (b >= 0 && !xqTLIsPrintingChar(l->chars[b])) --b;
  if (b < 0 || xqTLIsControlChar(l->chars[b])) return false;
  const uint32_t code = xqTLCharCode(l->chars[b]);
  return code == '-' || code == 0xAD || code == 0x2010 || code == 0x2011;
}

// The line's last printing character ends a sentence (a full stop, a
// question or exclamation mark, before closing quotes or brackets).
bool EndsSentence(const XQTextLine* l) {
  int b = l->count - 1;
  for (; b >= 0; --b) {
    if (!xqTLIsPrintingChar(l->chars[b]) || xqTLIsControlChar(l->chars[b])) continue;
    const uint32_t code = xqTLCharCode(l->chars[b]);
    const bool closing = code == ')' || code == ']' || code == '"' || code == '\'' || code == 0x2019 ||
                         code == 0x201D || code == 0xBB || code == 0x300D || code == 0x300F;
    if (!closing) break;
  }
  if (b < 0) return false;
  const uint32_t code = xqTLCharCode(l->chars[b]);
  return code == '.' || code == '!' || code == '?' || code == 0x2026 || code == 0x3002 || code == 0xFF01 ||
         code == 0xFF0E || code == 0xFF1F;
}

// Both lines open in one font at one size: a heading's lines and the text
// under it do not.
bool OpenAlike(const XQTextLine* a, const XQTextLine* b) {
  const int i = FirstPrinting(a), k = FirstPrinting(b);
  if (i >= a->count || k >= b->count) return false;
  const XQTextVisual* x = a->chars[i];
  const XQTextVisual* y = b->chars[k];
  return x->font == y->font && std::fabs(x->size - y->size) <= 0.01f * std::max(x->size, y->size);
}

// The measure the paragraph's lines were set to: the room its box gives
// them from their start where even its widest line is a quarter short of
// that (a block of short lines: an address, a signature, a list under a
// wide paragraph); else its widest line. A box reaches on past its text
// to its column's edge, which a paragraph filling it says nothing of:
// there a line before a long word was wrapped.
float MeasureOf(const std::vector<XQTextLine*>& para, float start, float widest) {
  XQGalley* g = xqTLGalleyOfLine(para.front());
  if (!g) return widest;
  const XQDisplayRect frame = xqPageRectToDisplay(para.front()->page, g->group.header.bbox);
  const float room = frame.right - start;
  return std::isfinite(room) && 4 * widest <= 3 * room ? room : widest;
}

// The line's first printing character is no lower-case letter: it opens a
// new item (a name, a label, a number), where a wrapped line of prose goes
// on with its sentence's next word.
bool OpensItem(const XQTextLine* l) {
  const int a = FirstPrinting(l);
  return a < l->count && !xqTLIsControlChar(l->chars[a]) && !yzvIsLowerLetter(int32_t(xqTLCharCode(l->chars[a])));
}

// The last printing character of the line.
uint32_t LastPrintingCode(const XQTextLine* l) {
  int b = l->count - 1;
  while (b >= 0 && (!xqTLIsPrintingChar(l->chars[b]) || xqTLIsControlChar(l->chars[b]))) --b;
  return b < 0 ? 0 : xqTLCharCode(l->chars[b]);
}

// The words of the line (runs of printing characters between blanks),
// counted up to `most`.
int WordCount(const XQTextLine* l, int most) {
  int words = 0;
  bool in_word = false;
  for (int i = 0; i < l->count && words < most; ++i) {
    const bool printing = xqTLIsPrintingChar(l->chars[i]) && !xqTLIsControlChar(l->chars[i]) &&
                          !yzvIsSpaceChar(int32_t(xqTLCharCode(l->chars[i])));
    if (printing && !in_word) ++words;
    in_word = printing;
  }
  return words;
}

// The line's box as the page shows it, top above bottom. A line's box is
// kept as shown already: mapped again, on a page turned by its /Rotate it
// stood turned away from the widgets beside it.
XQDisplayRect ShownBox(XQTextLine* l) {
  const XQRect& b = *xqTLGetBBoxRef(l);
  return XQDisplayRect{std::max(b.top, b.bottom), std::min(b.left, b.right), std::min(b.top, b.bottom),
                       std::max(b.left, b.right)};
}

// Two boxes stand in one row, near each other: about one middle, as tall
// within twice, side by side with a gap of at most twice the taller.
bool BesideInRow(const XQDisplayRect& m, const XQDisplayRect& b) {
  const float tall = m.top - m.bottom, other = b.top - b.bottom;
  if (!(tall > 0.5f) || !(other > 0.5f) || std::max(tall, other) > 2 * std::min(tall, other)) return false;
  const float middles = std::fabs((m.top + m.bottom) - (b.top + b.bottom)) / 2;
  if (!(middles < 0.3f * std::min(tall, other))) return false;
  const float gap = b.left >= m.right ? b.left - m.right : m.left >= b.right ? m.left - b.right : -1;
  return gap >= 0 && gap <= 2 * std::max(tall, other);
}

// The page's shown form field widgets, read once for all the paragraphs
// of one call and only where a paragraph asks.
struct WidgetsOnce {
  bool read = false;
  std::vector<XQDisplayRect> boxes;
  const std::vector<XQDisplayRect>& Of(XQPage* page) {
    if (!read) {
      read = true;
      for (const XQShownWidget& w : xqPageShownWidgets(page)) {
        const XQDisplayRect b = xqPageRectToDisplay(page, w.rect);
        boxes.push_back(XQDisplayRect{std::max(b.top, b.bottom), std::min(b.left, b.right), std::min(b.top, b.bottom),
                                      std::max(b.left, b.right)});
      }
    }
    return boxes;
  }
};

// A stack of short left-aligned lines each its own item, though no line
// had room for the next one's first word: every line a label ending in a
// colon, or every line in a row with a form field of its own (a choice
// beside its button). Their box is fitted to its widest line, so no
// measure tells them from a narrow column of prose; a grown label wrapped
// onto the next one read as wrapped, and moved off its value or button.
bool IsStackOfItems(const std::vector<XQTextLine*>& para, WidgetsOnce* widgets) {
  constexpr int kItemWords = 6;
  if (para.size() < 2 || para.size() > 64) return false;
  // Told first from the lines' ends and the page's fields, which most
  // paragraphs fail at once.
  bool colons = true;
  for (size_t i = 0; i < para.size() && colons; ++i) {
    const uint32_t last = LastPrintingCode(para[i]);
    colons = (last == ':' || last == 0xFF1A) && (i == 0 || OpensItem(para[i]));
  }
  const std::vector<XQDisplayRect>* fields = nullptr;
  if (!colons) {
    fields = &widgets->Of(para.front()->page);
    if (fields->size() < para.size()) return false;
  }
  float start = 0;
  for (size_t i = 0; i < para.size(); ++i) {
    const XQTextLine* l = para[i];
    float left = 0, right = 0;
    if (!PrintedExtent(l, &left, &right) || EndsHyphen(l) || WordCount(l, kItemWords + 1) > kItemWords ||
        HasRightToLeft(l)) {
      return false;
    }
    if (i == 0) start = left;
    if (std::fabs(left - start) > 1) return false;
  }
  if (colons) return true;
  // Each line beside a field of its own, none shared.
  std::vector<bool> taken(fields->size(), false);
  for (XQTextLine* l : para) {
    const XQDisplayRect box = ShownBox(l);
    size_t found = fields->size();
    for (size_t k = 0; k < fields->size() && found == fields->size(); ++k) {
      if (!taken[k] && BesideInRow(box, (*fields)[k])) found = k;
    }
    if (found == fields->size()) return false;
    taken[found] = true;
  }
  return true;
}

// Short lines of about one length can still each be an item of their own
// (skills, languages, one to a line): every one of a few words, ended
// where the next one's first word would have fitted within the room its
// box gives, and every next line opens an item. A breaker would have taken
// that word up; read as wrapped, the items came back as running text.
// Lines of prose that open with a number or a capital hold more words.
// The lines' indexes to end, or none.
std::vector<size_t> OneItemALine(const std::vector<XQTextLine*>& para) {
  std::vector<size_t> out;
  if (para.size() < 3) return out;
  for (const XQTextLine* l : para) {
    if (WordCount(l, 5) > 4) return out;
  }
  std::vector<float> width(para.size(), -1);
  float widest = 0, start = 0;
  for (size_t i = 0; i < para.size(); ++i) {
    float left = 0, right = 0;
    if (!PrintedExtent(para[i], &left, &right)) return out;
    if (i == 0) start = left;
    if (std::fabs(left - start) > 1 || HasRightToLeft(para[i])) return out;
    width[i] = right - left;
    widest = std::max(widest, width[i]);
  }
  const float measure = MeasureOf(para, start, widest);
  if (measure <= widest) return out;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    float word = 0, space = 0;
    if (xqTLEndsBreak(para[i])) continue;
    if (EndsHyphen(para[i]) || !OpensItem(para[i + 1]) || !FirstWordWidth(para[i + 1], &word, &space)) return {};
    if (width[i] + 2 * space + word >= measure) return {};
    out.push_back(i);
  }
  return out;
}

// The lines of a left-aligned paragraph (by index) that ended with room to
// spare for the next line's first word and a space more within its box, a
// quarter or more short of the paragraph's widest line: no measure broke
// them (an item of a list, a line of an address). A line that wrapped at
// the measure, one that cut a word, and lines not all starting at one place
// (text set round a picture, a hanging label) are left as read.
std::vector<size_t> AuthoredLeftEnds(const std::vector<XQTextLine*>& para) {
  std::vector<size_t> out;
  if (para.size() < 2) return out;
  // Most paragraphs have no line that short: told from the lines' boxes
  // (with room for blanks they end with), their lines stay as read.
  float box_widest = 0;
  for (const XQTextLine* l : para) {
    if (l->count > 0) box_widest = std::max(box_widest, l->bbox.right - l->bbox.left);
  }
  bool any_short = false;
  for (size_t i = 0; i + 1 < para.size() && !any_short; ++i) {
    const XQTextLine* l = para[i];
    const float size = l->fontSize > 0 ? l->fontSize : 12;
    any_short = l->count > 0 && 4 * (l->bbox.right - l->bbox.left) <= 3 * box_widest + 8 * size;
  }
  if (!any_short) return OneItemALine(para);
  std::vector<float> width(para.size(), -1);
  float widest = 0, start = 0;
  bool started = false;
  for (size_t i = 0; i < para.size(); ++i) {
    float left = 0, right = 0;
    if (!PrintedExtent(para[i], &left, &right)) continue;
    if (!started) {
      start = left;
      started = true;
    } else if (std::fabs(left - start) > 1) {
      return out;
    }
    width[i] = right - left;
    widest = std::max(widest, width[i]);
  }
  // A short line, or a line its author broke beside a line that could
  // have wrapped.
  any_short = false;
  bool any_open = false;
  for (size_t i = 0; i + 1 < para.size() && !(any_short && any_open); ++i) {
    const bool broken = xqTLEndsBreak(para[i]);
    any_short = any_short || (width[i] > 0 && 4 * width[i] <= 3 * widest);
    any_open = any_open || (width[i] > 0 && !broken);
  }
  if (!any_short && any_open) return OneItemALine(para);
  if (!any_short || !any_open) return out;
  for (const XQTextLine* l : para) {
    if (HasRightToLeft(l)) return out;
  }
  // A short line could have taken its next word within the box, though not
  // within the widest line: the widest of an address block is no measure.
  const float measure = MeasureOf(para, start, widest);
  // Where each line would have ended had it taken the next line's first
  // word; 0 where that cannot be told or the line ends with a break.
  std::vector<float> reach(para.size(), 0);
  std::vector<bool> ends_broken(para.size(), false);
  size_t ends = 0, broken = 0;
  float em = 0;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    float word = 0, space = 0;
    if (width[i] <= 0) continue;
    ++ends;
    if (xqTLEndsBreak(para[i])) {
      ++broken;
      ends_broken[i] = true;
      continue;
    }
    if (EndsHyphen(para[i]) || !FirstWordWidth(para[i + 1], &word, &space)) continue;
    reach[i] = width[i] + 2 * space + word;
    em = std::max(em, 4 * space);
  }
  // Three lines in a row that a measure narrower than the widest could have
  // broken, every one of them: text set short beside something, or wrapped
  // at a narrower measure before the paragraph widened. Its lines wrapped,
  // where another line wrapped past where they would have ended: a block
  // whose only wider line is its last (a label over its value) set no
  // measure that line shows.
  const size_t last = para.size() - 1;
  // The widest of the lines before each one (and from each one on) that
  // could have wrapped, the last one not among them.
  std::vector<float> wrapped_before(para.size() + 1, 0), wrapped_from(para.size() + 1, 0);
  for (size_t k = 0; k < last; ++k) {
    wrapped_before[k + 1] = std::max(wrapped_before[k], reach[k] > 0 ? width[k] : 0.0f);
  }
  for (size_t k = last; k-- > 0;) wrapped_from[k] = std::max(wrapped_from[k + 1], reach[k] > 0 ? width[k] : 0.0f);
  auto in_short_run = [&](size_t i) {
    for (size_t a = i >= 2 ? i - 2 : 0; a <= i && a + 2 < para.size(); ++a) {
      float longest = 0, least = 1e30f;
      for (size_t k = a; k < a + 3; ++k) {
        if (reach[k] <= 0) {
          least = 0;
          break;
        }
        longest = std::max(longest, width[k]);
        least = std::min(least, reach[k]);
      }
      if (longest < least && std::max(wrapped_before[a], wrapped_from[a + 3]) >= least) return true;
    }
    return false;
  };
  // A line of prose ending inside its sentence on a word (or a comma) level
  // with the line before or after it (within a quarter em), the next line
  // opening with a letter, was filled to a measure of its own:
  // lines set beside a picture or a box, the last of them before the line
  // that runs on clear of it.
  auto level_with_neighbour = [&](size_t i) {
    float word = 0, space = 0;
    const int a = FirstPrinting(para[i + 1]);
    if (width[i] <= 0 || EndsSentence(para[i]) || WordCount(para[i], 4) < 4 || a >= para[i + 1]->count ||
        xqTLIsControlChar(para[i + 1]->chars[a]) || !yzvIsAlpha(int32_t(xqTLCharCode(para[i + 1]->chars[a]))) ||
        !FirstWordWidth(para[i], &word, &space)) {
      return false;
    }
    const uint32_t end = LastPrintingCode(para[i]);
    if (!yzvIsAlpha(int32_t(end)) && end != ',') return false;
    return (i > 0 && width[i - 1] > 0 && std::fabs(width[i] - width[i - 1]) <= space) ||
           (i + 1 < last && width[i + 1] > 0 && std::fabs(width[i] - width[i + 1]) <= space);
  };
  std::vector<bool> authored(para.size(), false);
  std::vector<size_t> open;  // the others that could have wrapped
  for (size_t i = 0; i < last; ++i) {
    if (reach[i] <= 0 || level_with_neighbour(i)) continue;
    // Short by a quarter of the widest at least: text set by a paragraph's
    // best breaks leaves a line a word short of its measure at times.
    if (reach[i] < measure && 4 * width[i] <= 3 * widest && !in_short_run(i)) {
      authored[i] = true;
    } else {
      open.push_back(i);
    }
  }
  // Lines that could each have taken the next one's first word, line after
  // line, each followed by a line that opens a new item (not in lower
  // case), most of the paragraph's ends: a list of names with their
  // addresses, each to its line. Best breaks leave a line of prose a word
  // short at times, not most of its lines.
  {
    std::vector<size_t> loose;
    for (const size_t i : open) {
      if (reach[i] < measure && !in_short_run(i) && OpensItem(para[i + 1])) loose.push_back(i);
    }
    const size_t already = size_t(std::count(authored.begin(), authored.end(), true)) + broken;
    if (loose.size() >= 3 && 4 * (loose.size() + already) >= 3 * ends) {
      for (const size_t i : loose) authored[i] = true;
      open.erase(std::remove_if(open.begin(), open.end(), [&](size_t i) { return authored[i]; }), open.end());
    }
  }
  // Three or more such ends or forced breaks, a third of the lines' ends
  // at least, make the paragraph a list: a line of it that ends more than
  // an em short of the widest was ended by its author too, though its next
  // word would not have fitted (set smaller to fit an edit, that word ran
  // up onto it).
  const size_t short_ends = size_t(std::count(authored.begin(), authored.end(), true));
  std::vector<bool> by_list(para.size(), false);
  if (short_ends > 0 && short_ends + broken >= 3 && 3 * (short_ends + broken) >= ends) {
    for (const size_t i : open) {
      if (width[i] < widest - em) by_list[i] = true;
    }
  }
  // A block whose ends are its author's, as many as those left, keeps a line
  // left whose next line is one its author ended within a sentence, and
  // whose lines after it are all narrower than it and open in its font and
  // size (a company's name over its street and town, an item's first words
  // over the next items): read as wrapped, the name ran on into the street.
  // A line before a sentence's end or the last line, or over lines as wide
  // or in another face (a heading wrapped over its last words before the
  // text under it), was wrapped.
  size_t kept = short_ends + broken, left = 0;
  for (const size_t i : open) (by_list[i] ? kept : left) += 1;
  if (left > 0 && kept >= left) {
    std::vector<float> widest_from(para.size() + 1, -1);
    std::vector<bool> alike_from(para.size() + 1, true);  // each line from there on opens as the one before
    for (size_t k = para.size(); k-- > 0;) {
      widest_from[k] = std::max(widest_from[k + 1], width[k]);
      alike_from[k] = k == 0 || (alike_from[k + 1] && OpenAlike(para[k - 1], para[k]));
    }
    for (const size_t i : open) {
      if (by_list[i] || i + 1 >= last || !(authored[i + 1] || ends_broken[i + 1]) || EndsSentence(para[i + 1])) {
        continue;
      }
      by_list[i] = widest_from[i + 1] < width[i] && alike_from[i + 1];
    }
  }
  for (size_t i = 0; i < last; ++i) {
    if (authored[i] || by_list[i]) out.push_back(i);
  }
  return out;
}

}  // namespace

bool xqTLFirstWordWidth(const XQTextLine* l, float* word, float* space) {
  return l && word && space && FirstWordWidth(l, word, space);
}

int xqTLKeepAuthorLineEnds(XQTextLine* line) {
  // A box an earlier session wrote with its break marks marks each line it
  // forced from the line before: a line without the mark was wrapped
  // there, whatever its length says. Judged again, a line the reflow had
  // wrapped short beside a forced one read as ended by its author, and a
  // phrase running across that line's end was no longer found. (A box whose
  // text carries no marks at all is judged as any other.)
  if (const XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr; g && g->fromDict && g->marksBreaks) return 0;
  WidgetsOnce widgets;
  return EachParaInGalley(line, [&widgets](const std::vector<XQTextLine*>& para) {
    const char align = para.size() >= 2 ? xqTLParaGetAlign(para.front()) : 0;
    if (align == 'C' || align == 'R') {
      std::vector<float> width(para.size(), -1);
      float widest = 0;
      bool mixed = false;
      for (size_t i = 0; i < para.size(); ++i) {
        float left = 0, right = 0;
        if (PrintedExtent(para[i], &left, &right)) width[i] = right - left;
        widest = std::max(widest, width[i]);
        mixed = mixed || HasRightToLeft(para[i]);
      }
      bool authored = false;
      for (size_t i = 0; i + 1 < para.size() && !mixed && !authored; ++i) {
        float word = 0, space = 0;
        if (width[i] <= 0 || xqTLEndsBreak(para[i]) || !FirstWordWidth(para[i + 1], &word, &space)) continue;
        authored = width[i] + space + word < widest - 0.5f;
      }
      for (size_t i = 0; authored && i + 1 < para.size(); ++i) {
        XQTextLine* l = para[i];
        if (l->count == 0 || xqTLEndsBreak(l)) continue;
        if (const int status = xqTLEndLineWith(l, kXQCharLineBreak, {kXQCharSyntheticSpace})) return status;
      }
    } else if (align == 'L' || xqAlignIsJustified(align)) {
      // Left-aligned lines are judged one by one: a list's one long item
      // says nothing of where its short ones ended.
      std::vector<size_t> ends;
      if (IsStackOfItems(para, &widgets)) {
        for (size_t i = 0; i + 1 < para.size(); ++i) {
          if (!xqTLEndsBreak(para[i])) ends.push_back(i);
        }
      } else if (align == 'L') {
        ends = AuthoredLeftEnds(para);
      } else {
        // Items of about one length read as justified lines.
        ends = OneItemALine(para);
      }
      for (const size_t i : ends) {
        if (const int status = xqTLEndLineWith(para[i], kXQCharLineBreak, {kXQCharSyntheticSpace})) return status;
      }
    }
    return 0;
  });
}

namespace {

// The lines from `from` to the galley's end move down by `down` points,
// up to a line of vertical text.
int ShiftRest(XQTextLine* from, float down) {
  if (!from || !std::isfinite(down) || std::fabs(down) < 0.001f) return 0;
  // Down the text as it is shown, which on a page turned by its /Rotate is
  // not down the display: moved so, text shown upside down went up into
  // the lines above, and text shown a quarter turned went along its lines.
  float dx = 0, dy = -down;
  XQShownAxes axes{};
  if (xqTLShownGlyphAxes(from, &axes)) {
    const float length = std::hypot(axes.ay, axes.by);
    if (length > 0 && std::isfinite(length)) {
      dx = -down * axes.ay / length;
      dy = -down * axes.by / length;
    }
  }
  int walked = 0;
  for (XQTextLine* l = from; l && l->galley == from->galley && walked < kMaxWalk; l = l->next, ++walked) {
    const int status = xqTLShiftLine(l, dx, dy);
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

int xqTLParaApplySpaceAfter(XQTextLine* line, float delta) {
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  return last ? ShiftRest(NextInGalley(last), delta) : 0;
}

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
  // Re-pitched within the galley of its first line, as the lines below move.
  const std::vector<XQTextLine*> lines = xqTLParaLinesFrom(first);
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
  return ShiftRest(NextInGalley(lines.back()), -end_move);
}

}  // namespace kyv::Qestra
