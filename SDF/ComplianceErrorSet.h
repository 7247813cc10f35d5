#pragma once
#include <map>
#include <set>

#include "Common/Types.h"
#include "SDF/iConformanceRecorder.h"

namespace kyv {
namespace PDF {

// The conformance errors found in a document while it is checked against a
// PDF/A level: which codes occurred and, per code, the numbers of the objects
// they were found in, up to a limit per code.
class ComplianceErrorSet : public SDF::iConformanceRecorder {
public:
  // `max_objects_per_code` 0 keeps every object number.
  explicit ComplianceErrorSet(UInt32 max_objects_per_code = 0)
      : m_max_objects(max_objects_per_code) {}

  void Add(int code) override;
  // Also records the number of the indirect object that holds `obj`, when
  // there is one.
  void AddForObj(int code, SDF::Obj* obj) override;
  void AddForObjNum(int code, UInt32 obj_num);

  bool Has(int code) const { return m_errors.find(code) != m_errors.end(); }
  // The object numbers recorded for `code` (empty when none).
  const std::set<UInt32>& GetObjects(int code) const;
  size_t Size() const noexcept { return m_errors.size(); }

private:
  UInt32 m_max_objects;
  std::map<int, std::set<UInt32>> m_errors;
};

}  // namespace PDF
}  // namespace kyv
