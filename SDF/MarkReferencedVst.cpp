#include "SDF/MarkReferencedVst.h"

#include "Common/Exception.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"

namespace kyv {
namespace SDF {

MarkReferencedVst::~MarkReferencedVst() = default;

void MarkReferencedVst::SetObjectAsNull(Indirect& obj) {
  DocImpl* doc = obj.GetDocImpl();
  Obj* null_value = doc ? static_cast<Obj*>(doc->GetSharedNull()) : nullptr;
  if (null_value) {
    obj.SetRefObj(nullptr, true);
    obj.SetRefObj(null_value, false);
  } else {
    obj.SetRefObj(new Null(), true);
  }
  obj.SetField1(Indirect::kEntryInUse);
  obj.SetDirty(true, nullptr);
  obj.SetMark(true);
}

void MarkReferencedVst::VisitIndirect(Indirect& obj) {
  if (obj.IsFree() && obj.GetObjNum() != 0) {
    // A damaged file refers to an object it freed: it is written as null.
    if (m_repair) SetObjectAsNull(obj);
    return;
  }
  if (obj.IsMarked()) return;
  obj.SetMark(true);
  m_work.push_back(&obj);
}

bool MarkReferencedVst::Step() {
  if (m_work.empty()) return false;
  Indirect* obj = m_work.back();
  m_work.pop_back();
  try {
    Obj* value = obj->GetRefObj();
    if (value) value->Accept(*this);
  } catch (const Common::Exception&) {
    // Unreadable: kept as it is.
  }
  return true;
}

}  // namespace SDF
}  // namespace kyv
