/*
 * Builds, edits and queries the tree of grouped visuals. Siblings are chained by next and prev,
 * group points to the parent, and a first child has the group itself as its prev. xqGroupBegin
 * links a new group in and pushes it on an XQGroupStack; the close calls pop it and work out its
 * box from its children's boxes, which is why inner groups must close first. Queries climb the
 * group links or descend from firstChild, and the recursive ones carry a depth bound. Casts
 * between XQVisual and XQGroupVisual rely on header being the first member.
 */
#include "Qestra/xqd/xqgroup.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {

// Follows xqGroupGetKind, so null reads as "Select", a visual that is no group as "Generic", and a
// kind above 10 as "Unknown".
const char* xqGroupKindName(const XQVisual* group) {
  static constexpr const char* kNames[] = {"Generic", "Select", "Clip",   "Shade",  "Form",     "Text",
                                           "Pending", "Control", "Arrows", "Border", "Signature"};
  const int kind = xqGroupGetKind(group);
  return kind >= 0 && kind <= 10 ? kNames[kind] : "Unknown";
}

bool xqGroupIsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }
// 0 is a real kind as well as the answer for a visual that is no group, so 0 alone does not prove
// a group.
int xqGroupGetKind(const XQVisual* v) {
  if (!v) return 1;
  return xqGroupIsGroup(v) ? reinterpret_cast<const XQGroupVisual*>(v)->kind : 0;
}
bool xqGroupIsText(const XQVisual* v) { return xqGroupIsGroup(v) && xqGroupGetKind(v) == kXQGroupText; }
bool xqGroupIsClip(const XQVisual* v) { return xqGroupIsGroup(v) && xqGroupGetKind(v) == kXQGroupClip; }

XQVisual* xqGroupFirstChild(const XQVisual* v) {
  return xqGroupIsGroup(v) ? reinterpret_cast<const XQGroupVisual*>(v)->firstChild : nullptr;
}

XQVisual* xqGroupLastChild(const XQVisual* v) {
  XQVisual* c = xqGroupFirstChild(v);
  while (c && c->next) c = c->next;
  return c;
}

XQVisual* xqGroupEnclosingForm(const XQVisual* v) {
  for (XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (xqGroupGetKind(g) == kXQGroupForm) return g;
  }
  return nullptr;
}

// Looks at ancestors at any depth, starting from the parent, so a group does not contain itself.
bool xqGroupContains(const XQVisual* group, const XQVisual* v) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g == group) return true;
  }
  return false;
}

XQGroupVisual* xqGroupCreate(yzvChain* pool, int kind, XQVisual* first_child, const float* matrix) {
  auto* g = reinterpret_cast<XQGroupVisual*>(xqVisCreate(pool, XQ_VIS_GROUP, 0));
  if (!g) return nullptr;
  g->kind = uint8_t(kind);
  static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(matrix ? matrix : kIdentity, (matrix ? matrix : kIdentity) + 6, g->matrix);
  // placed starts out equal to matrix, whether that was given or is the identity.
  std::copy(g->matrix, g->matrix + 6, g->placed);
  if (first_child) {
    // Just this one child is adopted: its next link is cut, so visuals that followed it do not
    // come along. The group then takes over the child's content and order indexes and its box.
    first_child->next = nullptr;
    xqVisAppendChild(g, first_child);
    g->header.contentIndex = first_child->contentIndex;
    g->header.orderIndex = first_child->orderIndex;
    xqGroupComputeQuad(g);
  }
  return g;
}

// The child must already be out of its old chain, since its links are overwritten without mending
// its former neighbours. The group's box is not worked out again here.
void xqGroupInsertFirstChild(XQGroupVisual* group, XQVisual* child) {
  if (!group || !child) return;
  XQVisual* old = group->firstChild;
  group->firstChild = child;
  child->prev = &group->header;
  child->group = &group->header;
  child->next = old;
  if (old) old->prev = child;
}

// Puts the run from child to tail ahead of the children already there: a run 1, 2 before 3, 4
// gives 1, 2, 3, 4. The tail must be reachable from child; a null tail means child alone.
void xqGroupSetFirstChild(XQGroupVisual* group, XQVisual* child, XQVisual* tail) {
  if (!group || !child) return;
  if (!tail) tail = child;
  XQVisual* old = group->firstChild;
  group->firstChild = child;
  child->prev = &group->header;
  int walked = 0;
  // The walk stops at the tail, so visuals after it keep their parent, and the count ends a chain
  // that loops.
  for (XQVisual* v = child; v && walked < 10000000; v = v == tail ? nullptr : v->next, ++walked) v->group = &group->header;
  tail->next = old;
  if (old) old->prev = tail;
}

// Puts the children in the group's place among its siblings and takes the group out. Returns the
// sibling that followed the group, so null can mean that it was last, that it had no children or
// that it was not linked. The group's matrix is not applied to the children here.
XQVisual* xqGroupUngroup(XQPage* page, XQGroupVisual* group) {
  if (!group || !group->header.prev) return nullptr;
  XQVisual* self = &group->header;
  XQVisual* after = self->next;
  XQVisual* first = group->firstChild;
  if (!first) {
    xqVisUnlink(page, self);
    return nullptr;
  }
  XQVisual* last = first;
  while (last->next) last = last->next;
  // The group gives up its children before they are spliced in, so they never hang both below it
  // and beside it.
  group->firstChild = nullptr;
  group->lastHint = nullptr;
  first->prev = nullptr;
  if (page) {
    xqVisSpliceAfter(page, self, first, last);
  } else {
    // No page to keep a tail for: the same splice by hand.
    for (XQVisual* v = first; v; v = v->next) v->group = self->group;
    first->prev = self;
    last->next = after;
    if (after) after->prev = last;
    self->next = first;
  }
  xqVisUnlink(page, self);
  return after;
}

// Reads the children's stored boxes without descending, so nested groups must have theirs worked
// out first. When no child has a box, the old one stays.
void xqGroupComputeQuad(XQGroupVisual* group) {
  if (!group) return;
  bool any = false;
  XQRect box{};
  for (XQVisual* c = group->firstChild; c; c = c->next) {
    const XQRect& b = c->bbox;
    // An all-zero box means none was set; merging it would stretch the result to the origin.
    if (b.top == 0 && b.bottom == 0 && b.left == 0 && b.right == 0) continue;
    xqRectMerge(box, any, b);
  }
  if (!any) return;
  group->header.bbox = box;
  // Corner order is left bottom, left top, right top, right bottom.
  group->header.quad[0] = {box.left, box.bottom};
  group->header.quad[1] = {box.left, box.top};
  group->header.quad[2] = {box.right, box.top};
  group->header.quad[3] = {box.right, box.bottom};
}

// Null comes back for a missing stack, a full one or a failed creation, and nothing is pushed
// then. A parent takes precedence over the page; with neither, the group is on the stack but
// linked nowhere.
XQGroupVisual* xqGroupBegin(XQPage* page, yzvChain* pool, XQGroupStack* stack, XQGroupVisual* parent, int kind,
                            int gstate_depth) {
  if (!stack) return nullptr;
  // top is the index of the innermost open group and -1 when there is none, so top + 1 is the
  // number open. The limit is reported once per stack, while refused counts each refusal.
  if (stack->top + 1 >= kXQMaxOpenGroups) {
    if (!stack->reported) YZV_REPORT(28, "Limit check");
    stack->reported = true;
    ++stack->refused;
    return nullptr;
  }
  XQGroupVisual* g = xqGroupCreate(pool, kind, nullptr, nullptr);
  if (!g) return nullptr;
  if (parent) {
    xqVisAppendChild(parent, &g->header);
  } else if (page) {
    xqVisInsertAfter(page, xqPageGetTail(page), &g->header);
  }
  stack->entries[++stack->top] = {g, gstate_depth};
  return g;
}

// Closes from the innermost outwards and stops at the first shallower entry. With depths 0, 1 and
// 3 open, closing at 1 ends the groups at 3 and 1 and leaves the one at 0.
void xqGroupCloseAtDepth(XQGroupStack* stack, int depth) {
  if (!stack) return;
  while (stack->top >= 0 && stack->entries[stack->top].depth >= depth) {
    xqGroupComputeQuad(stack->entries[stack->top].group);
    --stack->top;
  }
}

// floor is a stack index, not a depth: with top at 4 and floor 2, entries 4, 3 and 2 are closed
// and top becomes 1.
void xqGroupCloseTo(XQGroupStack* stack, int floor) {
  if (!stack) return;
  while (stack->top >= floor && stack->top >= 0) {
    xqGroupComputeQuad(stack->entries[stack->top].group);
    --stack->top;
  }
}

// Groups below floor stay hidden from the caller, even though they are still open.
XQGroupVisual* xqGroupCurrent(const XQGroupStack* stack, int floor) {
  if (!stack || stack->top < floor || stack->top < 0) return nullptr;
  return stack->entries[stack->top].group;
}

// 8 to 10 are Arrows, Border and Signature in xqGroupKindName's table. Clip groups do not count,
// so the searches for a closed group climb straight through them.
bool xqGroupIsClosedKind(const XQVisual* v) {
  if (!xqGroupIsGroup(v)) return false;
  const int kind = xqGroupGetKind(v);
  return kind == kXQGroupSelect || kind == kXQGroupShade || kind == kXQGroupForm || kind == kXQGroupText ||
         (kind >= 8 && kind <= 10);
}
bool xqGroupIsShade(const XQVisual* v) { return xqGroupIsGroup(v) && xqGroupGetKind(v) == kXQGroupShade; }
bool xqGroupIsForm(const XQVisual* v) { return xqGroupIsGroup(v) && xqGroupGetKind(v) == kXQGroupForm; }

namespace {

int SetFormValue(XQVisual* first, float value, int depth) {
  if (depth > kXQMaxOpenGroups) return 0;
  int set = 0;
  for (XQVisual* v = first; v; v = v->next) {
    // Shade and text groups are skipped with all they hold, so a form nested in one keeps its
    // value.
    if (!xqGroupIsGroup(v) || xqGroupIsShade(v) || xqGroupIsText(v)) continue;
    auto* g = reinterpret_cast<XQGroupVisual*>(v);
    if (xqGroupIsForm(v)) {
      g->formValueSet = 1;
      g->formValue = value;
      ++set;
    }
    set += SetFormValue(g->firstChild, value, depth + 1);
  }
  return set;
}

}  // namespace

int xqPageSetFormValue(XQPage* page, float value) {
  return page ? SetFormValue(xqPageFirstVisual(page), value, 0) : 0;
}

float xqGroupFormValue(const XQVisual* v) {
  if (!xqGroupIsForm(v)) return 0;
  const auto* g = reinterpret_cast<const XQGroupVisual*>(v);
  // The flag tells a stored 0 from no value at all: an untouched form gives 1, and a visual that
  // is no form gives 0.
  return g->formValueSet ? g->formValue : 1.0f;
}
XQVisual* xqGroupEnclosing(const XQVisual* v) { return v ? v->group : nullptr; }

XQVisual* xqGroupEnclosingClosed(const XQVisual* v) {
  for (XQVisual* g = xqGroupEnclosing(v); g; g = g->group) {
    if (xqGroupIsClosedKind(g)) return g;
  }
  return nullptr;
}

// Climbs to the top instead of stopping at the first match. For a visual in a text group in a clip
// group in a form, this gives the form where xqGroupEnclosingClosed gives the text group.
XQVisual* xqGroupOutermostClosed(const XQVisual* v) {
  XQVisual* outermost = nullptr;
  for (XQVisual* g = xqGroupEnclosing(v); g; g = g->group) {
    if (xqGroupIsClosedKind(g)) outermost = g;
  }
  return outermost;
}

namespace {

constexpr int kMaxGroupDepth = 1100;

// Depth-first search that stops at the first match. fn sees each child, groups included, before
// descend decides whether to look inside it; the starting group itself is not tested.
template <class Fn>
bool AnyBelow(const XQVisual* group, Fn fn, bool (*descend)(const XQVisual*), int depth) {
  if (!xqGroupIsGroup(group) || depth > kMaxGroupDepth) return false;
  for (XQVisual* c = xqGroupFirstChild(group); c; c = c->next) {
    if (fn(c)) return true;
    if (xqGroupIsGroup(c) && descend(c) && AnyBelow(c, fn, descend, depth + 1)) return true;
  }
  return false;
}

// Groups add what they hold but not themselves, so an empty group adds 0. With skipNoPaint set,
// paths whose paintOp is 10 are left out.
int Leaves(const XQVisual* group, int skipNoPaint, int depth) {
  if (depth > kMaxGroupDepth) return 0;
  int n = 0;
  for (XQVisual* c = xqGroupFirstChild(group); c; c = c->next) {
    if (xqGroupIsGroup(c)) {
      n += Leaves(c, skipNoPaint, depth + 1);
    } else if (!(skipNoPaint && c->type == XQ_VIS_PATH && reinterpret_cast<const XQPathVisual*>(c)->paintOp == 10)) {
      ++n;
    }
  }
  return n;
}

}  // namespace

XQVisual* xqGroupLastChildOrSelf(const XQVisual* v) {
  XQVisual* last = xqGroupLastChild(v);
  return last ? last : const_cast<XQVisual*>(v);
}

XQVisual* xqVisLastInChain(const XQVisual* v) {
  XQVisual* last = const_cast<XQVisual*>(v);
  for (int walked = 0; last && last->next && walked < 10000000; ++walked) last = last->next;
  return last;
}

XQVisual* xqGroupEnclosingSignature(const XQVisual* v) {
  for (XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (xqGroupGetKind(g) == 10) return g;
  }
  return nullptr;
}

// Climbs to the nearest ancestor that has a next sibling and returns that sibling. v's own next is
// not looked at, so this suits a walk that has run out of siblings at v's level.
XQVisual* xqGroupNextAfter(const XQVisual* v) {
  for (XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g->next) return g->next;
  }
  return nullptr;
}

// Looks inside select, clip and form groups only; an image within a text or shade group does not
// count.
bool xqGroupHasImage(const XQVisual* group) {
  return AnyBelow(
      group, [](const XQVisual* c) { return c->type == XQ_VIS_IMAGE || c->type == XQ_VIS_INLINE_IMAGE; },
      [](const XQVisual* g) {
        const int kind = xqGroupGetKind(g);
        return kind == kXQGroupSelect || kind == kXQGroupClip || kind == kXQGroupForm;
      },
      0);
}

// Looks inside groups of every kind, but images alone do not count as content here.
bool xqGroupHasVisibleContent(const XQVisual* group) {
  return AnyBelow(
      group,
      [](const XQVisual* c) {
        return c->type == XQ_VIS_TEXT || (c->type == XQ_VIS_PATH && (xqPathIsFilled(c) || xqPathIsStroked(c, 0)));
      },
      [](const XQVisual*) { return true; }, 0);
}

// A null b asks whether a is at the top level.
bool xqGroupSameGroup(const XQVisual* a, const XQVisual* b) {
  if (!a) return false;
  return b ? a->group == b->group : a->group == nullptr;
}

// 0 when both share a parent, or when their parent clip groups have matching boxes; 1 also covers
// whatever cannot be compared. Just the first child's box is compared, not the clip's outline, nor
// clips further up.
int xqGroupClipsDiffer(const XQVisual* a, const XQVisual* b) {
  if (!a || !b) return 1;
  if (a->group == b->group) return 0;
  if (!xqGroupIsClip(a->group) || !xqGroupIsClip(b->group)) return 1;
  const XQVisual* pa = xqGroupFirstChild(a->group);
  const XQVisual* pb = xqGroupFirstChild(b->group);
  if (!pa || !pb) return 1;
  const XQRect ra = xqRectNormalised(pa->bbox), rb = xqRectNormalised(pb->bbox);
  // Edges may differ by up to 0.0005, so 10 and 10.0004 match.
  auto near = [](float x, float y) { return std::fabs(x - y) <= 0.0005f; };
  return near(ra.top, rb.top) && near(ra.left, rb.left) && near(ra.bottom, rb.bottom) && near(ra.right, rb.right) ? 0 : 1;
}

int xqGroupCountLeaves(const XQVisual* group, int skipNoPaint) {
  return xqGroupIsGroup(group) ? Leaves(group, skipNoPaint, 0) : 0;
}

// Acts only when clipPath is the first child of a clip group; otherwise it returns 0 with nothing
// changed.
int xqGroupRemoveClip(XQPage* page, XQVisual* clipPath) {
  if (!clipPath || !xqGroupIsClip(clipPath->group) || xqGroupFirstChild(clipPath->group) != clipPath) return 0;
  // The group is fetched before the path is taken off, as the path's own link to it may not
  // outlast that. A failed deletion returns its status with the group still in place.
  auto* g = reinterpret_cast<XQGroupVisual*>(clipPath->group);
  // Taken off as a deletion, so that the next save drops its element.
  if (int status = page ? xqPageDeleteObject(page, clipPath) : 0) return status;
  if (!page) xqVisUnlink(page, clipPath);
  xqGroupUngroup(page, g);
  return 0;
}

}  // namespace kyv::Qestra
