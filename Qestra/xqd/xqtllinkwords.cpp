#include "Qestra/xqd/xqtllinkwords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxAnnots = 10000;
constexpr int kMaxLines = 100000;

bool IsLink(SDF::Obj* annot) {
  SDF::Obj* subtype = annot && xqObjIsKind(annot, 1) ? xqDictFind(annot, "Subtype") : nullptr;
  return subtype && xqObjIsKind(subtype, 2) && std::strcmp(xqObjGetName(subtype), "Link") == 0;
}

bool ReadRect(SDF::Obj* annot, XQRect* out) {
  SDF::Obj* a = xqDictFind(annot, "Rect");
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = xqArrayGet(a, i);
    if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) return false;
    v[i] = xqObjGetDouble(n);
  }
  *out = XQRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])), float(std::min(v[1], v[3])),
                float(std::max(v[0], v[2]))};
  return out->right > out->left && out->top > out->bottom;
}

// The four numbers of an annotation's rectangle as the file writes them.
struct RectNumbers {
  double v[4] = {};
  bool read = false;
};

RectNumbers NumbersOf(SDF::Obj* annot) {
  RectNumbers out;
  SDF::Obj* a = xqDictFind(annot, "Rect");
  if (!a || !xqObjIsKind(a, 7) || xqObjSize(a) < 4) return out;
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = xqArrayGet(a, i);
    if (!n || !xqObjIsKind(n, 5)) return out;
    out.v[i] = xqObjGetDouble(n);
  }
  out.read = true;
  return out;
}

void PutNumbers(XQPage* page, SDF::Obj* annot, const RectNumbers& r) {
  SDF::Obj* a = xqDictPutArray(annot, "Rect");
  for (double v : r.v) xqArrayAppendNumber(a, v);
  xqPageDropAnnotItems(page);
}

// A link moved onto its words: undoing the edit that moved them puts it
// back where it stood.
struct MovedLink : XQUndoAction {
  MovedLink(XQPage* p, SDF::Obj* a, const RectNumbers& was, const RectNumbers& now)
      : page(p), annot(a), before(was), after(now) {}
  void Undo() override { PutNumbers(page, annot, before); }
  void Redo() override { PutNumbers(page, annot, after); }
  XQPage* page;
  SDF::Obj* annot;
  RectNumbers before, after;
};

XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

// Each printing character of the galley's lines with its box (content
// space) and its line.
template <typename Fn>
void EachPrinting(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      if (b.right > b.left && b.top > b.bottom) fn(c, b, l);
    }
  }
}

}  // namespace

void xqTLNoteLinkWords(XQPage* page, XQGalley* g, std::vector<XQLinkWords>* out) {
  out->clear();
  if (!page || !g || !g->firstLine) return;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots; ++i) {
    SDF::Obj* annot = xqPageGetAnnot(page, i);
    XQRect rect{};
    if (!IsLink(annot) || !ReadRect(annot, &rect)) continue;
    // Links away from the galley's frame hold none of its words.
    if (rect.left > frame.right || rect.right < frame.left || rect.bottom > frame.top || rect.top < frame.bottom) {
      continue;
    }
    XQLinkWords link{annot, rect, {}, {}};
    const XQTextLine* first_line = nullptr;
    EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l) {
      const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
      if (x < rect.left || x > rect.right || y < rect.bottom || y > rect.top) return;
      link.words = link.chars.empty() ? b : Union(link.words, b);
      link.chars.push_back(c);
      if (!first_line) first_line = l;
      link.oneLine = link.oneLine && l == first_line;
    });
    if (!link.chars.empty()) out->push_back(std::move(link));
  }
}

int xqTLFollowLinkWords(XQPage* page, XQGalley* g, const std::vector<XQLinkWords>& links) {
  if (!page || !g || !g->firstLine || links.empty()) return 0;
  std::unordered_map<const XQTextVisual*, std::pair<XQRect, const XQTextLine*>> now;
  EachPrinting(g, [&](const XQTextVisual* c, const XQRect& b, const XQTextLine* l) { now[c] = {b, l}; });
  XQUndoEdit edit(xqPageGetDoc(page), "links", true);
  int moved = 0;
  for (const XQLinkWords& link : links) {
    // The link is looked for among the page's annotations: one an edit
    // took away is not touched.
    bool present = false;
    for (int i = 0; i < xqPageAnnotCount(page) && i < kMaxAnnots && !present; ++i) {
      present = xqPageGetAnnot(page, i) == link.annot;
    }
    if (!present) continue;
    // Letters replaced inside the link leave its ends standing: the new
    // ones lie between them, so the link still runs from end to end. Where
    // an end went, what the link now covers is not known.
    const auto front = now.find(link.chars.front()), back = now.find(link.chars.back());
    if (front == now.end() || back == now.end()) continue;
    // The words' box on each line from the first end's to the last end's.
    std::vector<XQRect> pieces;
    const XQTextLine* first_line = front->second.second;
    const XQTextLine* last_line = back->second.second;
    bool reached = false, in_run = false;
    int walked = 0;
    for (const XQTextLine* l = first_line; l && l->galley == &g->group.header && walked < kMaxLines && !reached;
         l = l->next, ++walked) {
      bool any = false;
      XQRect box{};
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        in_run = in_run || c == link.chars.front();
        const auto at = in_run ? now.find(c) : now.end();
        if (at != now.end()) {
          box = any ? Union(box, at->second.first) : at->second.first;
          any = true;
        }
        if (c == link.chars.back() && in_run) {
          reached = true;
          break;
        }
      }
      if (any) pieces.push_back(box);
    }
    // A link drawn over several lines is the file's own shape: it is not
    // cut up into lines of its own.
    if (!reached || pieces.empty() || (pieces.size() > 1 && (first_line == last_line || !link.oneLine))) continue;
    // Each piece keeps the margins the link had round its words (in
    // proportion to their height).
    const auto with_margins = [&](const XQRect& words) {
      const float was_height = link.words.top - link.words.bottom, height = words.top - words.bottom;
      const float scale = was_height > 0 && height > 0 ? height / was_height : 1.0f;
      return XQRect{words.top + (link.rect.top - link.words.top) * scale,
                    words.left - (link.words.left - link.rect.left) * scale,
                    words.bottom - (link.words.bottom - link.rect.bottom) * scale,
                    words.right + (link.rect.right - link.words.right) * scale};
    };
    const XQRect rect = with_margins(pieces.front());
    if (pieces.size() == 1 && std::fabs(rect.top - link.rect.top) < 0.01f &&
        std::fabs(rect.left - link.rect.left) < 0.01f && std::fabs(rect.bottom - link.rect.bottom) < 0.01f &&
        std::fabs(rect.right - link.rect.right) < 0.01f) {
      continue;
    }
    const RectNumbers was = NumbersOf(link.annot);
    SDF::Obj* a = xqDictPutArray(link.annot, "Rect");
    for (float v : {rect.left, rect.bottom, rect.right, rect.top}) xqArrayAppendNumber(a, v);
    // The move joins the edit that moved the words, so that undoing it
    // takes the link back with them.
    if (was.read && !edit.RecordAction(page, std::make_unique<MovedLink>(page, link.annot, was, NumbersOf(link.annot)))) {
      PutNumbers(page, link.annot, was);
      yzvErrorClear();
      continue;
    }
    // Words that now wrap take one link a line, all of one group.
    if (pieces.size() > 1) {
      const int32_t group = xqAnnotLineGroupId(page, link.annot);
      for (size_t k = 1; k < pieces.size(); ++k) {
        SDF::Obj* copy = xqAnnotCopyToRect(page, link.annot, with_margins(pieces[k]), group);
        if (!copy) break;
        std::unique_ptr<XQUndoAction> added = xqUndoAnnotAdded(page, copy);
        if (added && !edit.RecordAction(page, std::move(added))) {
          yzvErrorClear();
          break;
        }
      }
    }
    ++moved;
  }
  if (moved) xqPageDropAnnotItems(page);
  edit.Commit();
  return moved;
}

}  // namespace kyv::Qestra
