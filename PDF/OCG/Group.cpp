/*
 * Finds a document's group array by walking from the trailer through Root and OCProperties to
 * OCGs, giving null at the first step of the wrong type, and accepts a dictionary as a group only
 * if that array holds it.
 */
#include "PDF/OCG/Group.h"

#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace OCG {

using SDF::NameId;
using SDF::Obj;

Obj* Group::GetDocumentOCGs(SDF::SDFDoc* doc) {
  if (!doc) return nullptr;
  Obj* trailer = doc->GetTrailer();
  if (!Obj::IsDict(trailer)) return nullptr;
  Obj* catalog = trailer->FindObj(NameId::Root);
  if (!Obj::IsDict(catalog)) return nullptr;
  Obj* properties = catalog->FindObj(NameId::OCProperties);
  if (!Obj::IsDict(properties)) return nullptr;
  Obj* ocgs = properties->FindObj(NameId::OCGs);
  return Obj::IsArray(ocgs) ? ocgs : nullptr;
}

bool Group::IsValid(Obj* group) {
  if (!Obj::IsDict(group)) return false;
  Obj* ocgs = GetDocumentOCGs(group->GetDoc());
  if (!ocgs) return false;
  // A negative index means not listed.
  return ocgs->GetObjIndex(group) >= 0;
}

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv
