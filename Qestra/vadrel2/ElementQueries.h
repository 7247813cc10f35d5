#pragma once
#include <cstdint>

// What the analysis asks of the engine's page elements: their clips, form
// owners, text objects, writing modes and structure elements.
namespace kyv::SDF {
class Obj;
}
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQVisual;
struct XQTextVisual;

// 0 when the two elements have one parent group, or both parents are clip
// groups with equal clip boxes; else 1.
int xqDifferentClips(const XQVisual* a, const XQVisual* b);
// The nearest enclosing form group of an element, or null when it is drawn
// outside any form.
const XQVisual* xqElemFormOwner(const XQVisual* element);
// The text object (BT ... ET) an element was shown in: elements of one
// object share the number; -1 when the engine has not marked its end.
int32_t xqTextElemObjectNumber(const XQTextVisual* element);
// 1 for vertical writing: a font writing vertically (a -V encoding or
// WMode 1) whose glyphs the element sets down a column; else 0, for a glyph
// such a font sets across at its own pen too.
int xqTextElemWritingMode(const XQTextVisual* element);
// Whether the element was shown inside marked content with an MCID, and
// that MCID (-1 for none).
bool xqTextElemHasMarkedContent(const XQTextVisual* element);
int32_t xqTextElemMarkedContent(const XQTextVisual* element);
// Whether two structure elements are one: the same object, or two
// references to one object number.
bool xqSameContainer(SDF::Obj* a, SDF::Obj* b);
// Whether the font draws U+0020 with a glyph of its own.
bool xqFontHasSpaceGlyph(PDF::YzvFont* font);

}  // namespace kyv::Qestra
