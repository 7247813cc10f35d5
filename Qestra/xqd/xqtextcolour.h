#pragma once
#include <cstddef>
#include <cstdint>

// The colours a text object is painted with, as callers outside the import
// see them: copies honouring the BlackText setting, their swatch indexes,
// the colour of the form field the text belongs to, and the link over it.
namespace kyv::Qestra {

struct XQColour;
struct XQDoc;
struct XQPage;
struct XQTextVisual;

// New copies (xqColourFree) of the fill and the stroke colour into the
// slots asked for; black grey when BlackText is on, unless real is set.
// False for no object or when memory runs out (no copy is then left).
bool xqTextColours(const XQTextVisual* text, XQColour** fill, XQColour** stroke, bool real);
// The swatch indexes of the fill and stroke colours (the black swatch's,
// or 0, for a colour the catalogue does not hold).
void xqTextColourIndexes(XQDoc* doc, const XQTextVisual* text, int* fill, int* stroke);
// With the number "FID" in the object's properties: the colour of that
// form field and 1. Otherwise the colour for index 0 and 0.
int xqTextFieldColour(XQPage* page, const XQTextVisual* text, XQColour* out);
// The URI of a link annotation over the object's quad, cut to size - 1
// bytes; its full length, or 0 when no link covers the object.
size_t xqTextLinkURI(XQPage* page, const XQTextVisual* text, char* out, size_t size);

}  // namespace kyv::Qestra
