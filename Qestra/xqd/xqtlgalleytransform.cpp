#include "Qestra/xqd/xqtlgalleytransform.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 1000000;

bool InGalley(const XQTextLine* l, const XQGalley* g) { return l && g && l->galley == &g->group.header; }

XQPoint ThroughDisplay(XQPage* page, const XQMatrix& m, XQDisplayPoint p) {
  const XQPoint c = xqPageFromDisplay(page, p);
  return xqMatrixApply(m, c.x, c.y);
}

// Multiplies the paragraph's measures by the scale. Paragraphs of one style
// share a dictionary: each is scaled once, the set holding those done.
void ScaleParagraph(XQTextLine* line, float scale, std::unordered_set<SDF::Obj*>& done) {
  XQTextVisual* holder = nullptr;
  SDF::Obj* dict = xqTLParaGetDict(line, &holder);
  if (!dict || !done.insert(dict).second) return;
  if (SDF::Obj* stops = xqTLTabGetStops(dict); stops && xqObjIsKind(stops, 7)) {
    for (int i = 0; i < xqObjSize(stops); ++i) {
      SDF::Obj* tab = xqArrayGet(stops, i);
      if (tab && xqObjIsKind(tab, 1)) xqTLTabSetPos(tab, xqTLTabGetPos(tab) * scale);
    }
  }
  if (std::fabs(scale - 1) < 0.0005f) return;
  for (const char* key : {"EndIndent", "StartIndent", "TextIndent", "SpaceAfter"}) {
    const float v = xqTLParaGetNumber(line, key);
    if (v != 0) xqTLParaSetNumber(line, key, v * scale);
  }
  const char* mode = xqTLParaGetName(line, "LeadingMode");
  if (mode && (std::string_view(mode) == "AtLeast" || std::string_view(mode) == "Exactly")) {
    xqTLParaSetNumber(line, "Leading", xqTLParaGetNumber(line, "Leading") * scale);
  }
}

// The paragraph dictionaries held by paragraph ends on the page outside the
// galley: scaling one of those would change text the transform leaves.
std::unordered_set<SDF::Obj*> DictsOutside(XQPage* page, const XQGalley* g) {
  std::unordered_set<SDF::Obj*> outside;
  std::unordered_set<const XQTextLine*> seen;
  auto walk = [&](XQTextLine* from) {
    int walked = 0;
    for (XQTextLine* l = from ? xqTLFirstOfChain(from) : nullptr; l && walked < kMaxWalk; l = l->next, ++walked) {
      if (!seen.insert(l).second) return;
      if (InGalley(l, g) || !xqTLEndsPara(l)) continue;
      if (SDF::Obj* d = xqTLParaGetDict(l, nullptr)) outside.insert(d);
    }
  };
  walk(g->firstLine);
  if (auto* list = xqPageGalleyList(page)) {
    for (XQVisual* v : *list) {
      if (XQGalley* other = xqTLGalleyOf(v); other && other != g) walk(other->firstLine);
    }
  }
  return outside;
}

// Gives the galley's paragraphs their own copy of each dictionary shared with
// text outside it, one copy per dictionary, so they go on sharing it.
int OwnSharedParaDicts(XQPage* page, XQGalley* g, const std::vector<XQTextLine*>& para_ends) {
  const std::unordered_set<SDF::Obj*> outside = DictsOutside(page, g);
  if (outside.empty()) return 0;
  std::unordered_map<SDF::Obj*, SDF::Obj*> copies;
  for (XQTextLine* l : para_ends) {
    XQTextVisual* holder = nullptr;
    SDF::Obj* dict = xqTLParaGetDict(l, &holder);
    if (!dict || !holder || !outside.count(dict)) continue;
    SDF::Obj*& copy = copies[dict];
    if (!copy) {
      SDF::SDFDoc* library = xqObjGetKyvDoc(dict);
      copy = library ? xqObjCreateIndirectDict(library) : nullptr;
      if (copy) xqDictCopyAll(copy, dict);
      if (!copy || !xqObjIsKind(copy, 1)) {
        YZV_REPORT(4, "Out of memory (%s)", "xqTLGalleyTransform");
        return 4;
      }
    }
    holder->header.dict = copy;
  }
  return 0;
}

}  // namespace

int xqTLLineTransform(XQTextLine* line, const XQMatrix& m, float widthScale) {
  if (!line) return 0;
  for (int i = 0; i < line->count; ++i) {
    if (const int status = xqVisTransform(line->page, &line->chars[i]->header, m, widthScale)) return status;
  }
  xqTLLinePlaceThrough(line, m);
  return 0;
}

void xqTLLinePlaceThrough(XQTextLine* line, const XQMatrix& m) {
  if (!line) return;
  const XQPoint start = ThroughDisplay(line->page, m, {line->startX, line->baseline});
  const XQDisplayPoint s = xqPageToDisplay(line->page, start);
  line->startX = s.x;
  line->baseline = s.y;
  line->origin = xqMatrixApply(m, line->origin.x, line->origin.y);
  // The size the line was laid out in goes with its characters' sizes: kept,
  // the next reflow took the scaled text for text set at another size and
  // moved the line by the difference.
  if (line->fontSize > 0) line->fontSize *= std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  xqTLComputeBBox(line);
}

void xqTLGalleyTransformFrame(XQGalley* g, const XQMatrix& m) {
  if (!g) return;
  XQVisual& h = g->group.header;
  const XQRect was = h.bbox;
  for (XQPoint& q : h.quad) q = xqMatrixApply(m, q.x, q.y);
  XQRect b{h.quad[0].y, h.quad[0].x, h.quad[0].y, h.quad[0].x};
  for (const XQPoint& q : h.quad) {
    b = XQRect{std::max(b.top, q.y), std::min(b.left, q.x), std::min(b.bottom, q.y), std::max(b.right, q.x)};
  }
  h.bbox = b;
  // The box's own matrix follows its text, which is set again from the
  // frame's top left corner as the page is seen: what the text is painted
  // through (a soft mask) goes along when it is written.
  XQMatrix step = m;
  if (const XQPage* page = g->firstLine ? xqTLGalleyPage(g) : nullptr) {
    const XQDisplayRect from = xqPageRectToDisplay(page, was), to = xqPageRectToDisplay(page, b);
    const XQPoint a = xqPageFromDisplay(page, XQDisplayPoint{from.left, from.top});
    const XQPoint z = xqPageFromDisplay(page, XQDisplayPoint{to.left, to.top});
    step = XQMatrix{1, 0, 0, 1, z.x - a.x, z.y - a.y};
  }
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(g->group.matrix), step), g->group.matrix);
}

int xqTLGalleyRelayLines(XQGalley* g, const XQMatrix& matrix) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (!l->ownLimits) {
      l->startX = frame.left;
      l->endX = frame.right;
    }
    if (l->count > 0) {
      // On its text's baseline, as the line was built: the rises its
      // characters are read with stay as they were.
      l->origin = xqTLTextStart(l);
    } else {
      l->origin = xqMatrixApply(matrix, l->origin.x, l->origin.y);
    }
    l->baseline = xqPageToDisplay(page, l->origin).y;
    xqTLComputeBBox(l);
  }
  return 0;
}

int xqTLGalleyTransform(XQPage* page, XQGalley* g, const XQMatrix& matrix, float scale) {
  if (!page || !g) return 0;
  if (xqMatrixIsSingular(matrix) || !std::isfinite(scale) || !(scale > 0)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  XQUndoEdit edit(xqPageGetDoc(page), "transform galley");
  edit.MarkTextEdit();
  if (g->firstLine && !edit.CaptureChain(g->firstLine)) return 4;
  const float width_scale = xqGetScaleText() ? scale : 1.0f;
  if (!g->firstLine) {
    for (XQVisual* v = g->group.firstChild; v; v = v->next) {
      if (!edit.CaptureVisual(page, v)) return 4;
    }
    if (const int status = xqVisTransformRange(page, g->group.firstChild, nullptr, matrix, width_scale)) return status;
  }
  std::vector<XQTextLine*> para_ends;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (const int status = xqTLLineTransform(l, matrix, width_scale)) return status;
    if (xqTLEndsPara(l)) para_ends.push_back(l);
    l->changed = 1;
  }
  // The run-around room read before is in the box's own measure: scaled
  // with its text, the box scales it too (else the room the picture left
  // was taken at its old width again, and the lines broke short).
  if (xqGetScaleText()) xqGalleyKeepProfileWidth(g);
  xqTLGalleyTransformFrame(g, matrix);
  if (std::fabs(scale - 1) >= 0.0005f) {
    if (const int status = OwnSharedParaDicts(page, g, para_ends)) return status;
  }
  std::unordered_set<SDF::Obj*> scaled;
  for (XQTextLine* l : para_ends) ScaleParagraph(l, scale, scaled);
  if (xqTLGalleyQuadAngle(g) == 0) {
    if (const int status = xqTLGalleyRelayLines(g, matrix)) return status;
  } else {
    // A turned frame's sides are no limits in display space: the reflow
    // measures a turned galley in its own upright frame.
    walked = 0;
    for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
      if (!l->ownLimits) l->endX = 0;
    }
  }
  xqPageNextSerial(page);
  edit.Commit();
  return 0;
}

int xqTLGalleySetRotatedRect(XQGalley* g, const XQRect& rect) {
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page) return 0;
  if (!std::isfinite(rect.top) || !std::isfinite(rect.left) || !std::isfinite(rect.bottom) || !std::isfinite(rect.right)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  XQUndoEdit edit(xqPageGetDoc(page), "resize galley");
  edit.MarkTextEdit();
  if (g->firstLine && !edit.CaptureChain(g->firstLine)) return 4;
  const double radians = xqTLGalleyQuadAngle(g) * 3.14159265358979 / 180.0;
  XQMatrix upright, back;
  xqMatrixRotationAbout(&upright, -radians, XQPoint{0, 0});
  xqMatrixRotationAbout(&back, radians, XQPoint{0, 0});
  if (radians != 0) {
    if (const int status = xqTLGalleyTransform(page, g, upright, 1)) return status;
  }
  XQRect to;
  xqMatrixTransformRectCorners(&to, upright, rect);
  to = xqRectNormalised(to);
  const XQRect was = xqRectNormalised(g->group.header.bbox);
  const bool bottom_only = std::fabs(to.top - was.top) < 0.0005f && std::fabs(to.left - was.left) < 0.0005f &&
                           std::fabs(to.right - was.right) < 0.0005f && std::fabs(to.bottom - was.bottom) >= 0.0005f;
  if (bottom_only) {
    // The text stays where it starts; the reflow decides what the new
    // foot holds.
    const XQPoint quad[4] = {{to.left, to.bottom}, {to.left, to.top}, {to.right, to.top}, {to.right, to.bottom}};
    xqTLGalleySetQuad(g, quad);
    xqTLGalleyMarkDirty(g->firstLine);
  } else if (const int status = xqTLGalleySetRect(g, to)) {
    return status;
  }
  if (SDF::Obj* dict = xqTLGalleyGetDict(g); dict && xqObjIsKind(dict, 1)) xqDictPutNumber(dict, "GalleyColumn", 0);
  if (radians != 0) {
    if (const int status = xqTLGalleyTransform(page, g, back, 1)) return status;
  }
  xqPageNextSerial(page);
  edit.Commit();
  return 0;
}

bool xqTLShownGlyphAxes(const XQTextLine* l, XQShownAxes* out) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    const XQMatrix m = xqMatrixFromArray(c->matrix);
    const XQDisplayPoint o = xqPageToDisplay(l->page, XQPoint{0, 0});
    const XQDisplayPoint x = xqPageToDisplay(l->page, XQPoint{m.a, m.b});
    const XQDisplayPoint y = xqPageToDisplay(l->page, XQPoint{m.c, m.d});
    *out = XQShownAxes{x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y};
    return true;
  }
  return false;
}

namespace {

// The turn of the line's glyphs as the page is shown: a quarter either way
// (see xqTLChainQuarterTurn), a half turn (upside down) when `half`, or 0
// for a line upright, mirrored or turned any other way, or without a
// printing character.
double TurnAsShown(const XQTextLine* l, bool half) {
  XQShownAxes s;
  if (!xqTLShownGlyphAxes(l, &s)) return 0;
  // The line's way is its glyphs' x axis. Their y axis may lean along it
  // (a face slanted to look italic): a line that begins so is turned as
  // its baseline is. Taken for one at a slant, it left its whole box held
  // as the page shows it, and a longer text ran out of its clip where
  // upright it is set smaller.
  constexpr float kMaxLean = 0.5f;
  if (std::fabs(s.ax) < 1e-3f * std::fabs(s.bx) && std::fabs(s.by) <= kMaxLean * std::fabs(s.ay)) {
    if (s.bx > 0 && s.ay < 0) return M_PI / 2;
    if (s.bx < 0 && s.ay > 0) return -M_PI / 2;
    return 0;
  }
  const bool level = std::fabs(s.bx) < 1e-3f * std::fabs(s.ax) && std::fabs(s.ay) <= kMaxLean * std::fabs(s.by);
  return half && level && s.ax < 0 && s.by < 0 ? M_PI : 0;
}

// The turn every line with text of the chain shares as shown, when some
// paragraph has two lines or more; 0 for any other chain.
double ChainTurnAsShown(XQTextLine* first, XQPoint* centre, const XQVisual* only, bool half) {
  XQGalley* g = first && first->page ? xqTLGalleyOfLine(first) : nullptr;
  if (!g) return 0;
  double turn = 0;
  bool paragraph = false;
  int walked = 0, in_para = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0 && !xqTLLineIsBlank(l)) {
      const double as = xqTLLineIsVertical(l) ? 0 : TurnAsShown(l, half);
      if (as == 0 || (turn != 0 && as != turn)) return 0;
      turn = as;
      paragraph = paragraph || ++in_para >= 2;
    }
    if (xqTLEndsPara(l)) in_para = 0;
  }
  if (turn == 0 || !paragraph) return 0;
  const XQRect& b = g->group.header.bbox;
  *centre = XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  return turn;
}

}  // namespace

// The page's /Rotate does not matter: text shown sideways on an upright
// page, or on one turned 180, is measured across its lines as on a page
// turned a quarter, or its measure was the page's level.
double xqTLChainQuarterTurn(XQTextLine* first, XQPoint* centre, const XQVisual* only) {
  return ChainTurnAsShown(first, centre, only, false);
}

double xqTLChainTurnAsShown(XQTextLine* first, XQPoint* centre, const XQVisual* only) {
  return ChainTurnAsShown(first, centre, only, true);
}

namespace {

// Where the line's text ends along it (display x), past its start; 0 for
// none.
float OwnTextEnd(const XQTextLine* l) {
  for (int i = l->count; i-- > 0;) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const float end = xqPageToDisplay(l->page, xqTLCharEnd(c)).x;
    return std::isfinite(end) && end > l->startX ? end : 0;
  }
  return 0;
}

}  // namespace

void xqTLChainEndAtFrame(XQTextLine* first, const XQVisual* only, bool aligned_alone, bool justified_as_read) {
  int walked = 0;
  char align = 0;
  XQTextLine* widest_from = nullptr;
  float widest = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l == first || xqTLEndsPara(l->prev)) align = xqTLParaGetAlign(l);
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || l->ownLimits) continue;
    // A line shown sideways that kept its length as read along its way
    // ends there, as upright.
    if (l->sideLength > 0 && l->endX > l->startX && xqPageGetQuadrant(l->page) % 2 != 0) continue;
    if (justified_as_read && align == 'F' && !aligned_alone) {
      // A justified paragraph spreads to the end of its widest full line as
      // read, as upright, where its lines keep that limit while their box
      // reaches on to the margin: the lines the edit left alone tell it
      // (a paragraph's last line runs short).
      if (!widest_from || l == first || xqTLEndsPara(l->prev)) {
        widest_from = xqTLParaFirstLine(l);
        widest = 0;
        const XQTextLine* para_last = xqTLParaLastLine(l);
        int k = 0;
        for (XQTextLine* o = widest_from; o && o != para_last && k < kMaxWalk; o = o->next, ++k) {
          if (!o->edited && o->galley == l->galley) widest = std::max(widest, OwnTextEnd(o));
        }
      }
      const XQDisplayRect frame = xqPageRectToDisplay(l->page, g->group.header.bbox);
      l->endX = widest > l->startX && widest <= frame.right ? widest : frame.right;
      // A line a forced break ends within the paragraph reads its end from
      // its glyphs (the frame's right as its limit says so, as for a chain
      // turned upright): given the paragraph's measure, a short header the
      // file broke after read as a full line, and its break went.
      if (xqTLEndsBreak(l) && !xqTLEndsPara(l)) l->endX = frame.right;
      continue;
    }
    if (aligned_alone && ((align != 'C' && align != 'R') || !xqTLEndsPara(l) || (l->prev && !xqTLEndsPara(l->prev)))) {
      continue;
    }
    const XQDisplayRect frame = xqPageRectToDisplay(l->page, g->group.header.bbox);
    l->endX = frame.right;
    if (align != 'C') continue;
    // A centred line ends where its text did, as it does upright: its
    // middle is the paragraph's axis, which lines all ending at the frame
    // no longer told, and the lines a growth wrapped onto stood off it.
    // One whose text an edit changed ends as far in from the frame's right
    // as it starts in from its left, its text having been centred there.
    const float own = l->edited ? 0 : OwnTextEnd(l);
    const float mirrored = frame.left + frame.right - l->startX;
    if (own > 0) {
      l->endX = own;
    } else if (mirrored > l->startX && mirrored <= frame.right) {
      l->endX = mirrored;
    }
  }
}

}  // namespace kyv::Qestra
