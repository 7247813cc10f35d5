/*
 * Answers small questions about page elements by reading their parent links and fields, changing
 * nothing; most accept a null element and give the "none" answer for it.
 */
#include "Qestra/vadrel2/ElementQueries.h"

#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

int xqDifferentClips(const XQVisual* a, const XQVisual* b) {
  if (!a || !b) return a != b ? 1 : 0;
  const XQVisual* ga = a->group;
  const XQVisual* gb = b->group;
  // One shared parent settles it whatever its kind, and so do two elements with no group at all.
  if (ga == gb) return 0;
  if (!ga || !gb) return 1;
  const auto* ca = reinterpret_cast<const XQGroupVisual*>(ga);
  const auto* cb = reinterpret_cast<const XQGroupVisual*>(gb);
  if (ca->kind != kXQGroupClip || cb->kind != kXQGroupClip) return 1;
  const XQRect x = ga->bbox, y = gb->bbox;
  // Edges are compared exactly, so clips that differ by the least amount count as different.
  return x.top == y.top && x.left == y.left && x.bottom == y.bottom && x.right == y.right ? 0 : 1;
}

// The walk starts at the parent: a form group passed in itself yields the form around it, not
// itself.
const XQVisual* xqElemFormOwner(const XQVisual* element) {
  // Parent links run up a finite tree: the walk ends at the page.
  for (const XQVisual* g = element ? element->group : nullptr; g; g = g->group) {
    if (reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm) return g;
  }
  return nullptr;
}

int32_t xqTextElemObjectNumber(const XQTextVisual* element) { return element ? element->endId : -1; }

int xqTextElemWritingMode(const XQTextVisual* element) {
  return element && xqTextIsColumn(element) ? 1 : 0;
}

// The engine stores the MCID plus one, 0 for none.
bool xqTextElemHasMarkedContent(const XQTextVisual* element) { return element && element->markedContent > 0; }

int32_t xqTextElemMarkedContent(const XQTextVisual* element) {
  // A stored 1 is MCID 0, a valid identifier, which is why none has to be -1.
  return xqTextElemHasMarkedContent(element) ? element->markedContent - 1 : -1;
}

bool xqSameContainer(SDF::Obj* a, SDF::Obj* b) {
  if (a == b) return true;
  // Indirect objects only: a direct one has the identifier 0.
  const XQObjId id = xqObjGetId(a);
  // Without the test for 0, any two distinct direct objects would pass as one.
  return id != 0 && id == xqObjGetId(b);
}

bool xqFontHasSpaceGlyph(PDF::YzvFont* font) { return font && xqFontCodeForUnicode(font, 0x20) >= 0; }

}  // namespace kyv::Qestra
