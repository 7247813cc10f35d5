// Annotations over a galley's text: remembering the run each covers,
// adjusting it by an edit and fitting the annotation to it after reflow.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlannotref.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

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

// Appends a rectangle's quadrilateral: upper-left, upper-right, lower-left,
// lower-right.
void AppendQuad(SDF::Obj* quads, const XQRect& r) {
  for (float v : {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom}) xqArrayAppendNumber(quads, v);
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

SDF::Obj* xqAnnotCopyToRect(XQPage* page, SDF::Obj* annot, const XQRect& r, int32_t group) {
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
  if (IsMarkup(copy)) {
    AppendQuad(xqDictPutArray(copy, "QuadPoints"), r);
  }
  SetRect(copy, r);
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

int RemoveRef(XQPage* page, XQTextAnnotRef& ref, std::set<SDF::Obj*>& gone) {
  if (gone.count(ref.annot)) return 0;
  SDF::Obj* quads = QuadPoints(ref.annot);
  if (quads && xqObjSize(quads) > 8) {
    if (int(xqObjSize(quads)) < ref.quadIndex * 8 + 8) {
      YZV_REPORT(19, "/QuadPoints index invalid for deleteAnnotQuad");
      return 19;
    }
    for (int i = 0; i < 8; ++i) xqArrayRemoveAt(quads, ref.quadIndex * 8);
    if (xqDictFind(ref.annot, "AP")) xqDictRemove(ref.annot, "AP");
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
  const float values[8] = {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom};
  for (int i = 0; i < 8; ++i) {
    xqArrayRemoveAt(quads, 8 * k + i);
    xqArrayInsertNumber(quads, 8 * k + i, values[i]);
  }
  XQRect all = QuadBox(quads, 0);
  for (int q = 1; (q + 1) * 8 <= int(xqObjSize(quads)) && q < 10000; ++q) all = Union(all, QuadBox(quads, q));
  SetRect(annot, all);
  return 0;
}

int xqAnnotQuadCount(SDF::Obj* annot) {
  SDF::Obj* quads = QuadPoints(annot);
  return quads ? std::min(xqObjSize(quads) / 8, kMaxWalk) : 0;
}

XQRect xqAnnotQuadBox(SDF::Obj* annot, int k) {
  SDF::Obj* quads = QuadPoints(annot);
  return quads && k >= 0 && k < xqAnnotQuadCount(annot) ? QuadBox(quads, k) : XQRect{};
}

int xqAnnotSetQuads(SDF::Obj* annot, const std::vector<XQRect>& rects) {
  if (!annot || rects.empty()) {
    YZV_REPORT(19, "No quadrilateral for xqAnnotSetQuads");
    return 19;
  }
  SDF::Obj* quads = xqDictPutArray(annot, "QuadPoints");
  XQRect all = rects.front();
  for (const XQRect& r : rects) {
    AppendQuad(quads, r);
    all = Union(all, r);
  }
  SetRect(annot, all);
  if (xqDictFind(annot, "AP")) xqDictRemove(annot, "AP");
  return 0;
}

int xqAnnotFitToChars(XQPage* page, XQTextAnnotRef* ref, XQTextVisual* first, XQTextVisual* last) {
  if (!page || !ref || !first || !last) return 0;
  const XQRect r = Union(CharBox(first), CharBox(last));
  if (IsLink(ref->annot)) {
    SetRect(ref->annot, r);
    return 0;
  }
  if (IsMarkup(ref->annot)) {
    const int status = updateAnnotQuadPointsAndRect(ref->annot, ref->quadIndex, r);
    if (status) return status;
    if (xqDictFind(ref->annot, "AP")) xqDictRemove(ref->annot, "AP");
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
    if (!xqAnnotCopyToRect(page, ref->annot, r, group)) return yzvErrorGet() ? yzvErrorGet() : 4;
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
