#include "Qestra/xqd/xqclipfill.h"

#include <memory>
#include <new>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Deep enough for real content; the reader never nests groups past 1,024.
constexpr int kMaxDepth = 1100;

// What a deletion takes out of the content: a form by its one drawing
// operator, other groups by each of their leaves. False when text galleys
// are met.
bool Deletable(XQVisual* v, std::vector<XQVisual*>& out, int depth) {
  if (!v || depth > kMaxDepth) return true;
  if (v->type == XQ_VIS_TEXT_GALLEY || xqTLGalleyOf(v)) return false;
  if (v->type == XQ_VIS_GROUP && xqGroupGetKind(v) != kXQGroupForm) {
    for (XQVisual* c = xqGroupFirstChild(v); c; c = c->next) {
      if (!Deletable(c, out, depth + 1)) return false;
    }
    out.push_back(v);  // the group itself goes last, once empty
    return true;
  }
  out.push_back(v);
  return true;
}

// The Clip group around the path: put back on undo, dissolved again on redo.
class ClipGroupAction : public XQUndoAction {
public:
  ClipGroupAction(XQPage* page, XQGroupVisual* group, XQVisual* path) : m_page(page), m_group(group), m_path(path) {}
  void Undo() override {
    // The path stands where the group stood: the group takes its place and
    // the path becomes its child again (its content follows it back).
    XQVisual* anchor = m_path->prev;
    XQVisual* parent = m_path->group;
    if (!anchor) return;
    xqVisUnlink(m_page, m_path);
    if (parent && anchor == parent && parent->type == XQ_VIS_GROUP) {
      xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(parent), &m_group->header);
    } else {
      xqVisInsertAfter(m_page, anchor, &m_group->header);
    }
    xqVisAppendChild(m_group, m_path);
    xqPageNextSerial(m_page);
  }
  void Redo() override {
    xqGroupUngroup(m_page, m_group);
    xqPageNextSerial(m_page);
  }

private:
  XQPage* m_page;
  XQGroupVisual* m_group;
  XQVisual* m_path;
};

// The Clip group whose clipping path was deleted: on undo the group comes
// back around what it held before the edit puts the path back in first;
// on redo, after the path went again, it is dissolved again.
class DeletedClipGroupAction : public XQUndoAction {
public:
  DeletedClipGroupAction(XQPage* page, XQGroupVisual* group, XQVisual* parent, XQVisual* before,
                         std::vector<XQVisual*> children)
      : m_page(page), m_group(group), m_parent(parent), m_before(before), m_children(std::move(children)) {}
  void Undo() override {
    XQVisual* self = &m_group->header;
    if (self->prev) return;  // already back
    // The children stand where the group stood: the first still there
    // gives the place.
    XQVisual* place = nullptr;
    for (XQVisual* c : m_children) {
      if (c->prev) {
        place = c;
        break;
      }
    }
    XQVisual* anchor = place ? place->prev : nullptr;
    XQVisual* parent = place ? place->group : m_parent;
    // Nothing of it left: it goes back after what stood before it.
    if (!place && m_before && (m_before->prev || m_before == xqPageHead(m_page))) anchor = m_before;
    std::vector<XQVisual*> back;
    for (XQVisual* c : m_children) {
      if (!c->prev) continue;
      back.push_back(c);
      xqVisUnlink(m_page, c);
    }
    if (anchor && anchor == parent && parent->type == XQ_VIS_GROUP) {
      xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(parent), self);
    } else if (anchor) {
      xqVisInsertAfter(m_page, anchor, self);
    } else if (parent && parent->type == XQ_VIS_GROUP) {
      xqVisAppendChild(reinterpret_cast<XQGroupVisual*>(parent), self);
    } else {
      xqVisInsertAfter(m_page, xqPageGetTail(m_page), self);
    }
    // Those the same step deleted come back through its own captures.
    for (XQVisual* c : back) xqVisAppendChild(m_group, c);
    xqPageNextSerial(m_page);
  }
  void Redo() override {
    if (!m_group->header.prev) return;
    xqGroupUngroup(m_page, m_group);
    xqPageNextSerial(m_page);
  }

private:
  XQPage* m_page;
  XQGroupVisual* m_group;
  XQVisual* m_parent;
  XQVisual* m_before;
  std::vector<XQVisual*> m_children;
};

}  // namespace

bool xqPathClipContentHasGalley(const XQVisual* path) {
  if (!path) return false;
  std::vector<XQVisual*> scratch;
  for (XQVisual* v = path->next; v; v = v->next) {
    scratch.clear();
    if (!Deletable(v, scratch, 0)) return true;
  }
  return false;
}

bool xqPathClipsObject(const XQVisual* path, const XQVisual* v) {
  if (!path || !v || v == path) return false;
  for (XQVisual* s = path->next; s; s = s->next) {
    if (s == v || (s->type == XQ_VIS_GROUP && xqGroupContains(s, v))) return true;
  }
  return false;
}

int xqPathClipFillOp(int op) {
  switch (op) {
    case 18: case 22: return 5;
    case 19: case 23: return 6;
    case 20: return 1;
    case 21: return 3;
    default: return op;
  }
}

int xqPathClipToFill(XQPage* page, XQVisual* path, XQColour* colour, XQUndoEdit& edit) {
  if (!page || !path || !colour || path->type != XQ_VIS_PATH || !xqPathIsClip(path)) return 0;
  if (!xqPageIsEditable(page)) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  // Inside a form the writer keeps the form's own copy of the path: the
  // content would go and no shape come.
  if (xqGroupEnclosingForm(path)) {
    YZV_REPORT(24, "A clip path drawn inside a form cannot be filled");
    return 24;
  }
  XQVisual* group = path->group;
  const bool heads = group && xqGroupIsClip(group) && xqGroupFirstChild(group) == path;
  // What the path clips: the rest of its chain, with everything below.
  std::vector<XQVisual*> clipped;
  try {
    for (XQVisual* v = path->next; v; v = v->next) {
      if (!Deletable(v, clipped, 0)) {
        YZV_REPORT(24, "The clip path's content cannot be taken out to fill it");
        return 24;
      }
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathClipToFill");
    return 4;
  }
  // Captured last first: an undo puts each back after one already back.
  if (!edit.CaptureVisual(page, path)) return 4;
  for (auto it = clipped.rbegin(); it != clipped.rend(); ++it) {
    if (!edit.CaptureVisual(page, *it)) return 4;
  }
  for (XQVisual* v : clipped) {
    const int status = xqPageDeleteObject(page, v);
    if (status) return status;
  }
  auto* p = reinterpret_cast<XQPathVisual*>(path);
  p->paintOp = uint16_t(xqPathClipFillOp(xqPathGetPaintOp(path)));
  int status = xqVisSetFillColour(page, path, colour, 0, 0);
  if (status) return status;
  status = xqPageMarkModified(page, path);
  if (status) return status;
  if (heads) {
    auto* g = reinterpret_cast<XQGroupVisual*>(group);
    xqGroupUngroup(page, g);
    if (!edit.RecordAction(page, std::make_unique<ClipGroupAction>(page, g, path))) {
      // Not kept for undo: the group goes back now, and the edit's own
      // captures put the rest back.
      ClipGroupAction(page, g, path).Undo();
      return 4;
    }
  }
  xqPageNextSerial(page);
  return 0;
}

int xqPathDeleteClip(XQPage* page, XQVisual* path, XQUndoEdit& edit) {
  if (!page || !path) return 0;
  XQVisual* group = path->group;
  const bool heads = group && xqGroupIsClip(group) && xqGroupFirstChild(group) == path;
  if (!heads) return xqPageDeleteObject(page, path);
  auto* g = reinterpret_cast<XQGroupVisual*>(group);
  std::vector<XQVisual*> children;
  try {
    for (XQVisual* c = path->next; c; c = c->next) children.push_back(c);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPathDeleteClip");
    return 4;
  }
  if (int status = xqPageDeleteObject(page, path)) return status;
  XQVisual* parent = group->group;
  XQVisual* before = group->prev;
  xqGroupUngroup(page, g);
  if (!edit.RecordAction(page, std::make_unique<DeletedClipGroupAction>(page, g, parent, before, children))) {
    // Not kept for undo: the group goes back around its content now, and
    // the edit's captures put the path back.
    DeletedClipGroupAction(page, g, parent, before, std::move(children)).Undo();
    return 4;
  }
  xqPageNextSerial(page);
  return 0;
}

}  // namespace kyv::Qestra
