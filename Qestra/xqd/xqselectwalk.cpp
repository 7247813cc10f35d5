// Walks and tests over object selections: each object, merging, leaves,
// images, single objects, counting as a user sees it, what can be edited,
// and the ignored flag.
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Groups deeper than real content nests are not walked further.
constexpr int kMaxDepth = 1024;

// Gives null both for a null visual and for one that is not a group, so callers need a single
// test. The cast rests on the type tag and on the group struct beginning with its visual header.
const XQGroupVisual* AsGroup(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP ? reinterpret_cast<const XQGroupVisual*>(v) : nullptr;
}

bool IsImage(const XQVisual* v) { return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE); }

// A group of a closed kind acts as one object: Select, Shade, Form, Text,
// Arrows, Border, Signature.
bool IsClosedGroup(const XQVisual* v) {
  const XQGroupVisual* g = AsGroup(v);
  if (!g) return false;
  switch (g->kind) {
    case 1: case 3: case 4: case 5: case 8: case 9: case 10: return true;
    default: return false;
  }
}

// Depth-first and ending at the first hit. Groups themselves are never handed to the test, so an
// empty group gives false. A null visual does reach it, so the test must accept null.
template <typename Fn>
bool AnyBelow(const XQVisual* v, Fn test, int depth = 0) {
  const XQGroupVisual* g = AsGroup(v);
  if (!g) return test(v);
  if (depth > kMaxDepth) return false;
  for (const XQVisual* c = g->firstChild; c; c = c->next) {
    if (AnyBelow(c, test, depth + 1)) return true;
  }
  return false;
}

// A text group is handed over whole, as is a group past the depth bound; other empty groups yield
// nothing. The next link is read after fn returns, so fn must leave the sibling chain as it is.
template <typename Fn>
void ForLeaves(XQVisual* v, Fn fn, int depth = 0) {
  const XQGroupVisual* g = AsGroup(v);
  if (!g || g->kind == kXQGroupText || depth > kMaxDepth) {
    fn(v);
    return;
  }
  for (XQVisual* c = g->firstChild; c; c = c->next) ForLeaves(c, fn, depth + 1);
}

// Every leaf below a group, galleys entered too.
int LeafCount(const XQVisual* v, int depth = 0) {
  const XQGroupVisual* g = AsGroup(v);
  if (!g) return 1;
  int n = 0;
  // A group past the bound adds nothing, while a leaf at that depth still counts as 1 because it
  // returned earlier.
  if (depth > kMaxDepth) return n;
  for (const XQVisual* c = g->firstChild; c; c = c->next) n += LeafCount(c, depth + 1);
  return n;
}

// The flag goes on the groups as well as their leaves. The visual is written before any test, so
// it must not be null.
void SetIgnored(XQVisual* v, uint8_t value, int depth = 0) {
  v->ignored = value;
  const XQGroupVisual* g = AsGroup(v);
  if (!g || depth > kMaxDepth) return;
  for (XQVisual* c = g->firstChild; c; c = c->next) SetIgnored(c, value, depth + 1);
}

}  // namespace

// A nonzero answer from the callback ends the walk. The result is then the recorded error, or 31
// when none is recorded, so a stopped walk never returns 0.
int xqSelectForEach(XQSelect* sel, XQSelectFn callback, void* userData) {
  if (!sel || !callback) return 0;
  // The callback may add to the selection: entries are read by index.
  for (size_t i = 0; i < sel->objects.size(); ++i) {
    XQVisual* v = sel->objects[i];
    if (v && callback(v, userData)) return yzvErrorGet() ? yzvErrorGet() : 31;
  }
  return 0;
}

int xqSelectMerge(XQSelect* dst, const XQSelect* src, XQPage* page) {
  if (!dst || !src) return 0;
  const std::vector<XQVisual*> objects = src->objects;  // src may be dst
  for (XQVisual* v : objects) {
    if (!v) continue;
    // A failed add ends the merge, and the objects added before it stay in dst.
    if (const int status = xqSelectAdd(dst, page, v)) return status;
  }
  return 0;
}

XQSelect* xqSelectLeaves(const XQSelect* sel, XQPage* page) {
  if (!sel) return nullptr;
  XQSelect* out = xqSelectCreate(sel->doc);
  if (!out) return nullptr;
  for (XQVisual* v : sel->objects) {
    if (v) ForLeaves(v, [&](XQVisual* leaf) { xqSelectAdd(out, page, leaf); });
  }
  return out;
}

// Looks at the selection's own entries only: for an image inside a group it reports 15, though
// xqSelectHasImage may answer 1.
XQVisual* xqSelectFirstImage(const XQSelect* sel) {
  if (sel) {
    for (XQVisual* v : sel->objects) {
      if (IsImage(v)) return v;
    }
  }
  YZV_REPORT(15, "%s", "Unable to locate Image in selection");
  return nullptr;
}

int xqSelectHasImage(const XQSelect* sel) {
  if (!sel) return 0;
  for (XQVisual* v : sel->objects) {
    if (IsImage(v)) return 1;
    const XQGroupVisual* g = AsGroup(v);
    // The kind is checked on the selected group alone; below it, AnyBelow enters groups of every
    // kind.
    if (g && (g->kind == kXQGroupSelect || g->kind == kXQGroupClip || g->kind == kXQGroupForm) && AnyBelow(v, IsImage)) {
      return 1;
    }
  }
  return 0;
}

// Null entries do not count. A lone group that is not closed still returns 1, with outIsGroup left
// 0.
int xqSelectSingleObject(const XQSelect* sel, int* outIsGroup) {
  if (outIsGroup) *outIsGroup = 0;
  if (!sel) return 0;
  const XQVisual* single = nullptr;
  for (const XQVisual* v : sel->objects) {
    if (!v) continue;
    if (single) return 0;
    single = v;
  }
  if (!single) return 0;
  if (outIsGroup) *outIsGroup = IsClosedGroup(single) ? 1 : 0;
  return 1;
}

// An open group counts as one object whatever it holds, a closed one as its leaves. A path, an
// open group and a closed non-text group of three leaves give 1 + 1 + 3 = 5, with outGroups 1.
int xqSelectCountObjects(const XQSelect* sel, int* outGroups, int textGroupsAsOne) {
  if (outGroups) *outGroups = 0;
  if (!sel) return 0;
  int count = 0, groups = 0;
  for (XQVisual* v : sel->objects) {
    if (!v) continue;
    if (!IsClosedGroup(v)) {
      ++count;
      continue;
    }
    ++groups;
    if (textGroupsAsOne && AsGroup(v)->kind == kXQGroupText) {
      ++count;
      continue;
    }
    count += LeafCount(v);
  }
  if (outGroups) *outGroups = groups;
  return count;
}

// One qualifying leaf makes a whole group editable. Images never qualify, nor do paths with link
// flags, even painted ones.
bool xqVisIsEditable(const XQVisual* v) {
  auto visible = [](const XQVisual* o) {
    if (!o) return false;
    if (o->type == XQ_VIS_TEXT) return true;
    if (o->type != XQ_VIS_PATH) return false;
    if (reinterpret_cast<const XQPathVisual*>(o)->linkFlags) return false;
    return xqPathIsFilled(o) || xqPathIsStroked(o, 0);
  };
  if (AsGroup(v)) return AnyBelow(v, visible);
  return visible(v);
}

int xqSelectHasEditable(const XQSelect* sel) {
  if (!sel) return 0;
  for (const XQVisual* v : sel->objects) {
    if (v && xqVisIsEditable(v)) return 1;
  }
  return 0;
}

void xqSelectSetIgnored(XQSelect* sel, uint8_t value) {
  if (!sel) return;
  for (XQVisual* v : sel->objects) {
    if (v) SetIgnored(v, value);
  }
}

}  // namespace kyv::Qestra
