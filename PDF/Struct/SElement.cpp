#include "PDF/Struct/SElement.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/StructImportMerge.h"

namespace kyv {
namespace PDF {
namespace Struct {

SElement::SElement(SDF::Obj* element) : mp_obj(element) {
  if (element && element->IsDict()) mp_k = element->FindObj("K");
}

SElement SElement::GetKidElement(Int32 index) const {
  if (!mp_obj || !mp_obj->IsDict()) return SElement();
  SDF::Obj* k = mp_obj->FindObj("K");
  if (!k) return SElement();
  if (k->IsArray() && index >= 0 && index < k->Size()) return SElement(k->GetAt(index));
  if (index == 0) return SElement(k);
  return SElement();
}

ContentItem SElement::GetAsContentItem(Int32 index) const {
  SDF::Obj* kid = nullptr;
  if (mp_k && mp_k->IsArray() && index >= 0 && index < mp_k->Size()) {
    kid = mp_k->GetAt(index);
    if (SDF::Obj::IsNull(kid)) kid = nullptr;
  } else if (mp_k && !mp_k->IsArray() && index == 0) {
    kid = mp_k;
  }
  if (!kid) KYV_THROW("el", "Failed to get the content item");
  return ContentItem(kid, mp_obj);
}

Int32 SElement::GetNumKids() const {
  if (!mp_k) return 0;
  return mp_k->IsArray() ? mp_k->Size() : 1;
}

void SElement::SetID(const char* id, Int32 length) {
  if (!mp_obj || !mp_obj->IsDict() || length < 0) return;
  SDF::SDFDoc* doc = mp_obj->GetDoc();
  SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
  SDF::Obj* catalog = trailer ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* root = SDF::Obj::IsDict(catalog) ? catalog->FindObj("StructTreeRoot") : nullptr;
  if (!SDF::Obj::IsDict(root)) return;
  SDF::NameTree tree(SDF::GetIDTree(root));
  const auto* bytes = reinterpret_cast<const UChar*>(id);
  if (tree.GetValue(bytes, length)) return;
  mp_obj->PutString("ID", id, static_cast<UInt32>(length));
  tree.Put(bytes, length, mp_obj->IsIndirect() ? mp_obj : mp_obj->Clone());
}

ContentItem::Type ContentItem::GetType() const {
  if (!mp_kid) return e_Unknown;
  if (mp_kid->IsNumber()) return e_MCID;
  if (!mp_kid->IsDict()) return e_Unknown;
  SDF::Obj* type = mp_kid->FindObj("Type");
  if (!SDF::Obj::IsName(type)) return e_Unknown;
  if (std::strcmp(type->GetName(), "MCR") == 0) return e_MCR;
  if (std::strcmp(type->GetName(), "OBJR") == 0) return e_OBJR;
  return e_Unknown;
}

SDF::Obj* ContentItem::GetRefObj() const {
  return GetType() == e_OBJR ? mp_kid->FindObj("Obj") : nullptr;
}

Int32 STree::GetNumKids() const {
  if (!SDF::Obj::IsDict(mp_root)) return 0;
  SDF::Obj* k = mp_root->FindObj("K");
  if (!k) return 0;
  return k->IsArray() ? k->Size() : 1;
}

}  // namespace Struct
}  // namespace PDF
}  // namespace kyv
