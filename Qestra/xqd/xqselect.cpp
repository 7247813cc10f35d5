#include "Qestra/xqd/xqselect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {
namespace {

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
    if (!any) {
      out = b;
      any = true;
      continue;
    }
    out.top = std::max(out.top, b.top);
    out.bottom = std::min(out.bottom, b.bottom);
    out.left = std::min(out.left, b.left);
    out.right = std::max(out.right, b.right);
  }
  return out;
}

float xqSelectStrokeFactor(float scaleX, float scaleY) {
  return std::fabs(scaleX - 1) < std::fabs(scaleY - 1) ? scaleX : scaleY;
}

namespace {

int Apply(XQSelect* sel, const XQMatrix& m, float factor, XQPage* page, const char* undoName) {
  if (!sel || sel->count == 0) return 0;
  if (!page) page = sel->page;
  if (!page) return 0;
  if (xqMatrixIsSingular(m) || !std::isfinite(factor)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  // Room for the undo step is made before anything changes.
  XQUndoEdit edit(undoName ? sel->doc : nullptr, undoName);
  std::vector<XQVisual*> reached;
  try {
    for (XQVisual* v : sel->objects) Leaves(v, reached, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqSelectTransform");
    return 4;
  }
  for (XQVisual* v : reached) {
    if (!edit.CaptureVisual(page, v)) return 4;
  }
  for (XQVisual* v : sel->objects) {
    if (!v) continue;
    const int status = xqVisTransform(page, v, m, factor);
    if (status) return status;  // the edit puts back what moved
  }
  edit.Commit();
  yzvErrorClear();
  return 0;
}

}  // namespace

int xqSelectTransform(XQSelect* sel, const XQMatrix* matrix, XQPage* page, const char* undoName) {
  if (!matrix) return 0;
  return Apply(sel, *matrix, 1.0f, page, undoName);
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
