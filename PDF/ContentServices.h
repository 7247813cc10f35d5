#pragma once
// Small services that live with the content code but serve the structure
// tree, fonts, forms and the rasteriser.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// Kinds of structure kids: 0 marked-content reference, 1 marked-content
// identifier, 2 object reference, 3 anything else.
Int32 GetStructKidKind(SDF::Obj* kid);

// The Obj entry of an object reference; null for anything but a dictionary.
SDF::Obj* GetReferencedObject(SDF::Obj* objr);

// Builds the W array of a CID font run by run: a code that follows the
// previous one extends the current run, any other starts a new one.
class CIDWidthsWriter {
public:
  explicit CIDWidthsWriter(SDF::Obj* w_array) : mp_w(w_array) {}
  void Append(UInt32 code, double width);

private:
  SDF::Obj* mp_w;
  SDF::Obj* mp_run = nullptr;
  Int64 m_last = -2;
};

// The appearance of an empty text field: " /Tx BMC\nEMC\n " in a new stream
// of the widget's document, with BBox and Matrix from its Rect when it has
// one.
SDF::Obj* CreateEmptyTextFieldAppearance(SDF::Obj* widget);

// True when the catalog's NeedsRendering is true and the document has one
// page.
bool DocumentNeedsRendering(SDF::SDFDoc& doc, Int32 page_count);

}  // namespace PDF
}  // namespace kyv
