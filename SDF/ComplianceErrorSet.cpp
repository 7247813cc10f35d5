#include "SDF/ComplianceErrorSet.h"

#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

void ComplianceErrorSet::Add(int code) { m_errors[code]; }

void ComplianceErrorSet::AddForObj(int code, SDF::Obj* obj) {
  const SDF::Indirect* indirect = obj ? obj->GetIndirect() : nullptr;
  if (!indirect) {
    Add(code);
    return;
  }
  AddForObjNum(code, indirect->GetObjNum());
}

void ComplianceErrorSet::AddForObjNum(int code, UInt32 obj_num) {
  std::set<UInt32>& objects = m_errors[code];
  if (m_max_objects != 0 && objects.size() >= m_max_objects) return;
  objects.insert(obj_num);
}

const std::set<UInt32>& ComplianceErrorSet::GetObjects(int code) const {
  static const std::set<UInt32> kNone;
  auto found = m_errors.find(code);
  return found == m_errors.end() ? kNone : found->second;
}

}  // namespace PDF
}  // namespace kyv
