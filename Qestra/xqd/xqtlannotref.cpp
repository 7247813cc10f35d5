// Annotations over a galley's text: remembering the run each covers,
// adjusting it by an edit and fitting the annotation to it after reflow.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlannotref.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "PDF/Annot.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Walks stop here: a galley holds far fewer lines and characters.
constexpr int kMaxWalk = 1000000;

double Num(SDF::Obj* o) { return o && xqObjIsKind(o, 5) && std::isfinite(xqObjGetDouble(o)) ? xqObjGetDouble(o) : 0; }

const char* SubtypeOf(SDF::Obj* annot) {
  SDF::Obj* s = annot && xqObjIsKind(annot, 1) ? xqDictFind(annot, "Subtype") : nullptr;
  return s && xqObjIsKind(s, 2) ? xqObjGetName(s) : "";
}

bool IsLink(SDF::Obj* annot) { return std::strcmp(SubtypeOf(annot), "Link") == 0; }
bool IsMarkup(SDF::Obj* annot) { return xqAnnotIsMarkupName(SubtypeOf(annot)); }

bool ReadRect(SDF::Obj* dict, XQRect& r) {
  SDF::Obj* a = dict ? xqDictFind(dict, "Rect") : nullptr;
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return false;
  const double x1 = Num(xqArrayGet(a, 0)), y1 = Num(xqArrayGet(a, 1)), x2 = Num(xqArrayGet(a, 2)), y2 = Num(xqArrayGet(a, 3));
  r = XQRect{float(std::max(y1, y2)), float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::max(x1, x2))};
  return true;
}

void SetRect(SDF::Obj* annot, const XQRect& r) {
  SDF::Obj* a = xqDictPutArray(annot, "Rect");
  for (float v : {r.left, r.bottom, r.right, r.top}) xqArrayAppendNumber(a, v);
}

XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

bool Meets(const XQRect& a, const XQRect& b) {
  return std::min(a.right, b.right) >= std::max(a.left, b.left) && std::min(a.top, b.top) >= std::max(a.bottom, b.bottom);
}

SDF::Obj* QuadPoints(SDF::Obj* annot) {
  SDF::Obj* q = annot ? xqDictFind(annot, "QuadPoints") : nullptr;
  return q && xqObjIsKind(q, 7) ? q : nullptr;
}

// The box of quadrilateral k of /QuadPoints.
XQRect QuadBox(SDF::Obj* quads, int k) {
  XQRect r{};
  for (int i = 0; i < 4; ++i) {
    const float x = float(Num(xqArrayGet(quads, 8 * k + 2 * i))), y = float(Num(xqArrayGet(quads, 8 * k + 2 * i + 1)));
    r = i == 0 ? XQRect{y, x, y, x} : Union(r, XQRect{y, x, y, x});
  }
  return r;
}

// The eight numbers of quadrilateral k; false when one is missing or is
// not a finite number.
bool QuadNumbers(SDF::Obj* quads, int k, float out[8]) {
  if (!quads || k < 0 || int(xqObjSize(quads)) < 8 * k + 8) return false;
  for (int i = 0; i < 8; ++i) {
    SDF::Obj* v = xqArrayGet(quads, 8 * k + i);
    if (!v || !xqObjIsKind(v, 5) || !std::isfinite(xqObjGetDouble(v)) || std::fabs(xqObjGetDouble(v)) > 1e7) {
      return false;
    }
    out[i] = float(xqObjGetDouble(v));
  }
  return true;
}

XQRect BoxOf(const float* points, int n) {
  XQRect r{points[1], points[0], points[1], points[0]};
  for (int i = 1; i < n; ++i) r = Union(r, XQRect{points[2 * i + 1], points[2 * i], points[2 * i + 1], points[2 * i]});
  return r;
}

// A quadrilateral over `to` lying on it as `like` lies on its own box:
// each corner at the same place of the box. A line running up or down the
// page, or set upside down, keeps its corners in the text's own order
// (upper-left, upper-right, lower-left, lower-right of the text) rather
// than the page's. Without a quadrilateral to follow, or with one of no
// width or height, the upright order.
void QuadLike(const float* like, const XQRect& to_rect, float out[8]) {
  const XQRect to = xqRectNormalised(to_rect);
  const XQRect box = like ? BoxOf(like, 4) : XQRect{};
  const float w = box.right - box.left, h = box.top - box.bottom;
  if (!like || !(w > 1e-3f) || !(h > 1e-3f)) {
    const float upright[8] = {to.left, to.top, to.right, to.top, to.left, to.bottom, to.right, to.bottom};
    std::copy(upright, upright + 8, out);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    const float fx = (like[2 * i] - box.left) / w, fy = (like[2 * i + 1] - box.bottom) / h;
    // Kept inside the rectangle, whatever the rounding: a reader ignores
    // quadrilaterals that leave it.
    out[2 * i] = std::clamp(to.left + fx * (to.right - to.left), to.left, to.right);
    out[2 * i + 1] = std::clamp(to.bottom + fy * (to.top - to.bottom), to.bottom, to.top);
  }
}

// Appends a rectangle's quadrilateral, its corners laid as those of `like`
// (upright without one).
void AppendQuad(SDF::Obj* quads, const XQRect& r, const float* like = nullptr) {
  float q[8];
  QuadLike(like, r, q);
  for (float v : q) xqArrayAppendNumber(quads, v);
}

const XQRect& CharBox(const XQTextVisual* c) { return c->header.bbox; }

template <typename Fn>
void ForEachLine(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    if (fn(l)) return;
  }
}

// The line's printing characters' box in page space; false when it has
// none.
bool LineBox(XQTextLine* l, XQRect& out) {
  bool any = false;
  for (int i = 0; i < l->count; ++i) {
    if (xqTLIsControlChar(l->chars[i])) continue;
    out = any ? Union(out, CharBox(l->chars[i])) : CharBox(l->chars[i]);
    any = true;
  }
  return any;
}

float LargestSize(XQTextLine* l) {
  float size = 0;
  for (int i = 0; i < l->count; ++i) size = std::max(size, l->chars[i]->size);
  return size > 0 ? size : 10;
}

bool FindInGalley(XQGalley* g, const XQTextVisual* c, XQTextLine** line, int* index) {
  bool found = false;
  ForEachLine(g, [&](XQTextLine* l) {
    for (int i = 0; i < l->count; ++i) {
      if (l->chars[i] != c) continue;
      *line = l;
      *index = i;
      found = true;
      return true;
    }
    return false;
  });
  return found;
}

bool InGalley(XQGalley* g, XQTextLine* line) {
  bool found = false;
  ForEachLine(g, [&](XQTextLine* l) { return found = l == line; });
  return found;
}

// Whether line lies in the paragraph of edit_line.
bool SameParagraph(XQTextLine* edit_line, XQTextLine* line) {
  XQTextLine* l = xqTLParaFirstLine(edit_line);
  for (int walked = 0; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l == line) return true;
    if (xqTLEndsPara(l)) break;
  }
  return false;
}

}  // namespace

namespace {
bool DrawAgain(SDF::Obj* annot);

// Whether the appearance stream's box is a w by h rectangle, unturned:
// fitted into a rectangle of that size it shows as drawn.
bool AppearanceOfSize(SDF::Obj* ap, double w, double h) {
  SDF::Obj* normal = ap && xqObjIsKind(ap, 1) ? xqDictFind(ap, "N") : nullptr;
  SDF::Obj* box = normal ? xqDictFind(normal, "BBox") : nullptr;
  if (!box || !xqObjIsKind(box, 7) || xqObjSize(box) != 4) return false;
  if (SDF::Obj* m = xqDictFind(normal, "Matrix")) {
    if (!xqObjIsKind(m, 7) || xqObjSize(m) != 6 || std::fabs(Num(xqArrayGet(m, 0)) - 1) > 1e-6 ||
        std::fabs(Num(xqArrayGet(m, 1))) > 1e-6 || std::fabs(Num(xqArrayGet(m, 2))) > 1e-6 ||
        std::fabs(Num(xqArrayGet(m, 3)) - 1) > 1e-6) {
      return false;
    }
  }
  const double bw = std::fabs(Num(xqArrayGet(box, 2)) - Num(xqArrayGet(box, 0)));
  const double bh = std::fabs(Num(xqArrayGet(box, 3)) - Num(xqArrayGet(box, 1)));
  return std::fabs(bw - w) <= 0.5 + 0.01 * w && std::fabs(bh - h) <= 0.5 + 0.01 * h;
}

// The library's appearance of the annotation, drawn anew; none where it
// cannot be drawn. True when it has one.
bool DrawAppearance(SDF::Obj* annot) {
  try {
    PDF::Annot(annot).RefreshAppearance();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    if (xqDictFind(annot, "AP")) xqDictRemove(annot, "AP");
    return false;
  }
  return xqDictFind(annot, "AP") != nullptr;
}

// A link's copy on a line of its own looks as the link did: the link's own
// appearance where it fits the copy's rectangle as drawn, else the border
// drawn anew from the link's border and colour (none where it has none).
void GiveLinkLook(SDF::Obj* link, SDF::Obj* copy, const XQRect& r) {
  SDF::Obj* ap = xqDictFind(link, "AP");
  if (!ap) return;
  if (AppearanceOfSize(ap, double(r.right) - r.left, double(r.top) - r.bottom)) {
    xqDictPutCopy(copy, "AP", ap);
    return;
  }
  DrawAppearance(copy);
}
}  // namespace

bool xqLinkFitLook(SDF::Obj* link, const XQRect& was) {
  SDF::Obj* ap = link ? xqDictFind(link, "AP") : nullptr;
  XQRect now{};
  if (!ap || !IsLink(link) || !ReadRect(link, now)) return false;
  const double w = double(now.right) - now.left, h = double(now.top) - now.bottom;
  const double ww = double(was.right) - was.left, wh = double(was.top) - was.bottom;
  // Moved only: viewers fit the appearance into it as before.
  if (std::fabs(w - ww) <= 0.1 + 0.005 * w && std::fabs(h - wh) <= 0.1 + 0.005 * h) return false;
  if (AppearanceOfSize(ap, w, h)) return false;
  // A new stream: the old one may be another's too, and undo puts the
  // link's own entry back as it was.
  xqDictRemove(link, "AP");
  DrawAppearance(link);
  return true;
}

SDF::Obj* xqAnnotCopyToRect(XQPage* page, SDF::Obj* annot, const XQRect& r, int32_t group, const XQTextLine* line) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
  SDF::Obj* dict = xqPageGetDict(page);
  if (!library || !dict) return nullptr;
  SDF::Obj* copy = xqObjCreateIndirectDict(library->GetSDFDoc());
  if (!copy) return nullptr;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (const auto& entry : xqDictEntries(annot)) entries.push_back(entry);
  for (const auto& [key, value] : entries) {
    if (key != "AP" && key != "Popup") xqDictPutCopy(copy, key.c_str(), value);
  }
  // A link's quadrilaterals, where it has them, lie over its words too:
  // the original's lay over the first line's. The line's text runs as the
  // original's, so its corners lie as the original's first.
  if (IsMarkup(copy) || QuadPoints(copy)) {
    float like[8];
    const bool has_like = QuadNumbers(QuadPoints(annot), 0, like);
    AppendQuad(xqDictPutArray(copy, "QuadPoints"), r, has_like ? like : nullptr);
    if (line) xqAnnotQuadAlongLine(copy, 0, line);
  }
  SetRect(copy, r);
  if (IsLink(copy)) GiveLinkLook(annot, copy, r);
  // A mark with a look of its own shows it on the new line too, drawn
  // over its quadrilateral in its colour (without one where it cannot be).
  if (IsMarkup(copy) && xqDictFind(annot, "AP")) DrawAgain(copy);
  xqDictPutNumber(copy, "GroupID", group);
  xqDictPutNumber(annot, "GroupID", group);
  SDF::Obj* annots = xqDictFind(dict, "Annots");
  if (!annots || !xqObjIsKind(annots, 7)) annots = xqDictPutArray(dict, "Annots");
  xqArrayPush(annots, copy);
  return copy;
}

int32_t xqAnnotLineGroupId(XQPage* page, SDF::Obj* annot) {
  if (SDF::Obj* own = xqDictFind(annot, "GroupID"); own && xqObjIsKind(own, 5) && std::fabs(Num(own)) < 2e9)
    return int32_t(Num(own));
  int32_t highest = 0;
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxWalk; ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    SDF::Obj* id = a ? xqDictFind(a, "GroupID") : nullptr;
    if (id && xqObjIsKind(id, 5) && std::fabs(Num(id)) < 2e9) highest = std::max(highest, int32_t(Num(id)));
  }
  return highest + 1;
}

namespace {

bool FollowAppearance(SDF::Obj* annot, const std::vector<XQRect>& was, bool had_rect, const XQRect& was_rect);
std::vector<XQRect> QuadBoxes(SDF::Obj* annot);

int RemoveRef(XQPage* page, XQTextAnnotRef& ref, std::set<SDF::Obj*>& gone) {
  if (gone.count(ref.annot)) return 0;
  SDF::Obj* quads = QuadPoints(ref.annot);
  if (quads && xqObjSize(quads) > 8) {
    if (int(xqObjSize(quads)) < ref.quadIndex * 8 + 8) {
      YZV_REPORT(19, "/QuadPoints index invalid for deleteAnnotQuad");
      return 19;
    }
    for (int i = 0; i < 8; ++i) xqArrayRemoveAt(quads, ref.quadIndex * 8);
    // The look of what is left of the mark, drawn again (or none, where
    // it cannot be).
    if (xqDictFind(ref.annot, "AP")) DrawAgain(ref.annot);
    return 0;
  }
  const int index = xqPageAnnotIndex(page, ref.annot);
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* annots = dict ? xqDictFind(dict, "Annots") : nullptr;
  if (index >= 0 && annots && xqObjIsKind(annots, 7)) xqArrayRemoveAt(annots, index);
  gone.insert(ref.annot);
  return 0;
}

}  // namespace

int32_t xqTLGalleyCharIndex(XQGalley* galley, const XQTextVisual* c) {
  int32_t pos = 0, found = -1;
  ForEachLine(galley, [&](XQTextLine* l) {
    for (int i = 0; i < l->count; ++i, ++pos) {
      if (l->chars[i] == c) {
        found = pos;
        return true;
      }
    }
    return false;
  });
  return found;
}

XQTextVisual* xqTLGalleyCharAtPos(XQGalley* galley, int32_t pos, XQTextLine** line, int* index) {
  if (pos < 0) return nullptr;
  XQTextVisual* found = nullptr;
  int32_t at = 0;
  ForEachLine(galley, [&](XQTextLine* l) {
    if (pos >= at + l->count) {
      at += l->count;
      return false;
    }
    found = l->chars[pos - at];
    if (line) *line = l;
    if (index) *index = pos - at;
    return true;
  });
  return found;
}

bool xqTLLineInSelection(XQTextLine* line, XQTextSelection* selection) {
  if (!line || !selection || !selection->line) return false;
  XQTextLine* last = nullptr;
  int last_index = 0;
  const bool ends = selection->last && xqTLFindObject(selection->line, selection->last, &last, &last_index);
  int walked = 0;
  for (XQTextLine* l = selection->line; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l == line) return true;
    if (!ends || l == last) break;
  }
  return false;
}

XQTextAnnotRef* xqGalleyloadTextAnnotArray(XQPage* page, XQGalley* galley, int* error, int* count) {
  if (error) *error = 0;
  if (count) *count = 0;
  if (!page || !galley || !galley->firstLine) return nullptr;
  const XQRect frame = galley->group.header.bbox;
  struct Candidate {
    SDF::Obj* annot;
    std::vector<XQRect> rects;  // by quad index
  };
  std::vector<Candidate> candidates;
  size_t capacity = 0;
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxWalk; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    if (!annot || (!IsLink(annot) && !IsMarkup(annot))) continue;
    XQRect r{};
    if (!ReadRect(annot, r) || !Meets(r, frame)) continue;
    Candidate c{annot, {}};
    if (IsMarkup(annot)) {
      // A markup annotation counts by its quadrilaterals (a Caret has none).
      SDF::Obj* quads = QuadPoints(annot);
      for (int k = 0; quads && (k + 1) * 8 <= int(xqObjSize(quads)) && k < 10000; ++k) c.rects.push_back(QuadBox(quads, k));
    } else {
      c.rects.push_back(r);
    }
    if (c.rects.empty()) continue;
    capacity += c.rects.size();
    candidates.push_back(std::move(c));
  }
  if (capacity == 0) return nullptr;
  auto* refs = static_cast<XQTextAnnotRef*>(
      xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQTextAnnotRef) * capacity, __FILE__, __LINE__));
  if (!refs) {
    if (error) *error = 4;
    return nullptr;
  }
  std::memset(static_cast<void*>(refs), 0, sizeof(XQTextAnnotRef) * capacity);
  size_t n = 0;
  for (const Candidate& c : candidates) {
    for (int k = int(c.rects.size()) - 1; k >= 0 && n < capacity; --k) {
      const XQRect& r = c.rects[size_t(k)];
      ForEachLine(galley, [&](XQTextLine* l) {
        XQRect box{};
        if (!LineBox(l, box)) return false;
        const float tolerance = 0.4f * LargestSize(l);
        if (std::fabs(box.top - r.top) > tolerance || std::fabs(box.bottom - r.bottom) > tolerance) return false;
        int first = -1, last = -1;
        for (int i = 0; i < l->count; ++i) {
          const XQRect& b = CharBox(l->chars[i]);
          // A break or tab ends the run: it shows no text to cover.
          const bool breaks = xqTLIsControlChar(l->chars[i]) && xqTLCharCode(l->chars[i]) != kXQCharSyntheticSpace;
          if (breaks) {
            if (first >= 0) break;
            continue;
          }
          if (first < 0) {
            if (b.left < r.left - 0.5f) continue;
            first = i;
          }
          const bool inside = b.right <= r.right + 0.5f || (b.left <= r.right && r.right - b.left > 0.5f * (b.right - b.left));
          if (!inside) break;
          last = i;
        }
        if (first < 0) return false;  // the run is on another line
        // A first glyph already past the edge still makes a run of one.
        if (last < first) last = first;
        // A space the engine put between words belongs to no run's end.
        while (last > first && xqTLCharCode(l->chars[last]) == kXQCharSyntheticSpace) --last;
        XQTextAnnotRef& ref = refs[n++];
        ref.annot = c.annot;
        ref.quadIndex = IsMarkup(c.annot) ? k : 0;
        ref.galley = galley;
        ref.line = l;
        ref.firstChar = l->chars[first];
        ref.lastChar = l->chars[last];
        ref.firstPos = xqTLGalleyCharIndex(galley, ref.firstChar);
        {
          // A soft hyphen's own place is wanted, whatever a justification
          // running meanwhile would make of it.
          const bool soft = xqTextIsSoftHyphen(ref.lastChar);
          const uint8_t kept = soft ? xqSetKeepSoftHyphens(1) : 0;
          ref.lastPos = xqTLGalleyCharIndex(galley, ref.lastChar);
          if (soft) xqSetKeepSoftHyphens(kept);
        }
        ref.firstIndex = first;
        ref.lastIndex = last;
        return true;
      });
    }
  }
  if (n == 0) return nullptr;
  if (count) *count = int(n);
  return refs;
}

int xqGalleyLoadTextAnnots(XQPage* page, XQGalley* galley) {
  if (!galley) return 0;
  int error = 0, count = 0;
  galley->textAnnots = xqGalleyloadTextAnnotArray(page, galley, &error, &count);
  galley->textAnnotCount = galley->textAnnots ? count : 0;
  return error;
}

int xqGalleyLoadTextAnnotsForSelection(XQPage* page, XQGalley* galley, XQTextSelection* selection) {
  const int status = xqGalleyLoadTextAnnots(page, galley);
  if (status || !selection || !selection->first || galley->textAnnotCount == 0) return status;
  const int32_t from = xqTLGalleyCharIndex(galley, selection->first);
  const int32_t to = selection->last ? xqTLGalleyCharIndex(galley, selection->last) : from;
  if (from < 0) return 0;
  for (int i = 0; i < galley->textAnnotCount; ++i) {
    XQTextAnnotRef& ref = galley->textAnnots[i];
    // The selection's characters meet the run.
    if (std::max(from, ref.firstPos) <= std::min(to < from ? from : to, ref.lastPos)) ref.moved = 1;
  }
  return 0;
}

void xqGalleyMarkTextAnnotsInParas(XQGalley* galley, XQTextSelection* selection) {
  if (!galley || !selection || !selection->line || galley->textAnnotCount == 0) return;
  XQTextLine* last_line = selection->line;
  int last_index = 0;
  if (selection->last) xqTLFindObject(selection->line, selection->last, &last_line, &last_index);
  XQTextLine* from = xqTLParaFirstLine(selection->line);
  XQTextLine* to = xqTLParaLastLine(last_line);
  if (!from || !to || from->count == 0) return;
  const int32_t start = xqTLGalleyCharIndex(galley, from->chars[0]);
  if (start < 0) return;
  int32_t end = start - 1;
  int walked = 0;
  for (XQTextLine* l = from; l && walked < kMaxWalk; l = l->next, ++walked) {
    end += l->count;
    if (l == to) break;
  }
  for (int i = 0; i < galley->textAnnotCount; ++i) {
    XQTextAnnotRef& ref = galley->textAnnots[i];
    if (std::max(start, ref.firstPos) <= std::min(end, ref.lastPos)) ref.moved = 1;
  }
}

void xqGalleyTextAnnotsAfterDelete(XQTextLine* edit_line, XQGalley* galley, int count, XQTextSelection* selection,
                                   int32_t pos) {
  if (!galley || count <= 0) return;
  const int32_t P = pos, T = pos + count - 1;
  for (int i = 0; i < galley->textAnnotCount; ++i) {
    XQTextAnnotRef& ref = galley->textAnnots[i];
    XQTextLine* R = nullptr;
    const int32_t F = ref.firstPos, L = ref.lastPos;
    // A run all of whose characters went has nothing left to resolve.
    if (P <= F && L <= T) {
      ref.removed = 1;
      continue;
    }
    if (!xqTLGalleyCharAtPos(galley, F, &R, nullptr)) {
      if (F > T) ref.moved = 1;
      continue;
    }
    if (!(ref.line == edit_line || xqTLLineInSelection(ref.line, selection) || SameParagraph(edit_line, ref.line) ||
          R == edit_line)) {
      continue;
    }
    if (P <= F && F <= T && L > T) {
      ref.firstChar = xqTLGalleyCharAtPos(galley, P, nullptr, nullptr);
      ref.moved = 1;
    } else if (F > T) {
      ref.moved = 1;
    } else if (F < P && P <= L && L <= T) {
      ref.lastChar = xqTLGalleyCharAtPos(galley, P - 1, nullptr, nullptr);
      ref.moved = 1;
    } else if (F < P && L > T) {
      ref.moved = 1;
    } else if (L < P && R != ref.line) {
      ref.moved = 1;
    }
    // The positions follow the characters that stay.
    if (F > T) ref.firstPos -= count;
    else if (F >= P) ref.firstPos = P;
    if (L > T) ref.lastPos -= count;
    else if (L >= P) ref.lastPos = P - 1;
  }
}

void xqGalleyTextAnnotsAfterInsert(XQTextLine* edit_line, XQGalley* galley, int count, int32_t pos) {
  if (!galley || count <= 0) return;
  const int32_t P = pos;
  // The lines the insertion may move: from the edited one to the galley's
  // end.
  std::set<XQTextLine*> affected;
  bool after = false;
  ForEachLine(galley, [&](XQTextLine* l) {
    after = after || l == edit_line;
    if (after) affected.insert(l);
    return false;
  });
  for (int i = 0; i < galley->textAnnotCount; ++i) {
    XQTextAnnotRef& ref = galley->textAnnots[i];
    const int32_t F = ref.firstPos, L = ref.lastPos;
    if (ref.line != edit_line) {
      if (affected.count(ref.line)) ref.moved = 1;
    } else if (F == P) {
      if (xqTLGalleyCharAtPos(galley, P, nullptr, nullptr)) {
        ref.firstChar = xqTLGalleyCharAtPos(galley, P, nullptr, nullptr);
        ref.moved = 1;
      }
    } else if (L + 1 == P) {
      // Typing right after the run extends it.
      if (XQTextVisual* c = xqTLGalleyCharAtPos(galley, P + count - 1, nullptr, nullptr)) ref.lastChar = c;
      ref.moved = 1;
    } else if (P < F || (F < P && P + count - 1 <= L)) {
      ref.moved = 1;
    }
    if (F >= P && !(F == P)) ref.firstPos += count;
    if (L >= P || L + 1 == P) ref.lastPos += count;
  }
}

int updateAnnotQuadPointsAndRect(SDF::Obj* annot, int k, const XQRect& r) {
  SDF::Obj* quads = QuadPoints(annot);
  if (!quads || k < 0 || int(xqObjSize(quads)) < 8 * k + 8) {
    YZV_REPORT(19, "/QuadPoints index invalid for updateAnnotQuadPointsAndRect");
    return 19;
  }
  // The corners lie as they lay: on a turned line the text's upper-left
  // is not the page's.
  float like[8];
  const bool has_like = QuadNumbers(quads, k, like);
  float values[8];
  QuadLike(has_like ? like : nullptr, r, values);
  for (int i = 0; i < 8; ++i) {
    xqArrayRemoveAt(quads, 8 * k + i);
    xqArrayInsertNumber(quads, 8 * k + i, values[i]);
  }
  XQRect all = QuadBox(quads, 0);
  for (int q = 1; (q + 1) * 8 <= int(xqObjSize(quads)) && q < 10000; ++q) all = Union(all, QuadBox(quads, q));
  SetRect(annot, all);
  return 0;
}

namespace {

// The way a line's text runs and the way its glyphs' tops face, unit
// vectors (a quarter turn apart), from the line's own box, or from its
// first printing glyph from..to where the line has no length yet; the
// tops as the glyphs show them (down the page for text mirrored upside
// down, where the line's own box stands upright). False where there is no
// direction to go by.
struct LineAxes {
  double ux = 1, uy = 0, nx = 0, ny = 1;
  const XQTextVisual* first = nullptr;  // the first printing glyph
};

bool AxesOf(const XQTextLine* l, int from, int to, LineAxes* axes) {
  if (!l || !l->chars) return false;
  const XQPoint o = l->quad[0];
  double ux = double(l->quad[3].x) - o.x, uy = double(l->quad[3].y) - o.y;
  double vx = double(l->quad[1].x) - o.x, vy = double(l->quad[1].y) - o.y;
  const XQTextVisual* first = nullptr;
  for (int i = std::max(from, 0); i <= to && i < l->count && !first; ++i) {
    if (!xqTLIsControlChar(l->chars[i])) first = l->chars[i];
  }
  if (!first) return false;
  if (std::hypot(ux, uy) < 1e-3) {
    ux = double(first->header.quad[3].x) - first->header.quad[0].x;
    uy = double(first->header.quad[3].y) - first->header.quad[0].y;
  }
  const double length = std::hypot(ux, uy);
  if (!(length > 1e-3) || !std::isfinite(length)) return false;
  ux /= length;
  uy /= length;
  const double gx = double(first->header.quad[1].x) - first->header.quad[0].x;
  const double gy = double(first->header.quad[1].y) - first->header.quad[0].y;
  if (std::hypot(gx, gy) > 1e-3) {
    vx = gx;
    vy = gy;
  }
  double nx = -uy, ny = ux;
  if (nx * vx + ny * vy < 0) {
    nx = -nx;
    ny = -ny;
  }
  *axes = LineAxes{ux, uy, nx, ny, first};
  return true;
}

}  // namespace

bool xqTLLineRunQuad(XQTextLine* l, int from, int to, float out[8]) {
  LineAxes axes;
  if (!out || !AxesOf(l, from, to, &axes)) return false;
  const XQPoint o = l->quad[0];
  const double ux = axes.ux, uy = axes.uy, nx = axes.nx, ny = axes.ny;
  double t0 = 1e30, t1 = -1e30, s0 = 1e30, s1 = -1e30;
  auto along = [&](const XQPoint& p) { return (double(p.x) - o.x) * ux + (double(p.y) - o.y) * uy; };
  auto across = [&](const XQPoint& p) { return (double(p.x) - o.x) * nx + (double(p.y) - o.y) * ny; };
  double c0 = 1e30, c1 = -1e30;  // the glyphs' own height, for a line of none
  for (int i = std::max(from, 0); i <= to && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    for (const XQPoint& p : c->header.quad) {
      t0 = std::min(t0, along(p));
      t1 = std::max(t1, along(p));
      c0 = std::min(c0, across(p));
      c1 = std::max(c1, across(p));
    }
  }
  const XQDisplayPoint base0 = xqPageToDisplay(l->page, l->quad[0]);
  const XQDisplayPoint base3 = xqPageToDisplay(l->page, l->quad[3]);
  const bool level = std::fabs(base3.y - base0.y) <= 0.01f * std::fabs(base3.x - base0.x);
  for (const XQPoint& p : l->quad) {
    if (!level) break;
    s0 = std::min(s0, across(p));
    s1 = std::max(s1, across(p));
  }
  if (!(s1 - s0 > 1e-3)) {
    s0 = c0;
    s1 = c1;
  } else if (c1 - c0 > 1e-3) {
    // The line's height stops a fifth of the run's own past its glyphs:
    // a bullet in a font of deep boxes makes its line two or three lines
    // tall, and a link over a word beside it reached over the blank above
    // and into the line below.
    const double reach = 0.2 * (c1 - c0);
    s0 = std::max(s0, c0 - reach);
    s1 = std::min(s1, c1 + reach);
  }
  if (!(t1 - t0 > 1e-3) || !(s1 - s0 > 1e-3) || !std::isfinite(t1 - t0) || !std::isfinite(s1 - s0)) return false;
  auto at = [&](double t, double s, float* xy) {
    xy[0] = float(o.x + t * ux + s * nx);
    xy[1] = float(o.y + t * uy + s * ny);
  };
  at(t0, s1, out);
  at(t1, s1, out + 2);
  at(t0, s0, out + 4);
  at(t1, s0, out + 6);
  return true;
}

void xqAnnotQuadAlongLine(SDF::Obj* annot, int k, const XQTextLine* line) {
  SDF::Obj* quads = QuadPoints(annot);
  float q[8];
  LineAxes axes;
  if (!QuadNumbers(quads, k, q) || !line || !AxesOf(line, 0, line->count - 1, &axes)) return;
  // Its two corners furthest towards the text's top are its upper ones,
  // the one of them further back along the text its upper-left; so below.
  int order[4] = {0, 1, 2, 3};
  auto across = [&](int i) { return q[2 * i] * axes.nx + q[2 * i + 1] * axes.ny; };
  auto along = [&](int i) { return q[2 * i] * axes.ux + q[2 * i + 1] * axes.uy; };
  std::sort(order, order + 4, [&](int a, int b) { return across(a) > across(b); });
  if (along(order[0]) > along(order[1])) std::swap(order[0], order[1]);
  if (along(order[2]) > along(order[3])) std::swap(order[2], order[3]);
  float sorted[8];
  for (int i = 0; i < 4; ++i) {
    sorted[2 * i] = q[2 * order[i]];
    sorted[2 * i + 1] = q[2 * order[i] + 1];
  }
  if (std::equal(sorted, sorted + 8, q)) return;
  for (int i = 0; i < 8; ++i) xqArraySetNumber(quads, 8 * k + i, sorted[i]);
}

XQRect xqQuadBounds(const float q[8]) { return BoxOf(q, 4); }

void xqLinkPutQuad(SDF::Obj* link, const float q[8]) {
  if (!link || !xqObjIsKind(link, 1)) return;
  SDF::Obj* quads = xqDictPutArray(link, "QuadPoints");
  for (int i = 0; i < 8; ++i) xqArrayAppendNumber(quads, q[i]);
}

void xqAnnotQuadsFollowRect(SDF::Obj* annot, const XQRect& was_rect, const XQRect& now_rect) {
  SDF::Obj* quads = QuadPoints(annot);
  const int count = quads ? std::min(int(xqObjSize(quads)) / 8, 10000) : 0;
  if (count == 0) return;
  const XQRect was = xqRectNormalised(was_rect), now = xqRectNormalised(now_rect);
  const float w = was.right - was.left, h = was.top - was.bottom;
  std::vector<float> values;
  bool readable = w > 1e-3f && h > 1e-3f;
  for (int k = 0; readable && k < count; ++k) {
    float q[8];
    readable = QuadNumbers(quads, k, q);
    values.insert(values.end(), q, q + 8);
  }
  // A new array: one shared with another annotation stays as it is.
  SDF::Obj* moved = xqDictPutArray(annot, "QuadPoints");
  if (!readable) {
    // Nothing to place by: the rectangle's own quadrilateral.
    AppendQuad(moved, now);
    return;
  }
  for (size_t i = 0; i < values.size(); i += 2) {
    const float fx = (values[i] - was.left) / w, fy = (values[i + 1] - was.bottom) / h;
    xqArrayAppendNumber(moved, std::clamp(now.left + fx * (now.right - now.left), now.left, now.right));
    xqArrayAppendNumber(moved, std::clamp(now.bottom + fy * (now.top - now.bottom), now.bottom, now.top));
  }
}

int xqAnnotQuadCount(SDF::Obj* annot) {
  SDF::Obj* quads = QuadPoints(annot);
  return quads ? std::min(xqObjSize(quads) / 8, kMaxWalk) : 0;
}

XQRect xqAnnotQuadBox(SDF::Obj* annot, int k) {
  SDF::Obj* quads = QuadPoints(annot);
  return quads && k >= 0 && k < xqAnnotQuadCount(annot) ? QuadBox(quads, k) : XQRect{};
}

namespace {

// The boxes of the annotation's quadrilaterals, normalised.
std::vector<XQRect> QuadBoxes(SDF::Obj* annot) {
  std::vector<XQRect> boxes;
  for (int k = 0; k < xqAnnotQuadCount(annot); ++k) boxes.push_back(xqRectNormalised(xqAnnotQuadBox(annot, k)));
  return boxes;
}

// A move and a scale alike across and up, x' = s x + dx, y' = s y + dy.
struct Map {
  double s = 1, dx = 0, dy = 0;
  float X(float x) const { return float(s * x + dx); }
  float Y(float y) const { return float(s * y + dy); }
};

// Whether one such map takes each box of `was` onto the box of `now` in
// its place: the words were moved, or moved and set larger or smaller as
// a whole, and an appearance drawn over them then fits them still.
bool OneMap(const std::vector<XQRect>& was, const std::vector<XQRect>& now, Map* out) {
  if (was.empty() || was.size() != now.size()) return false;
  XQRect a = was.front(), b = now.front();
  for (size_t k = 1; k < was.size(); ++k) {
    a = Union(a, was[k]);
    b = Union(b, now[k]);
  }
  const double aw = double(a.right) - a.left, ah = double(a.top) - a.bottom;
  const double bw = double(b.right) - b.left, bh = double(b.top) - b.bottom;
  if (!(aw > 0.01 && ah > 0.01 && bw > 0.01 && bh > 0.01)) return false;
  const double sx = bw / aw, sy = bh / ah;
  if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx - sy) > 0.02 * std::max(sx, sy)) return false;
  Map m;
  m.s = (sx + sy) / 2;
  m.dx = b.left - m.s * a.left;
  m.dy = b.bottom - m.s * a.bottom;
  for (size_t k = 0; k < was.size(); ++k) {
    const XQRect& w = was[k];
    const XQRect& n = now[k];
    const float tolerance = 0.1f + 0.01f * std::max(n.right - n.left, n.top - n.bottom);
    if (std::fabs(m.X(w.left) - n.left) > tolerance || std::fabs(m.X(w.right) - n.right) > tolerance ||
        std::fabs(m.Y(w.bottom) - n.bottom) > tolerance || std::fabs(m.Y(w.top) - n.top) > tolerance) {
      return false;
    }
  }
  *out = m;
  return true;
}

// The annotation's own colour: /C with components.
bool HasColour(SDF::Obj* annot) {
  SDF::Obj* c = xqDictFind(annot, "C");
  return c && xqObjIsKind(c, 7) && (xqObjSize(c) == 1 || xqObjSize(c) == 3 || xqObjSize(c) == 4);
}

// The appearance drawn again over the quadrilaterals, in the annotation's
// colour and opacity, into a new stream: the old one may be another's too,
// and undo puts it back as it was. False, the annotation without one,
// where it cannot be drawn.
bool DrawAgain(SDF::Obj* annot) {
  if (xqDictFind(annot, "AP")) xqDictRemove(annot, "AP");
  if (!HasColour(annot) || xqAnnotQuadCount(annot) == 0) return false;
  return DrawAppearance(annot);
}

// After the quadrilaterals changed from `was` (the rectangle then
// `was_rect`): an appearance of the file's own follows them, its rectangle
// mapped as they were where one map takes them all, or is drawn again over
// them. False where it could be neither: it went.
bool FollowAppearance(SDF::Obj* annot, const std::vector<XQRect>& was, bool had_rect, const XQRect& was_rect) {
  if (!xqDictFind(annot, "AP")) return true;
  Map m;
  if (had_rect && OneMap(was, QuadBoxes(annot), &m)) {
    // Viewers fit the appearance's box into the rectangle: moved as the
    // words were, it shows them as before.
    SetRect(annot, XQRect{m.Y(was_rect.top), m.X(was_rect.left), m.Y(was_rect.bottom), m.X(was_rect.right)});
    return true;
  }
  return DrawAgain(annot);
}

constexpr const char* kQuadKeys[] = {"QuadPoints", "Rect", "AP"};

}  // namespace

int xqAnnotRedrawMarkup(SDF::Obj* annot) {
  if (!annot || !xqDictFind(annot, "AP")) return 0;
  XQFreeDict was = xqDictCreateFree();
  if (!was) return 4;
  xqDictCopyEntry(annot, was.get(), "AP");
  if (DrawAgain(annot)) return 0;
  xqDictCopyEntry(was.get(), annot, "AP");
  YZV_REPORT(35, "Cannot draw the markup annotation again in its own colour");
  return 35;
}

int xqAnnotSetQuads(SDF::Obj* annot, const std::vector<XQRect>& rects, const std::vector<const XQTextLine*>* lines) {
  if (!annot || rects.empty()) {
    YZV_REPORT(19, "No quadrilateral for xqAnnotSetQuads");
    return 19;
  }
  const std::vector<XQRect> was = QuadBoxes(annot);
  XQRect was_rect{};
  const bool had_rect = ReadRect(annot, was_rect);
  XQFreeDict kept = xqDictCreateFree();
  if (!kept) {
    YZV_REPORT(4, "Out of memory (%s)", "xqAnnotSetQuads");
    return 4;
  }
  for (const char* key : kQuadKeys) xqDictCopyEntry(annot, kept.get(), key);
  // Each new quadrilateral's corners lie as those of the one it follows
  // (the last where there are more now): the text runs as it ran.
  std::vector<std::array<float, 8>> likes;
  SDF::Obj* old_quads = QuadPoints(annot);
  for (int k = 0; k < xqAnnotQuadCount(annot) && k < int(rects.size()); ++k) {
    std::array<float, 8> q{};
    if (!QuadNumbers(old_quads, k, q.data())) break;
    likes.push_back(q);
  }
  SDF::Obj* quads = xqDictPutArray(annot, "QuadPoints");
  XQRect all = rects.front();
  for (size_t i = 0; i < rects.size(); ++i) {
    AppendQuad(quads, rects[i], likes.empty() ? nullptr : likes[std::min(i, likes.size() - 1)].data());
    all = Union(all, rects[i]);
    if (lines && i < lines->size() && (*lines)[i]) xqAnnotQuadAlongLine(annot, int(i), (*lines)[i]);
  }
  SetRect(annot, all);
  if (!FollowAppearance(annot, was, had_rect, was_rect)) {
    // Shown without its look it would read as another mark: it stays as
    // it stood, for the caller to name.
    for (const char* key : kQuadKeys) {
      if (xqDictFind(kept.get(), key)) {
        xqDictCopyEntry(kept.get(), annot, key);
      } else if (xqDictFind(annot, key)) {
        xqDictRemove(annot, key);
      }
    }
    YZV_REPORT(35, "Cannot draw the moved markup annotation in its own colour");
    return 35;
  }
  return 0;
}

int xqAnnotFitToChars(XQPage* page, XQTextAnnotRef* ref, XQTextVisual* first, XQTextVisual* last) {
  if (!page || !ref || !first || !last) return 0;
  const XQRect r = Union(CharBox(first), CharBox(last));
  // The line the run now starts on, for the text order of its corners.
  XQTextLine* line = nullptr;
  int at = 0;
  if (ref->galley && !FindInGalley(ref->galley, first, &line, &at)) line = nullptr;
  if (IsLink(ref->annot)) {
    XQRect was{};
    const bool had = ReadRect(ref->annot, was);
    SetRect(ref->annot, r);
    if (had) xqAnnotQuadsFollowRect(ref->annot, was, r);
    for (int k = 0; line && k < xqAnnotQuadCount(ref->annot); ++k) xqAnnotQuadAlongLine(ref->annot, k, line);
    return 0;
  }
  if (IsMarkup(ref->annot)) {
    const std::vector<XQRect> was = QuadBoxes(ref->annot);
    XQRect was_rect{};
    const bool had_rect = ReadRect(ref->annot, was_rect);
    const int status = updateAnnotQuadPointsAndRect(ref->annot, ref->quadIndex, r);
    if (status) return status;
    if (line) xqAnnotQuadAlongLine(ref->annot, ref->quadIndex, line);
    // Its look follows the words, or goes where it cannot.
    if (!FollowAppearance(ref->annot, was, had_rect, was_rect) && xqDictFind(ref->annot, "AP")) {
      xqDictRemove(ref->annot, "AP");
    }
  }
  return 0;
}

int transformLinkAfterReflow(XQPage* page, XQTextAnnotRef* ref) {
  if (!page || !ref || !ref->galley) return 0;
  XQTextLine *first_line = nullptr, *last_line = nullptr;
  int first_index = 0, last_index = 0;
  if (!ref->firstChar || !FindInGalley(ref->galley, ref->firstChar, &first_line, &first_index)) {
    YZV_REPORT(15, "unable to locate text line for transformLinkAfterReflow");
    return 15;
  }
  if (!ref->lastChar || !FindInGalley(ref->galley, ref->lastChar, &last_line, &last_index)) {
    XQTextVisual* before = xqTLGalleyCharAtPos(ref->galley, ref->lastPos - 1, &last_line, &last_index);
    // A soft hyphen the reflow removed leaves the run ending one before.
    const bool hyphen = ref->lastChar && ((ref->lastChar->flags & kXQTextLineHyphen) || xqTextIsSoftHyphen(ref->lastChar));
    if (!before || !hyphen) {
      // The run's end left the galley: rather than walk on past it, the
      // reference goes.
      ref->removed = 1;
      return 0;
    }
    ref->lastChar = before;
  }
  if (first_line == last_line) return xqAnnotFitToChars(page, ref, ref->firstChar, ref->lastChar);
  if (int status = xqAnnotFitToChars(page, ref, ref->firstChar, first_line->chars[first_line->count - 1])) return status;
  const int32_t group = xqAnnotLineGroupId(page, ref->annot);
  int walked = 0;
  for (XQTextLine* l = first_line->next; l && l->galley == &ref->galley->group.header && walked < kMaxWalk;
       l = l->next, ++walked) {
    XQRect r{};
    if (l == last_line) {
      r = Union(CharBox(l->chars[0]), CharBox(ref->lastChar));
    } else if (!LineBox(l, r)) {
      continue;
    }
    if (!xqAnnotCopyToRect(page, ref->annot, r, group, l)) return yzvErrorGet() ? yzvErrorGet() : 4;
    if (l == last_line) break;
  }
  return 0;
}

int xqGalleyApplyTextAnnots(XQPage* page, XQGalley* galley) {
  if (!page || !galley) return 0;
  bool moved = false;
  std::set<SDF::Obj*> gone;
  for (int i = 0; i < galley->textAnnotCount; ++i) {
    XQTextAnnotRef& ref = galley->textAnnots[i];
    if (gone.count(ref.annot)) continue;
    if (ref.moved && !ref.removed) {
      const int status = transformLinkAfterReflow(page, &ref);
      if (status) return status;
      moved = true;
      if (!ref.removed) continue;
    }
    if (ref.removed || !ref.line || ref.line->count == 0 || !InGalley(galley, ref.line)) {
      if (const int status = RemoveRef(page, ref, gone)) return status;
      moved = true;
    }
  }
  if (moved) xqPageDropAnnotItems(page);
  return 0;
}

int xqGalleyFinishTextAnnots(XQPage* page, XQGalley* galley) {
  const int status = xqGalleyApplyTextAnnots(page, galley);
  if (galley) {
    galley->textAnnots = nullptr;  // in the page's object memory
    galley->textAnnotCount = 0;
  }
  return status;
}

}  // namespace kyv::Qestra
