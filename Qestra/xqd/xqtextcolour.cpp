// Text colours as callers see them: copies, swatch indexes, field colours
// and the link over a text object.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtextcolour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Goes through xqColourCopy rather than returning the local, so the caller frees it like any other
// copy.
XQColour* BlackCopy() {
  XQColour black{};
  black.type = 1;
  black.count = 1;
  return xqColourCopy(&black);
}

}  // namespace

bool xqTextColours(const XQTextVisual* t, XQColour** fill, XQColour** stroke, bool real) {
  if (fill) *fill = nullptr;
  if (stroke) *stroke = nullptr;
  if (!t) return false;
  const bool black = xqGetBlackText() && !real;
  XQColour* f = nullptr;
  XQColour* s = nullptr;
  if (fill) {
    f = black ? BlackCopy() : xqColourCopy(xqTextColourGet(&t->fill));
    // A null copy counts as failure only when there was something to copy. An object without a
    // fill colour gives true and a null slot.
    if (!f && (black || xqTextColourGet(&t->fill))) return false;
  }
  if (stroke) {
    s = black ? BlackCopy() : xqColourCopy(xqTextColourGet(&t->stroke));
    if (!s && (black || xqTextColourGet(&t->stroke))) {
      // The fill copy is still held only by f here, as the slots are filled after both copies
      // succeed; without this it would leak.
      xqColourFree(f);
      return false;
    }
  }
  if (fill) *fill = f;
  if (stroke) *stroke = s;
  return true;
}

void xqTextColourIndexes(XQDoc* doc, const XQTextVisual* t, int* fill, int* stroke) {
  const XQColour* f = t ? xqTextColourGet(&t->fill) : nullptr;
  const XQColour* s = t ? xqTextColourGet(&t->stroke) : nullptr;
  if (fill) *fill = f ? xqSwatchIndexOf(doc, f, true) : 0;
  if (stroke) *stroke = s ? xqSwatchIndexOf(doc, s, true) : 0;
}

int xqTextFieldColour(XQPage* page, const XQTextVisual* t, XQColour* out) {
  if (!out) return 0;
  SDF::Obj* fid = t && t->props && xqObjIsKind(t->props, 1) ? xqDictFind(t->props, "FID") : nullptr;
  // The finite test must come before the clamp below: a NaN passes through std::clamp, and
  // converting it to int32_t is undefined.
  if (!fid || !xqObjIsKind(fid, 5) || !std::isfinite(xqObjGetDouble(fid))) {
    xqSetColourForIndex(out, 0);
    return 0;
  }
  if (SDF::Obj* field = xqTLFieldOfChar(page, t)) {
    xqTLFieldColour(field, out);
  } else {
    // A field the document no longer lists still gets the colour of its id.
    const double id = std::clamp(xqObjGetDouble(fid), -2147483647.0, 2147483647.0);
    // The clamp keeps this conversion in range: an id of 3000000000 is coloured as 2147483647.
    xqColourFromId(out, int32_t(id));
  }
  return 1;
}

size_t xqTextLinkURI(XQPage* page, const XQTextVisual* t, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!page || !t) return 0;
  // Starts as an empty box on the first corner and grows over the others, so a rotated or mirrored
  // quad gives the same bounds whatever its corner order. Top is the larger y.
  XQRect box{t->header.quad[0].y, t->header.quad[0].x, t->header.quad[0].y, t->header.quad[0].x};
  for (const XQPoint& p : t->header.quad) {
    box.top = std::max(box.top, p.y);
    box.bottom = std::min(box.bottom, p.y);
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
  }
  const std::string uri = xqPageLinkURIOver(page, box);
  if (out && size) {
    // With size 4 and a URI of 10 bytes, 3 bytes and the terminator are written and 10 is
    // returned, so a result of size or more tells the caller that the text was cut.
    const size_t n = std::min(uri.size(), size - 1);
    std::memcpy(out, uri.data(), n);
    out[n] = 0;
  }
  return uri.size();
}

}  // namespace kyv::Qestra
