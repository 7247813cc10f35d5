// Band displacement: when a galley grows, what overlaps the band of growth
// moves so that its part below the band moves by the whole growth and its
// part inside the band in proportion.
#include "Qestra/xqd/xqtlband.h"

#include <algorithm>
#include <cmath>

#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxDepth = 1024;

// How far a height moves: the whole amount below the band, in proportion
// inside it, not at all at or above its top.
float Moved(float v, const XQRect& band, float amount) {
  if (v < band.bottom) return v + amount;
  if (v < band.top) {
    const float span = band.top - band.bottom;
    return span > 0 ? v + amount * (band.top - v) / span : v + amount;
  }
  return v;
}

int Displace(XQPage* page, XQVisual* object, const XQRect& band, float amount, int depth) {
  if (!object || depth > kMaxDepth) return 0;
  switch (object->type) {
    case XQ_VIS_PATH: {
      auto* path = reinterpret_cast<XQPathVisual*>(object);
      if (path->paintOp == 10 || !path->points || path->pointCount <= 0) return 0;  // paints nothing
      XQRect b{};
      for (int32_t i = 0; i < path->pointCount; ++i) {
        XQPoint& p = path->points[i];
        p.y = Moved(p.y, band, amount);
        b = i == 0 ? XQRect{p.y, p.x, p.y, p.x}
                   : XQRect{std::max(b.top, p.y), std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x)};
      }
      object->bbox = b;
      object->quad[0] = XQPoint{b.left, b.bottom};
      object->quad[1] = XQPoint{b.left, b.top};
      object->quad[2] = XQPoint{b.right, b.top};
      object->quad[3] = XQPoint{b.right, b.bottom};
      return 0;
    }
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: {
      const float* m = reinterpret_cast<XQImageVisual*>(object)->matrix;
      const float angle = object->type == XQ_VIS_IMAGE ? float(std::atan2(m[1], m[0]) * 180.0 / 3.14159265358979) : 0.0f;
      return xqTLBandDisplaceBox(page, object, band, amount, angle);
    }
    case XQ_VIS_GROUP: {
      auto* group = reinterpret_cast<XQGroupVisual*>(object);
      if (group->kind == kXQGroupText) return xqTLBandDisplaceBox(page, object, band, amount, 0);
      for (XQVisual* c = group->firstChild; c; c = c->next) {
        if (const int status = Displace(page, c, band, amount, depth + 1)) return status;
      }
      xqGroupComputeQuad(group);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int xqTLBandDisplace(XQPage* page, XQVisual* object, const XQRect& band, float amount) {
  if (!page || !std::isfinite(amount) || amount == 0) return 0;
  return Displace(page, object, band, amount, 0);
}

int xqTLBandDisplaceBox(XQPage* page, XQVisual* object, const XQRect& band, float amount, float angle) {
  (void)angle;  // the box moves in page space whatever the object's turn
  if (!page || !object || !std::isfinite(amount) || amount == 0) return 0;
  const XQRect box = object->bbox;
  const float bottom = Moved(box.bottom, band, amount);
  const float top = box.top < band.top ? Moved(box.top, band, amount) : box.top;
  if (bottom == box.bottom && top == box.top) return 0;
  const float height = box.top - box.bottom;
  // The box's old bottom and top go to the new ones; across stays.
  XQMatrix m;
  m.d = height > 0 ? (top - bottom) / height : 1.0f;
  m.f = bottom - m.d * box.bottom;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return 4;
  int status = xqSelectAdd(sel, page, object);
  if (status == 0) status = xqSelectTransform(sel, &m, page, "band displace");
  xqSelectFree(sel);
  return status;
}

}  // namespace kyv::Qestra
