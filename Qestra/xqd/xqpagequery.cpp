/*
 * Answers whole-page questions, mostly by walking the page's linked list of visuals and going down
 * into groups through `firstChild`. The object walks start at `xqPageFirstObject`, which loads the
 * content on demand, so a plain query can trigger a load. Text flow and page links are read from
 * the page's galley list and the galleys' dictionaries instead. Rectangles have `top` above
 * `bottom`, and an `any` flag travels with the bounds being gathered, because an empty rectangle
 * alone cannot say that nothing was found. `xqPageReflow` and `xqPageAppendObject` act on the page
 * rather than just read it.
 */
#include <algorithm>
#include <span>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtltab.h"

// Whole-page questions the other modules ask of a loaded page.
namespace kyv::Qestra {
namespace {

// Deeper nesting than any real page has; a hostile tree stops here.
constexpr int kMaxDepth = 1024;

// Only the low three bits of `render` are compared, so 0x0B masks to 3 and counts as mode 3.
bool TextShowsCharacters(const XQVisual* v) {
  const auto* text = reinterpret_cast<const XQTextVisual*>(v);
  // Mode 3 draws nothing.
  if ((text->render & 0x07) == 3 || !text->string) return false;
  for (int32_t i = 0; i < text->string->length; ++i) {
    // Spaces and control codes are 32 or below, so a string of blanks alone does not count as
    // text.
    if (text->string->chars[i].ch > 32) return true;
  }
  return false;
}

bool HasText(const XQVisual* first, int depth) {
  if (depth > kMaxDepth) return false;
  for (const XQVisual* v = first; v; v = v->next) {
    if (v->type == XQ_VIS_TEXT && TextShowsCharacters(v)) return true;
    if (v->type != XQ_VIS_GROUP) continue;
    const auto* group = reinterpret_cast<const XQGroupVisual*>(v);
    // A text group is text however its children read.
    if (group->kind == kXQGroupText) return true;
    // Groups of any other kind are not entered, so text beneath them does not make the answer
    // true.
    const bool enter = group->kind == kXQGroupSelect || group->kind == kXQGroupClip || group->kind == kXQGroupForm;
    if (enter && HasText(group->firstChild, depth + 1)) return true;
  }
  return false;
}

// `bounds` and `any` accumulate across the recursion; the caller starts `any` at false so that the
// first box is not merged with the zero rectangle.
void AddBounds(const XQVisual* first, int depth, XQRect& bounds, bool& any) {
  if (depth > kMaxDepth) return;
  for (const XQVisual* v = first; v; v = v->next) {
    if (v->hidden) continue;
    // A clip group is measured by its children; every other group counts by its own box and is not
    // entered.
    if (v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupClip) {
      AddBounds(reinterpret_cast<const XQGroupVisual*>(v)->firstChild, depth + 1, bounds, any);
      continue;
    }
    const XQRect box = xqRectNormalised(xqVisBox(v));
    // Only a box without extent both ways is dropped. A flat one, such as left 10, right 200 with
    // top and bottom both 100, still counts.
    if (box.top == box.bottom && box.left == box.right) continue;
    xqRectMerge(bounds, any, box);
  }
}

}  // namespace

int xqPageEnsureLoaded(XQPage* page) {
  if (!page || xqPageIsLoaded(page)) return 0;
  return xqPageLoadContent(page);
}

// The list's head is a placeholder, so the first object is the one after it. A null result can
// mean an empty page or a failed load; `status` tells them apart.
XQVisual* xqPageFirstObject(XQPage* page, int* status) {
  const int loaded = xqPageEnsureLoaded(page);
  if (status) *status = loaded;
  XQVisual* head = xqPageHead(page);
  return head ? head->next : nullptr;
}

std::vector<XQVisual*> xqPageGetVisObjects(XQPage* page) { return xqPageObjectsOfKind(page, -1); }

// Looks at the top level only: a group is returned as one object and its children are not listed.
// A negative `kind` matches every type.
std::vector<XQVisual*> xqPageObjectsOfKind(XQPage* page, int kind) {
  std::vector<XQVisual*> out;
  for (XQVisual* v = xqPageFirstObject(page, nullptr); v; v = v->next) {
    if (!v->hidden && (kind < 0 || v->type == kind)) out.push_back(v);
  }
  return out;
}

bool xqPageHasText(XQPage* page) { return page && HasText(xqPageFirstObject(page, nullptr), 0); }

bool xqPageHasParaStyles(XQPage* page) {
  SDF::Obj* para = xqDictGetDict(xqPageGetResources(page), "Para");
  return para && xqDictSize(para) > 0;
}

namespace {

// The bounds clipped to the page's crop box; `any` turns false when nothing
// of them shows.
XQRect WithinCrop(XQPage* page, XQRect bounds, bool& any) {
  if (!any) return XQRect{};
  const XQRect crop = xqRectNormalised(xqPageGetCropBox(page));
  bounds.top = std::min(bounds.top, crop.top);
  bounds.bottom = std::max(bounds.bottom, crop.bottom);
  bounds.left = std::max(bounds.left, crop.left);
  bounds.right = std::min(bounds.right, crop.right);
  // With a crop from 0 to 612 across, bounds of 500 to 700 become 500 to 612, while 620 to 700
  // become 620 to 612 and fail the test.
  any = bounds.top > bounds.bottom && bounds.right > bounds.left;
  return any ? bounds : XQRect{};
}

}  // namespace

bool xqPageGetObjectsBounds(XQPage* page, XQRect* out) {
  XQRect bounds = {};
  bool any = false;
  if (page) AddBounds(xqPageFirstObject(page, nullptr), 0, bounds, any);
  if (page) bounds = WithinCrop(page, bounds, any);
  if (out) *out = any ? bounds : XQRect{};
  return any;
}

namespace {

// The paths of the tree, into every group, that the test picks.
template <typename Fn>
void ForEachPath(const XQVisual* first, int depth, Fn&& fn) {
  if (depth > kMaxDepth) return;
  for (const XQVisual* v = first; v; v = v->next) {
    // A hidden group takes its whole subtree out of the walk.
    if (v->hidden) continue;
    if (v->type == XQ_VIS_GROUP) {
      ForEachPath(reinterpret_cast<const XQGroupVisual*>(v)->firstChild, depth + 1, fn);
    } else if (v->type == XQ_VIS_PATH) {
      fn(v);
    }
  }
}

}  // namespace

void xqPageGetRotationMatrix(XQPage* page, float matrix[6]) {
  if (!matrix) return;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  // Written first, so a null page or one without a quarter turn still gets a usable matrix.
  std::copy(identity, identity + 6, matrix);
  const int quadrant = page ? xqPageGetQuadrant(page) : 0;
  if (quadrant < 1 || quadrant > 3) return;
  // Quarter turns clockwise, as the page is shown, exact in every entry.
  static const float kCos[4] = {1, 0, -1, 0};
  static const float kSin[4] = {0, 1, 0, -1};
  const float c = kCos[quadrant], s = kSin[quadrant];
  const XQRect media = xqRectNormalised(xqPageGetMediaBox(page));
  const float cx = (media.left + media.right) / 2, cy = (media.top + media.bottom) / 2;
  matrix[0] = c;
  matrix[1] = -s;
  matrix[2] = s;
  matrix[3] = c;
  // The shift keeps the media box's centre fixed. For quadrant 1 and a box of 0 0 600 800 the
  // matrix is 0 -1 1 0 -100 700, which takes (300, 400) to itself.
  matrix[4] = cx - c * cx - s * cy;
  matrix[5] = cy + s * cx - c * cy;
}

bool xqPageGetClipBounds(XQPage* page, XQRect* out) {
  XQRect bounds = {};
  bool any = false;
  if (page) {
    ForEachPath(xqPageFirstObject(page, nullptr), 0, [&](const XQVisual* v) {
      if (xqPathIsClip(v)) xqRectMerge(bounds, any, xqRectNormalised(xqVisBox(v)));
    });
  }
  // A null page leaves `any` false, and `WithinCrop` then returns before it asks for the crop box.
  bounds = WithinCrop(page, bounds, any);
  if (out) *out = bounds;
  return any;
}

// Unlike the object and clip bounds, these are not cut to the crop box.
bool xqPageGetStrokeBounds(XQPage* page, XQRect* out) {
  XQRect bounds = {};
  bool any = false;
  if (page) {
    ForEachPath(xqPageFirstObject(page, nullptr), 0, [&](const XQVisual* v) {
      if (!xqPathIsStroked(v, 1)) return;
      // Half the line lies outside the path's own points, as far each way
      // as its pen reaches under its matrix.
      const auto* path = reinterpret_cast<const XQPathVisual*>(v);
      const XQPoint half = xqPathPagePenReach(v);
      if (!path->points || path->pointCount <= 0) return;
      // Measured from the path's points, then widened: points from 100 to 200 across with a reach
      // of 2 give 98 to 202.
      XQRect box = xqBoundsOf<XQRect>(std::span<const XQPoint>(path->points, size_t(path->pointCount)));
      box.left -= half.x;
      box.right += half.x;
      box.bottom -= half.y;
      box.top += half.y;
      xqRectMerge(bounds, any, box);
    });
  }
  if (out) *out = any ? bounds : XQRect{};
  return any;
}

std::vector<XQVisual*> xqPageGetGalleys(XQPage* page) {
  std::vector<XQVisual*> out;
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return out;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed) continue;
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    // A galley that goes on from one of another page belongs to that page's story.
    SDF::Obj* prev_page = g->prevId ? xqDictFind(dict, "PrevPg") : nullptr;
    // On the page with index 4, a galley whose `PrevPg` is 3 is left out; one whose `PrevPg` is 4
    // stays, as does one without the entry.
    if (prev_page && xqObjIsKind(prev_page, 5) && int(xqObjGetDouble(prev_page)) != xqPageGetIndex(page)) continue;
    out.push_back(box);
  }
  yzvErrorClear();
  return out;
}

// Follows forward links only, and gives each page once, in the order the galleys first name it.
std::vector<int> xqPageLinkedPages(XQPage* page) {
  std::vector<int> out;
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return out;
  const int self = xqPageGetIndex(page);
  const int count = xqDocGetPageCount(xqPageGetDoc(page));
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (g && g->removed) continue;
    SDF::Obj* next_page = g && g->nextId ? xqDictFind(xqTLGalleyGetDict(g), "NextPg") : nullptr;
    if (!next_page || !xqObjIsKind(next_page, 5)) continue;
    const double q = xqObjGetDouble(next_page);
    // The negated test also rejects NaN, and it must come before `int(q)`, since converting a
    // value out of range is undefined. With 10 pages and `self` 2, a 3 passes while -1, 2 and 10
    // do not.
    if (!(q >= 0 && q < count) || int(q) == self) continue;
    if (std::find(out.begin(), out.end(), int(q)) == out.end()) out.push_back(int(q));
  }
  yzvErrorClear();
  return out;
}


SDF::Obj* xqPageFindResource(XQPage* page, const char* category, const char* name) {
  if (!category || !name) return nullptr;
  SDF::Obj* entries = xqDictGetDict(xqPageGetResources(page), category);
  SDF::Obj* found = entries ? xqDictFind(entries, name) : nullptr;
  yzvErrorClear();
  return found;
}


int xqPageReflow(XQPage* page) {
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return 0;
  XQDoc* doc = xqPageGetDoc(page);
  // Processing the text again is no edit of the page.
  const uint8_t was = xqDocSuppressChanges(doc, 1);
  int first_error = 0;
  // Looping over a copy keeps the iteration valid if a step changes the page's own list.
  const std::vector<XQVisual*> boxes = *galleys;
  for (XQVisual* box : boxes) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed || !g->firstLine) continue;
    // A failed step skips the later ones for this galley only. The other galleys and the runaround
    // still run, and the first error is what the caller gets.
    int status = xqTLGalleyAnalyse(g);
    if (!status && xqGetDoTabs()) {
      const int tabs = xqTLDetectTabs(g->firstLine);
      // A negative result is an error code with its sign turned; zero or more is success.
      if (tabs < 0) status = -tabs;
    }
    if (!status) xqTLDetectLists(g->firstLine);
    if (status && !first_error) first_error = status;
  }
  const int runaround = xqPageApplyRunaround(page, 0);
  if (!first_error) first_error = runaround;
  xqDocSuppressChanges(doc, was);
  return first_error;
}


int xqPageWalkResources(XQPage* page, XQFontResourceFn fn, void* data) {
  if (!page || !fn) return 0;
  return xqWalkFontResources(xqPageGetResources(page), xqPageGetDict(page), fn, data);
}


void xqPageAppendObject(XQPage* page, XQVisual* v) {
  if (page && v) xqVisInsertAfter(page, xqPageGetTail(page), v);
}

bool xqPageOwnsPointer(XQPage* page, const void* pointer) {
  if (!page || !pointer) return false;
  const auto* p = static_cast<const unsigned char*>(pointer);
  // Each block's data area follows its header; what was cut from it lies
  // before its free space.
  for (const yzvChain* b = xqPageGetObjectChain(page); b; b = b->next) {
    const auto* data = reinterpret_cast<const unsigned char*>(b + 1);
    // Only the used part of a block counts: with a capacity of 4096 and 1000 remaining, offset
    // 3095 belongs to the page and 3096 does not. The pointer need not be the start of an object.
    if (p >= data && p < data + (b->capacity - b->remaining)) return true;
  }
  return false;
}

}  // namespace kyv::Qestra
