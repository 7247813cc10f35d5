/*
 * Classifies structure-tree kids, reads a document flag, and builds two pieces of PDF structure:
 * the width runs of a CID font and the appearance stream of an empty text field. The free
 * functions share no state, while CIDWidthsWriter carries its open run from one call to the next,
 * so the order of the codes decides how the runs split.
 */
#include "PDF/ContentServices.h"

#include <cstring>

#include "Common/Matrix2D.h"
#include "Filters/Filter.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

Int32 GetStructKidKind(SDF::Obj* kid) {
  if (SDF::Obj::IsNumber(kid)) return 1;
  if (!SDF::Obj::IsDict(kid)) return 3;
  SDF::Obj* type = kid->FindObj("Type");
  if (SDF::Obj::IsName(type)) {
    if (std::strcmp(type->GetName(), "MCR") == 0) return 0;
    if (std::strcmp(type->GetName(), "OBJR") == 0) return 2;
  }
  return 3;
}

SDF::Obj* GetReferencedObject(SDF::Obj* objr) {
  return SDF::Obj::IsDict(objr) ? objr->FindObj("Obj") : nullptr;
}

void CIDWidthsWriter::Append(UInt32 code, double width) {
  // Appending 5, 6 and 9 with widths 500, 600 and 700 yields 5 [500 600] 9 [700]. The comparison
  // is made in 64 bits, so a last code of 4294967295 does not wrap round to 0.
  if (!mp_run || static_cast<Int64>(code) != m_last + 1) {
    mp_w->PushBackNumber(code);
    mp_run = mp_w->PushBackArray();
  }
  mp_run->PushBackNumber(width);
  m_last = code;
}

SDF::Obj* CreateEmptyTextFieldAppearance(SDF::Obj* widget) {
  if (!SDF::Obj::IsDict(widget) || !widget->GetDoc()) return nullptr;
  static const char kContent[] = " /Tx BMC\nEMC\n ";
  SDF::Obj* stream = widget->GetDoc()->CreateIndirectStream(kContent, sizeof kContent - 1);
  stream->PutName("Type", "XObject");
  stream->PutName("Subtype", "Form");
  SDF::Obj* rect = widget->FindObj("Rect");
  if (SDF::Obj::IsArray(rect) && rect->Size() >= 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* n = rect->GetAt(i);
      v[i] = SDF::Obj::IsNumber(n) ? n->GetNumber() : 0;
    }
    // Rect corners may come in either order: [100 50 20 80] gives w = 80 and h = 30, and the BBox
    // then starts at the origin.
    const double w = v[2] > v[0] ? v[2] - v[0] : v[0] - v[2];
    const double h = v[3] > v[1] ? v[3] - v[1] : v[1] - v[3];
    stream->PutRect("BBox", 0, 0, w, h);
    stream->PutMatrix("Matrix", Common::Matrix2D());
  }
  return stream;
}

bool DocumentNeedsRendering(SDF::SDFDoc& doc, Int32 page_count) {
  SDF::Obj* trailer = doc.GetTrailer();
  SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* flag = SDF::Obj::IsDict(root) ? root->FindObj("NeedsRendering") : nullptr;
  return SDF::Obj::IsBool(flag) && flag->GetBool() && page_count == 1;
}

}  // namespace PDF
}  // namespace kyv
