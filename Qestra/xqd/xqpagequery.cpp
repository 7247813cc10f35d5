#include <algorithm>
#include <vector>

#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "SDF/Obj.h"

// Whole-page questions the other modules ask of a loaded page.
namespace kyv::Qestra {
namespace {

// Deeper nesting than any real page has; a hostile tree stops here.
constexpr int kMaxDepth = 1024;

bool TextShowsCharacters(const XQVisual* v) {
  const auto* text = reinterpret_cast<const XQTextVisual*>(v);
  // Mode 3 draws nothing.
  if ((text->render & 0x07) == 3 || !text->string) return false;
  for (int32_t i = 0; i < text->string->length; ++i) {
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
    const bool enter = group->kind == kXQGroupSelect || group->kind == kXQGroupClip || group->kind == kXQGroupForm;
    if (enter && HasText(group->firstChild, depth + 1)) return true;
  }
  return false;
}

void AddBounds(const XQVisual* first, int depth, XQRect& bounds, bool& any) {
  if (depth > kMaxDepth) return;
  for (const XQVisual* v = first; v; v = v->next) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupClip) {
      AddBounds(reinterpret_cast<const XQGroupVisual*>(v)->firstChild, depth + 1, bounds, any);
      continue;
    }
    const XQRect box = xqRectNormalised(xqVisBox(v));
    if (box.top == box.bottom && box.left == box.right) continue;
    xqRectMerge(bounds, any, box);
  }
}

}  // namespace

int xqPageEnsureLoaded(XQPage* page) {
  if (!page || xqPageIsLoaded(page)) return 0;
  return xqPageLoadContent(page);
}

XQVisual* xqPageFirstObject(XQPage* page, int* status) {
  const int loaded = xqPageEnsureLoaded(page);
  if (status) *status = loaded;
  XQVisual* head = xqPageHead(page);
  return head ? head->next : nullptr;
}

std::vector<XQVisual*> xqPageGetVisObjects(XQPage* page) { return xqPageObjectsOfKind(page, -1); }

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
  return para && para->Size() > 0;
}

bool xqPageGetObjectsBounds(XQPage* page, XQRect* out) {
  XQRect bounds = {};
  bool any = false;
  if (page) AddBounds(xqPageFirstObject(page, nullptr), 0, bounds, any);
  if (any) {
    const XQRect crop = xqRectNormalised(xqPageGetCropBox(page));
    bounds.top = std::min(bounds.top, crop.top);
    bounds.bottom = std::max(bounds.bottom, crop.bottom);
    bounds.left = std::max(bounds.left, crop.left);
    bounds.right = std::min(bounds.right, crop.right);
    any = bounds.top > bounds.bottom && bounds.right > bounds.left;
  }
  if (out) *out = any ? bounds : XQRect{};
  return any;
}

}  // namespace kyv::Qestra
