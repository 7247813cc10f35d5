#pragma once
#include <cstdint>
#include <vector>

#include "Qestra/xqd/xqd.h"

// Colour records (deep copies with their alternates), colour tests, the
// per-document swatch catalogue of the colours its pages use, and the
// document's shared text colours.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQTextColourRef;

struct XQSwatch {
  XQColour* colour;   // owned
  int32_t fromText;   // 1 when a text object uses the colour
  int32_t index;
};

struct XQDocColourState {
  std::vector<XQSwatch> swatches;
  bool built = false;
  int32_t added = 0;  // swatches added after the catalogue was built
  std::vector<XQColour*> textColours;  // shared records, owned
};
XQDocColourState* xqDocColourState(XQDoc* doc);
void xqDocColoursFree(XQDoc* doc);

void xqColourReset(XQColour* colour);
// A deep heap copy (free with xqColourFree), or null.
XQColour* xqColourCopy(const XQColour* colour);
void xqColourFree(XQColour* colour);
// Grey, RGB or CMYK from an array of 1, 3 or 4 numbers; null otherwise.
XQColour* xqColourFromArray(XQDoc* doc, SDF::Obj* dict, const char* key);
// False for the same record; true when one is missing, type or count
// differ, a component differs by 0.0005 or more, or (separations) the
// colorant differs.
bool xqColourDiffers(const XQColour* a, const XQColour* b);
bool xqColourIsBlack(const XQColour* colour);

// Progress callers pass a text; a cancel of the reporter gives no catalogue.
XQSwatch* xqSwatchCatalogue(XQDoc* doc, int* count, const char* progress);
XQSwatch* xqSwatchCatalogueQuiet(XQDoc* doc, int* count);
int xqSwatchCount(XQDoc* doc);
bool xqHasSwatches(XQDoc* doc);
bool xqSwatchGet(XQColour* out, XQDoc* doc, int index);
int xqSwatchIndexOf(XQDoc* doc, const XQColour* colour, bool fallback);
int xqSwatchAdd(XQDoc* doc, const XQColour* colour, bool from_text);
void xqSwatchCatalogueFree(XQDoc* doc);

// ---- Text colours ----
void xqTextColourInit(XQTextColourRef* ref, XQDoc* doc, const XQColour* colour);
XQColour* xqTextColourGet(const XQTextColourRef* ref);
// The private copy, made first from the chain of the document the object
// holds its colours for (its colourDoc).
XQColour* xqTextColourModify(XQTextColourRef* ref, XQDoc* doc);
void xqTextColourTableFree(XQDoc* doc);

}  // namespace kyv::Qestra
