#include "Qestra/xqd/xqselect.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/xqd/xqclipfill.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqimage.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqsharedclip.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

// A group taken whole when one of its objects is selected. Unlike the
// closed kinds of hiding and locking, a Clip group goes with its content
// (a clicked clipped object moves with its clip), while a galley and a form
// stay open so that their characters and objects are chosen one by one.
bool IsClosedGroup(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_GROUP) return false;
  const int kind = reinterpret_cast<const XQGroupVisual*>(v)->kind;
  return kind != kXQGroupText && kind != kXQGroupForm;
}

bool Contains(const XQVisual* group, const XQVisual* v) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g == group) return true;
  }
  return false;
}

// Every visual the transform reaches, for the undo capture.
void Leaves(XQVisual* v, std::vector<XQVisual*>& out, int depth) {
  if (!v || depth > 64) return;
  if (v->type == XQ_VIS_GROUP) {
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) Leaves(c, out, depth + 1);
    return;
  }
  if (v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_TEXT) {
    out.push_back(v);
  }
}

// The form groups at or within v.
void FormGroups(XQVisual* v, std::vector<XQVisual*>& out, int depth) {
  if (!v || depth > 64 || v->type != XQ_VIS_GROUP) return;
  auto* g = reinterpret_cast<XQGroupVisual*>(v);
  if (g->kind == kXQGroupForm) out.push_back(v);
  for (XQVisual* c = g->firstChild; c; c = c->next) FormGroups(c, out, depth + 1);
}

// The clip groups at or within v, those a form draws among them: the
// shadings painted in them go with them (xqPageShadings), by their matrix,
// which undo puts back.
void ClipGroups(XQVisual* v, std::vector<XQVisual*>& out, int depth) {
  if (!v || depth > 64 || v->type != XQ_VIS_GROUP) return;
  auto* g = reinterpret_cast<XQGroupVisual*>(v);
  if (g->kind == kXQGroupClip || g->kind == kXQGroupSelect) out.push_back(v);
  for (XQVisual* c = g->firstChild; c; c = c->next) ClipGroups(c, out, depth + 1);
}

// The text boxes at or within v.
void Galleys(XQVisual* v, std::vector<XQGalley*>& out, int depth) {
  if (!v || depth > 64 || v->type != XQ_VIS_GROUP) return;
  if (XQGalley* g = xqTLGalleyOf(v)) {
    out.push_back(g);
    return;
  }
  for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) Galleys(c, out, depth + 1);
}

}  // namespace

XQSelect* xqSelectCreate(XQDoc* doc) {
  auto* sel = new (std::nothrow) XQSelect();
  if (!sel) {
    YZV_REPORT(4, "XQSelect creation");
    return nullptr;
  }
  sel->doc = doc;
  return sel;
}

void xqSelectFree(XQSelect* sel) { delete sel; }

bool xqSelectContains(const XQSelect* sel, const XQVisual* v) {
  if (!sel || !v) return false;
  for (const XQVisual* o : sel->objects) {
    if (o == v || (o && o->type == XQ_VIS_GROUP && Contains(o, v))) return true;
  }
  return false;
}

int xqSelectAdd(XQSelect* sel, XQPage* page, XQVisual* v) {
  if (!sel || !v) return 0;
  if (!sel->allowDuplicates && xqSelectContains(sel, v)) return 0;
  try {
    sel->objects.push_back(v);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectAdd");
    return 4;
  }
  ++sel->count;
  sel->page = page;
  sel->pageIndex = uint32_t(std::max(0, xqPageGetIndex(page)));
  return 0;
}

XQSelect* xqSelectOids(XQPage* page, const uint32_t* oids, int n, int groupWide) {
  if (!page || !oids || n <= 0) return nullptr;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return nullptr;
  for (int i = 0; i < n; ++i) {
    XQVisual* v = xqPageFindVisualByOID(page, oids[i]);
    if (!v) continue;
    if (groupWide) {
      for (XQVisual* g = v->group; g; g = g->group) {
        if (IsClosedGroup(g)) v = g;
      }
    }
    if (xqSelectAdd(sel, page, v)) {
      xqSelectFree(sel);
      return nullptr;
    }
  }
  return sel;
}

int xqSelectCount(const XQSelect* sel) { return sel ? int(sel->objects.size()) : 0; }
int xqSelectCountLive(const XQSelect* sel) { return sel ? sel->count : 0; }

XQVisual* xqSelectFirst(const XQSelect* sel) {
  if (!sel) return nullptr;
  for (XQVisual* v : sel->objects) {
    if (v) return v;
  }
  return nullptr;
}

XQRect xqSelectGetBBox(const XQSelect* sel) {
  XQRect out{};
  bool any = false;
  if (!sel) return out;
  for (const XQVisual* v : sel->objects) {
    if (!v) continue;
    XQRect b = v->bbox;
    if (b.top < b.bottom) std::swap(b.top, b.bottom);
    if (b.right < b.left) std::swap(b.left, b.right);
    if (b.top == b.bottom && b.left == b.right) continue;
    xqRectMerge(out, any, b);
  }
  return out;
}

float xqSelectStrokeFactor(float scaleX, float scaleY) {
  return std::fabs(scaleX - 1) < std::fabs(scaleY - 1) ? scaleX : scaleY;
}

namespace {

// Without scaleText a galley's frame takes the matrix and its text is
// reflowed at its own size.
// A picture, a drawing or a form cut by a clip of its own (its clip group
// paints nothing else) goes with its clip: moved alone it left the clip
// where it was, and showed cut away. A clipping path taken by itself moves
// alone.
XQVisual* WithOwnClip(XQVisual* v) {
  const bool own = v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE ||
                         (v->type == XQ_VIS_PATH && !xqPathIsClip(v)) || xqGroupIsForm(v));
  if (!own) return v;
  XQVisual* out = v;
  for (XQVisual* g = v->group; g && xqGroupIsClip(g); g = g->group) {
    bool alone = true;
    for (XQVisual* member = xqGroupFirstChild(g); member && alone; member = member->next) {
      if (member == out || (member->type == XQ_VIS_PATH && xqPathIsClip(member))) continue;
      alone = !(member->type == XQ_VIS_PATH || member->type == XQ_VIS_TEXT || member->type == XQ_VIS_IMAGE ||
                member->type == XQ_VIS_INLINE_IMAGE || member->type == XQ_VIS_GROUP);
    }
    if (!alone) break;
    out = g;
  }
  return out;
}

int Apply(XQSelect* sel, const XQMatrix& m, float factor, XQPage* page, const char* undoName, bool scaleText = true) {
  if (!sel || sel->count == 0) return 0;
  if (!page) page = sel->page;
  if (!page) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(factor)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  // Room for the undo step is made before anything changes.
  XQUndoEdit edit(undoName ? sel->doc : nullptr, undoName);
  std::vector<XQVisual*> reached, targets, clips;
  try {
    for (XQVisual* v : sel->objects) {
      XQVisual* t = WithOwnClip(v);
      if (t != v && t) clips.push_back(t);
      if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
    }
    // What lies inside a clip group that now moves whole goes with it, once.
    std::erase_if(targets, [&](XQVisual* t) {
      for (XQVisual* g = t ? t->group : nullptr; g; g = g->group) {
        if (std::find(clips.begin(), clips.end(), g) != clips.end()) return true;
      }
      return false;
    });
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectTransform");
    return 4;
  }
  // An object that shares its clip with objects that stay takes a copy of
  // the clip along, moved with it; the others keep the clip where it is.
  for (XQVisual*& t : targets) {
    XQVisual* own = xqGiveOwnClips(page, t, m, &edit);
    if (!own) return yzvErrorGet() ? yzvErrorGet() : 4;  // the edit puts back what changed
    t = own;
  }
  try {
    for (XQVisual* v : targets) Leaves(v, reached, 0);
    // A form group holds a place of its own, which the save draws it at:
    // put back with its objects.
    for (XQVisual* v : targets) FormGroups(v, reached, 0);
    for (XQVisual* v : targets) ClipGroups(v, reached, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectTransform");
    return 4;
  }
  // A text box moved as an object takes its lines' places along, and the
  // links and markup over its words: undo puts those back too. A box that
  // is itself a target set anew in its frame (text not scaled) captures its
  // own chain; any other box's chain is captured here, and with it its
  // characters, which are then not captured one by one as well.
  std::vector<XQGalley*> galleys;
  std::vector<std::vector<XQLinkWords>> links;
  std::unordered_set<const XQVisual*> chained;  // galleys whose chain this edit captures
  try {
    for (XQVisual* v : targets) Galleys(v, galleys, 0);
    links.resize(galleys.size());
    for (XQGalley* g : galleys) {
      const bool reflowed = !scaleText && std::find(targets.begin(), targets.end(), &g->group.header) != targets.end();
      if (g->firstLine && !reflowed) chained.insert(&g->group.header);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectTransform");
    return 4;
  }
  auto in_chained = [&](const XQVisual* v) {
    int depth = 0;
    for (const XQVisual* g = v->group; g && depth < 64; g = g->group, ++depth) {
      if (chained.count(g)) return true;
    }
    return false;
  };
  for (XQVisual* v : reached) {
    if (v->type == XQ_VIS_TEXT && in_chained(v)) continue;
    if (!edit.CaptureVisual(page, v)) return 4;
  }
  for (size_t k = 0; k < galleys.size(); ++k) {
    if (!galleys[k]->firstLine) continue;
    const XQVisual* own = &galleys[k]->group.header;
    if (chained.count(own) && !edit.CaptureChain(galleys[k]->firstLine)) {
      return 4;
    }
    xqTLNoteLinkWords(page, galleys[k], &links[k]);
  }
  for (XQVisual* v : targets) {
    if (!v) continue;
    XQGalley* galley = scaleText ? nullptr : xqTLGalleyOf(v);
    const int status = galley ? xqTLGalleyTransformAndReflow(galley, m) : xqVisTransform(page, v, m, factor);
    if (status) return status;  // the edit puts back what moved
  }
  // One that cannot follow is named by the command that moved the box,
  // once the move stands.
  // A box set again into the frame it was given holds what does not fit
  // past its foot, unshown: the links of those words stay where they stood
  // and are named, where following them took them past the foot (off the
  // page, for a box made shorter near its foot).
  std::vector<std::string> left(galleys.size());
  for (size_t k = 0; k < galleys.size(); ++k) {
    const bool reflowed =
        !scaleText && std::find(targets.begin(), targets.end(), &galleys[k]->group.header) != targets.end();
    if (!links[k].empty()) xqTLFollowLinkWords(page, galleys[k], links[k], false, &left[k], reflowed);
  }
  // A pattern lies in the page's space, not the path's: it moves
  // with the path it paints, or the path shows another part of it.
  // A pattern whose move cannot be kept for undo fails the whole move.
  if (const int status = xqPatternsFollowMove(page, reached, m, undoName ? &edit : nullptr)) return status;
  for (const std::string& text : left) xqDocNoteLeftBehind(xqPageGetDoc(page), text);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace

int xqSelectTransform(XQSelect* sel, const XQMatrix* matrix, XQPage* page, const char* undoName) {
  if (!matrix) return 0;
  // With the engine's text scaling off a text box takes the matrix as its
  // frame and its text is set again at its own size: scaled along, a box
  // fitted to a flat rectangle read squashed.
  return Apply(sel, *matrix, 1.0f, page, undoName, xqGetScaleText() != 0);
}

int xqSelectMove(XQSelect* sel, const XQRect* fromRect, const XQRect* toRect, XQPage* page) {
  if (!fromRect || !toRect) return 0;
  XQMatrix m;
  m.e = toRect->left - fromRect->left;
  m.f = toRect->bottom - fromRect->bottom;
  return Apply(sel, m, 1.0f, page, "move");
}

int xqSelectScale(XQSelect* sel, float originX, float originY, float scaleX, float scaleY, XQPage* page,
                  int withUndo) {
  XQMatrix m;
  m.a = scaleX;
  m.d = scaleY;
  m.e = originX - scaleX * originX;
  m.f = originY - scaleY * originY;
  return Apply(sel, m, xqSelectStrokeFactor(scaleX, scaleY), page, withUndo ? "scale" : nullptr);
}

}  // namespace kyv::Qestra

// ---- Region selection and edits of the selected objects ----

namespace kyv::Qestra {
namespace {

XQVisual* Outermost(XQVisual* v) {
  XQVisual* out = v;
  for (XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (IsClosedGroup(g)) out = g;
  }
  return out;
}

bool Paintable(const XQVisual* v) {
  return v && (v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT || v->type == XQ_VIS_IMAGE ||
               v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_GROUP);
}

XQRect Normal(XQRect r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
  return r;
}

bool Inside(const XQRect& box, const XQRect& r) {
  return box.left >= r.left && box.right <= r.right && box.bottom >= r.bottom && box.top <= r.top;
}

bool Meets(const XQRect& box, const XQRect& r) {
  return box.left <= r.right && r.left <= box.right && box.bottom <= r.top && r.bottom <= box.top;
}

int Walk(XQSelect* sel, XQPage* page, XQVisual* first, const XQRect& rect, int touching, int depth) {
  for (XQVisual* v = first; v && depth < 64; v = v->next) {
    if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupClip) {
      const int status = Walk(sel, page, reinterpret_cast<XQGroupVisual*>(v)->firstChild, rect, touching, depth + 1);
      if (status) return status;
      continue;
    }
    if (!Paintable(v) || v->hidden) continue;
    const XQRect box = Normal(v->bbox);
    if (!(touching ? Meets(box, rect) : Inside(box, rect))) continue;
    int removed = 0;
    const int status = xqSelectToggle(sel, v, page, &removed, 0);
    if (status) return status;
  }
  return 0;
}

template <typename Fn>
int EachLeaf(XQSelect* sel, Fn fn) {
  std::vector<XQVisual*> leaves;
  try {
    for (XQVisual* v : sel->objects) Leaves(v, leaves, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectFlatten");
    return 4;
  }
  for (XQVisual* v : leaves) {
    const int status = fn(v);
    if (status) return status;
  }
  return 0;
}

}  // namespace

int xqSelectAddVisual(XQSelect* sel, XQPage* page, XQVisual* v, int asIs) {
  return xqSelectAdd(sel, page, asIs ? v : Outermost(v));
}

int xqSelectAddOutermost(XQSelect* sel, XQPage* page, XQVisual* v) { return xqSelectAddVisual(sel, page, v, 0); }

int xqSelectAddObject(XQSelect* sel, XQPage* page, XQVisual* v) { return xqSelectAddVisual(sel, page, v, 1); }

bool xqSelectTestInside(XQPage* /*page*/, const XQRect& rect, const XQVisual* v) {
  return xqVisIsPaintable(v) && !v->hidden && Inside(Normal(v->bbox), Normal(rect));
}

bool xqSelectTestTouch(XQPage* /*page*/, const XQRect& rect, const XQVisual* v) {
  return xqVisIsPaintable(v) && !v->hidden && Meets(Normal(v->bbox), Normal(rect));
}

uint8_t xqVisPathLinkFlags(const XQVisual* v) {
  return v && v->type == XQ_VIS_PATH ? reinterpret_cast<const XQPathVisual*>(v)->linkFlags : 0;
}

void xqVisSetPathLinkFlags(XQVisual* v, uint8_t flags) {
  if (v && v->type == XQ_VIS_PATH) reinterpret_cast<XQPathVisual*>(v)->linkFlags = flags;
}

void xqSelectDropLinkedPaths(XQSelect* sel) {
  if (!sel) return;
  bool links = false, others = false;
  for (XQVisual* o : sel->objects) {
    if (!o) continue;
    (xqVisPathLinkFlags(o) ? links : others) = true;
  }
  if (!links || !others) return;
  for (XQVisual*& o : sel->objects) {
    if (o && xqVisPathLinkFlags(o)) o = nullptr;
  }
}

int xqSelectInRect(XQSelect* sel, XQPage* page, const XQRect* rect) {
  return xqSelectInRegion(sel, page, rect, xqGetSelectByTouching());
}

int xqSelectToggle(XQSelect* sel, XQVisual* v, XQPage* page, int* removed, int asIs) {
  if (!sel || !v) return 0;
  if (v->locked || v->hidden) return 0;
  if (xqVisPathLinkFlags(v) && !xqGetLinkedPathsSelectable()) return 0;
  XQVisual* target = asIs ? v : Outermost(v);
  for (XQVisual*& o : sel->objects) {
    if (o == target) {
      o = nullptr;
      if (--sel->count == 0) sel->objects.clear();
      if (removed) *removed = 1;
      return 0;
    }
  }
  if (removed) *removed = 0;
  return xqSelectAdd(sel, page, target);
}

void xqSelectClear(XQSelect* sel) {
  if (!sel || sel->count <= 0) return;
  sel->objects.clear();
  sel->count = 0;
}

int xqSelectInRegion(XQSelect* sel, XQPage* page, const XQRect* rect, int touching) {
  if (!sel || !page || !rect) return 0;
  const XQRect r = Normal(*rect);
  const int status = Walk(sel, page, xqPageFirstVisual(page), r, touching, 0);
  if (status) return status;
  xqSelectDropLinkedPaths(sel);
  return 0;
}

void xqColourToRGBBytes(XQPage* page, const XQColour* colour, int* red, int* green, int* blue) {
  uint32_t rgb = 0;
  if (colour) xqColourToRGB24(page, &rgb, colour);
  if (red) *red = int(rgb >> 16 & 0xFF);
  if (green) *green = int(rgb >> 8 & 0xFF);
  if (blue) *blue = int(rgb & 0xFF);
}

int xqColourNear(XQPage* page, const XQColour* colour, int red, int green, int blue) {
  int r = 0, g = 0, b = 0;
  xqColourToRGBBytes(page, colour, &r, &g, &b);
  return std::abs(r - red) <= 12 && std::abs(g - green) <= 12 && std::abs(b - blue) <= 12 ? 1 : 0;
}

namespace {

// Each selected clipping path still on the page turned into a filled
// shape, as one edit.
int ClipsToFills(XQSelect* sel, XQPage* page, XQColour* colour) {
  std::vector<XQVisual*> clips;
  const int status = EachLeaf(sel, [&](XQVisual* v) {
    if (v->type == XQ_VIS_PATH && xqPathIsClip(v)) clips.push_back(v);
    return 0;
  });
  if (status || clips.empty()) return status;
  XQUndoEdit edit(sel->doc, "fill colour");
  for (XQVisual* v : clips) {
    // A clip inside another's content left with it. A clip selected with
    // what it clips, over text galleys or inside a form stays a clip: the
    // selection asks for colour, not for its content to go.
    if (!v->prev || xqPathClipContentHasGalley(v) || xqGroupEnclosingForm(v)) continue;
    // A clip reached through a selected group is selected with all it
    // clips: its content lies in that group too.
    bool with_content = false;
    for (XQVisual* o : sel->objects) {
      with_content = with_content || (o && (xqPathClipsObject(v, o) || (o != v && Contains(o, v))));
    }
    if (with_content) continue;
    const int rc = xqPathClipToFill(page, v, colour, edit);
    if (rc) return rc;
  }
  edit.Commit();
  // What went with a clip leaves the selection, as a removed object does.
  for (XQVisual*& o : sel->objects) {
    if (o && !o->prev) {
      o = nullptr;
      --sel->count;
    }
  }
  return 0;
}

int SetLeafColours(XQSelect* sel, XQColour* colour, XQPage* page, int which) {
  XQUndoEdit edit(sel->doc, which == 1 ? "fill colour" : "stroke colour");
  // Content a clip took off the page is passed over.
  int status = EachLeaf(sel, [&](XQVisual* v) { return !v->prev || edit.CaptureVisual(page, v) ? 0 : 4; });
  if (status) return status;
  status = EachLeaf(sel, [&](XQVisual* v) {
    if (!v->prev) return 0;
    return which == 1 ? xqVisSetFillColour(page, v, colour, 0, 0) : xqVisSetStrokeColour(page, v, colour, 0);
  });
  if (status) return status;
  xqPageNextSerial(page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace

int xqSelectSetColour(XQSelect* sel, XQColour* colour, XQPage* page, int which) {
  if (!sel || !colour || sel->count == 0) return 0;
  if (!page) page = sel->page;
  if (which == 1) {
    // Filled clipping paths become shapes first, taking what they clipped
    // off the page; both steps undo as one.
    xqUndoGroupBegin(sel->doc, "fill colour");
    int status = ClipsToFills(sel, page, colour);
    if (!status) status = SetLeafColours(sel, colour, page, which);
    xqTLUndoClose(sel->doc);
    return status;
  }
  return SetLeafColours(sel, colour, page, which);
}

namespace {

// Rendering modes 0, 2, 4 and 6 fill; 1, 2, 5 and 6 stroke.
bool TextFills(const XQVisual* v) {
  const int mode = reinterpret_cast<const XQTextVisual*>(v)->render & 7;
  return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}

bool TextStrokes(const XQVisual* v) {
  const int mode = reinterpret_cast<const XQTextVisual*>(v)->render & 7;
  return mode == 1 || mode == 2 || mode == 5 || mode == 6;
}

bool Paints(const XQVisual* v, bool fill, int depth) {
  if (!v || depth > 64) return false;
  switch (v->type) {
    case XQ_VIS_TEXT: return fill ? TextFills(v) : TextStrokes(v);
    case XQ_VIS_PATH: return fill ? xqPathIsFilled(v) : xqPathIsStroked(v, 0);
    case XQ_VIS_TEXT_GALLEY: return true;
    case XQ_VIS_GROUP:
      for (XQVisual* c = reinterpret_cast<const XQGroupVisual*>(v)->firstChild; c; c = c->next) {
        if (Paints(c, fill, depth + 1)) return true;
      }
      return false;
    default: return false;
  }
}

// A path that clips what follows it in its group.
bool ClipsFollowers(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH) return false;
  const int op = xqPathGetPaintOp(v);
  return xqPathIsClip(v) || (op >= 20 && op <= 23);
}

bool Below(const XQVisual* v, const XQVisual* group) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g == group) return true;
  }
  return false;
}

}  // namespace

bool xqVisHasFill(const XQVisual* v) { return Paints(v, true, 0); }

bool xqVisHasStroke(const XQVisual* v) { return Paints(v, false, 0); }

int xqVisSetStrokeWidth(XQPage* page, XQVisual* v, float width, float /*second*/) {
  if (!v) return 0;
  if (v->type == XQ_VIS_PATH) {
    // Asked in points of the page; a path read from the file keeps its
    // width in the user space it is drawn in again (under "0.1 0 0 0.1 cm"
    // a width of 4 asked is 40 there, not 0.4 on the page).
    reinterpret_cast<XQPathVisual*>(v)->lineWidth = width / xqPathUserLineScale(v);
  } else if (v->type == XQ_VIS_TEXT) {
    reinterpret_cast<XQTextVisual*>(v)->lineWidth = width;
  } else {
    return 0;
  }
  const int status = xqPageMarkModified(page, v);
  xqPageNextSerial(page);
  return status;
}

int xqSelectSetLineWidth(XQSelect* sel, float width, XQPage* page) {
  if (!sel || sel->count == 0) return 0;
  if (!std::isfinite(width) || width < 0 || width > 10000) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  if (!page) page = sel->page;
  std::vector<XQVisual*> targets;
  {
    const XQVisual* clipped = nullptr;  // the group whose rest a clip path clips
    const int status = EachLeaf(sel, [&](XQVisual* v) {
      if (clipped && Below(v, clipped)) return 0;
      clipped = nullptr;
      if (ClipsFollowers(v)) clipped = v->group;
      if (!xqVisHasFill(v) && !xqVisHasStroke(v)) return 0;
      try {
        targets.push_back(v);
      } catch (const std::bad_alloc&) {
        YZV_REPORT(4, "Out of memory (%s)", "xqSelectSetLineWidth");
        return 4;
      }
      return 0;
    });
    if (status) return status;
  }
  if (targets.empty()) return 0;
  XQUndoEdit edit(sel->doc, "change line width");
  for (XQVisual* v : targets) {
    if (!edit.CaptureVisual(page, v)) return 4;
  }
  for (XQVisual* v : targets) {
    const int status = xqVisSetStrokeWidth(page, v, width, width);
    if (status) return status;
  }
  edit.Commit();
  yzvErrorClear();
  return 0;
}

// ---- Quadrilaterals, matrices and stretching ----

bool xqQuadEqual(const XQPoint a[4], const XQPoint b[4]) {
  if (!a || !b) return false;
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(a[i].x - b[i].x) > 0.0005f || std::fabs(a[i].y - b[i].y) > 0.0005f) return false;
  }
  return true;
}

XQPoint* xqQuadRotateAbout(XQPoint q[4], float degrees, float cx, float cy) {
  if (!q || !std::isfinite(degrees) || std::fabs(degrees) < 0.0005f) return nullptr;
  const double r = double(degrees) * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  for (int i = 0; i < 4; ++i) {
    const double dx = q[i].x - cx, dy = q[i].y - cy;
    q[i].x = float(cx + dx * c - dy * s);
    q[i].y = float(cy + dx * s + dy * c);
  }
  return q;
}

float xqMatrixAngle(const XQMatrix& m) { return float(std::atan2(double(m.b), double(m.a))); }

namespace {

bool Eq(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

XQMatrix RotationAbout(double degrees, XQPoint p) {
  const double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  XQMatrix m;
  m.a = float(c);
  m.b = float(s);
  m.c = float(-s);
  m.d = float(c);
  m.e = float(p.x - c * p.x + s * p.y);
  m.f = float(p.y - s * p.x - c * p.y);
  return m;
}

}  // namespace

int xqSelectTransformBoxes(XQSelect* sel, XQPoint from, const XQPoint oldQuad[4], const XQPoint newQuad[4],
                           XQPage* page, int resizingPages, int withUndo, int scaleText) {
  if (!sel || sel->count == 0 || !oldQuad || !newQuad) return 0;
  if (!page) page = sel->page;
  if (!page) return 0;
  YzvQuad angleOf;
  for (int i = 0; i < 4; ++i) angleOf.corner[i] = {oldQuad[i].x, oldQuad[i].y};
  const float theta = yzvQuadAngle(&angleOf);
  XQPoint o[4], n[4];
  for (int i = 0; i < 4; ++i) {
    o[i] = oldQuad[i];
    n[i] = newQuad[i];
  }
  xqQuadRotateAbout(o, -theta, from.x, from.y);
  xqQuadRotateAbout(n, -theta, from.x, from.y);
  const float oldW = o[3].x - o[0].x, oldH = o[2].y - o[3].y;
  const float newW = n[3].x - n[0].x, newH = n[2].y - n[3].y;
  bool flat = false;
  float sx = 1, sy = 1;
  if (std::fabs(oldW) < 0.0005f || std::fabs(newW) < 0.0005f) {
    flat = true;
  } else {
    sx = newW / oldW;
  }
  if (std::fabs(oldH) < 0.0005f || std::fabs(newH) < 0.0005f) {
    flat = true;
  } else {
    sy = newH / oldH;
  }
  if (!flat) {
    // Where the fixed point sits on the new frame says which sides were
    // dragged over it.
    const float t = 0.0005f;
    auto at = [&](int i) { return Eq(from.x, n[i].x, t) && Eq(from.y, n[i].y, t); };
    bool mx = false, my = false;
    const bool xAsP3 = Eq(o[0].x, n[3].x, t), xAsP0 = Eq(o[3].x, n[0].x, t);
    const bool yAsP3 = Eq(o[1].y, n[0].y, t), yAsP2 = Eq(o[0].y, n[1].y, t);
    if (at(3)) {
      mx = xAsP3, my = yAsP3;
    } else if (at(0)) {
      mx = xAsP0, my = yAsP3;
    } else if (at(2)) {
      mx = xAsP3, my = yAsP2;
    } else if (at(1)) {
      mx = xAsP0, my = yAsP2;
    } else if (Eq(from.x, n[2].x, 0.1f)) {
      mx = xAsP3;
    } else if (Eq(from.x, n[1].x, 0.1f)) {
      mx = xAsP0;
    } else if (Eq(from.y, n[0].y, 0.1f)) {
      my = yAsP3;
    } else if (Eq(from.y, n[1].y, 0.1f)) {
      my = yAsP2;
    } else {
      YZV_REPORT(14, "stretchfrom variable not valid");
      return 14;
    }
    if (mx) sx = -sx;
    if (my) sy = -sy;
  }
  XQMatrix scale;
  scale.a = sx;
  scale.d = sy;
  scale.e = from.x - sx * from.x;
  scale.f = from.y - sy * from.y;
  const XQMatrix m =
      xqMatrixConcat(xqMatrixConcat(RotationAbout(-theta, from), scale), RotationAbout(theta, from));
  const char* name = withUndo ? (resizingPages ? "resize page/s" : "scale") : nullptr;
  return Apply(sel, m, xqSelectStrokeFactor(std::fabs(sx), std::fabs(sy)), page, name, scaleText != 0);
}

}  // namespace kyv::Qestra
