#pragma once
#include <cstdint>

#include "Qestra/xqd/xqvisual.h"

// Groups of visuals: creation, the open-group stack the content reader
// keeps (clip and select groups close at the graphics-state restore that
// returns to their depth), and small queries.
namespace kyv::Qestra {

struct XQPage;
struct yzvChain;

constexpr int kXQMaxOpenGroups = 1024;

const char* xqGroupKindName(const XQVisual* group);
bool xqGroupIsGroup(const XQVisual* v);
int xqGroupGetKind(const XQVisual* v);
bool xqGroupIsText(const XQVisual* v);
bool xqGroupIsClip(const XQVisual* v);
XQVisual* xqGroupFirstChild(const XQVisual* v);
XQVisual* xqGroupLastChild(const XQVisual* v);
XQVisual* xqGroupEnclosingForm(const XQVisual* v);
bool xqGroupContains(const XQVisual* group, const XQVisual* v);
// A group of the kind from the pool, with first_child (detached) as its
// first child when given; null when the pool has reported.
XQGroupVisual* xqGroupCreate(yzvChain* pool, int kind, XQVisual* first_child, const float* matrix);
// child (detached) becomes the group's first child, the old first child
// following it.
void xqGroupInsertFirstChild(XQGroupVisual* group, XQVisual* child);
// The detached run child..tail (linked by next) becomes the group's first
// children, the old children following tail. A null tail is the child alone.
void xqGroupSetFirstChild(XQGroupVisual* group, XQVisual* child, XQVisual* tail);
// The union of the children's boxes.
void xqGroupComputeQuad(XQGroupVisual* group);
// Dissolves the group: its children take its place in its chain, in order,
// and the group leaves the page (its links cleared). Answers the object
// that followed the group, or null when the group had no child (an empty
// group leaves the page all the same).
XQVisual* xqGroupUngroup(XQPage* page, XQGroupVisual* group);

// The open groups of one reading. Beyond 1,024 open groups no group is
// made: code 28 ("Limit check") is reported once and the deeper content
// stays in the 1,024th, so every restore still closes the group it opened.
struct XQGroupStack {
  struct Entry {
    XQGroupVisual* group;
    int depth;  // the graphics-state depth at which it closes
  };
  Entry entries[kXQMaxOpenGroups];
  int top = -1;
  bool reported = false;
  int refused = 0;
};

// Opens a group of the kind as the current parent's last child (or after
// the page's tail); null when the stack is full or the pool failed.
XQGroupVisual* xqGroupBegin(XQPage* page, yzvChain* pool, XQGroupStack* stack, XQGroupVisual* parent, int kind,
                            int gstate_depth);
// Closes the open groups recorded at the depth the state returns to.
void xqGroupCloseAtDepth(XQGroupStack* stack, int depth);
// Closes the groups above the floor (at the end of a form's content).
void xqGroupCloseTo(XQGroupStack* stack, int floor);
XQGroupVisual* xqGroupCurrent(const XQGroupStack* stack, int floor);

// Select, shade, form, text and the drawing kinds 8 to 10 act as one object;
// the others let their children act by themselves.
bool xqGroupIsClosedKind(const XQVisual* v);
bool xqGroupIsShade(const XQVisual* v);
bool xqGroupIsForm(const XQVisual* v);
// Every form group of the page, found from the first object down through
// groups other than shade and text groups, takes the value. The number of
// form groups that took it.
int xqPageSetFormValue(XQPage* page, float value);
// A form group's value: 1 until one is set; 0 for any other visual.
float xqGroupFormValue(const XQVisual* v);
XQVisual* xqGroupEnclosing(const XQVisual* v);
XQVisual* xqGroupEnclosingClosed(const XQVisual* v);
XQVisual* xqGroupOutermostClosed(const XQVisual* v);

// More queries, all null-safe.
XQVisual* xqGroupLastChildOrSelf(const XQVisual* v);
// The last sibling of the visual's chain.
XQVisual* xqVisLastInChain(const XQVisual* v);
// The nearest enclosing signature group (kind 10).
XQVisual* xqGroupEnclosingSignature(const XQVisual* v);
// What follows once a group's chain is exhausted: the next sibling of the
// nearest enclosing group that has one.
XQVisual* xqGroupNextAfter(const XQVisual* v);
// An image below the group, looking into select, clip and form groups.
bool xqGroupHasImage(const XQVisual* group);
// A text, or a path that fills or strokes, anywhere below the group.
bool xqGroupHasVisibleContent(const XQVisual* group);
// Both in one group (b null: a in none).
bool xqGroupSameGroup(const XQVisual* a, const XQVisual* b);
// 0 when both share a group or their clip groups are headed by paths of
// one box (within 0.0005); else 1.
int xqGroupClipsDiffer(const XQVisual* a, const XQVisual* b);
// Descendants that are no groups; skipNoPaint leaves out paths that paint
// nothing (End).
int xqGroupCountLeaves(const XQVisual* group, int skipNoPaint);
// The clip group the path heads is dissolved and the path is deleted from
// the page; what it clipped stays in place, unclipped. 0 or the code.
int xqGroupRemoveClip(XQPage* page, XQVisual* clipPath);

}  // namespace kyv::Qestra
