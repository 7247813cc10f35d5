#include "Qestra/xqd/xqvisqueries.h"

#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool IsPath(const XQVisual* v) { return v && v->type == XQ_VIS_PATH; }

int Op(const XQVisual* v) { return IsPath(v) ? reinterpret_cast<const XQPathVisual*>(v)->paintOp : 0; }

}  // namespace

bool xqVisIsImage(const XQVisual* v) { return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE); }

XQVisual* xqVisAsImage(XQVisual* v) { return xqVisIsImage(v) ? v : nullptr; }

bool xqVisIsTextGroup(const XQVisual* v) { return xqGroupIsText(v); }

bool xqVisIsClipPath(const XQVisual* v) { return IsPath(v) && xqPathIsClip(v); }

bool xqVisIsClipOnlyPath(const XQVisual* v) { return Op(v) == 18 || Op(v) == 19; }

bool xqVisIsNoPaintPath(const XQVisual* v) { return Op(v) == 10; }

bool xqVisIsClipFillPath(const XQVisual* v) { return Op(v) >= 20 && Op(v) <= 23; }

bool xqVisIsInvisibleText(const XQVisual* v) {
  if (v && xqGroupIsText(v)) v = xqGroupFirstChild(v);
  return v && v->type == XQ_VIS_TEXT && (reinterpret_cast<const XQTextVisual*>(v)->render & 7) == 7;
}

int xqPathGetRawPaintOp(const XQVisual* path) { return Op(path); }

void xqPathSetPaintOp(XQVisual* path, int op) {
  if (IsPath(path)) reinterpret_cast<XQPathVisual*>(path)->paintOp = uint16_t(op);
}

void xqVisGetPaintColours(const XQVisual* path, XQColour* fill, XQColour* stroke) {
  if (!IsPath(path)) return;
  const auto* p = reinterpret_cast<const XQPathVisual*>(path);
  if (fill) *fill = p->fillColour;
  if (stroke) *stroke = p->strokeColour;
}

uint32_t xqVisGetChangeCount(const XQVisual* v) {
  return IsPath(v) ? reinterpret_cast<const XQPathVisual*>(v)->changeCount : 0;
}

uint32_t xqVisBumpChangeCount(XQVisual* v) {
  return IsPath(v) ? ++reinterpret_cast<XQPathVisual*>(v)->changeCount : 0;
}

int32_t xqVisGetContentIndex(const XQVisual* v) { return v ? v->contentIndex : -1; }

int32_t xqVisGetOrderIndex(const XQVisual* v) { return v ? v->orderIndex : -1; }

int xqVisDelete(XQPage* page, XQVisual* v) { return xqPageDeleteObject(page, v); }

}  // namespace kyv::Qestra
