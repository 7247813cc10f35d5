#pragma once
// Counts how often given indirect objects are referenced from a walked
// object graph. A registered object's count rises at each reference and the
// walk does not enter it; every other indirect object is entered once.
// References are queued rather than followed on the call stack, so a deep
// chain of objects costs heap, not stack.
#include <map>
#include <set>
#include <vector>

#include "Common/Types.h"
#include "SDF/ContainerVisitor.h"

namespace kyv {
namespace PDF {

class RefCountingVisitor : public SDF::ContainerVisitor {
public:
  // Counted from 0.
  void Register(SDF::Obj* obj);
  // Not entered by later walks.
  void MarkVisited(SDF::Obj* obj);
  // Walks `obj` and everything it reaches.
  void Visit(SDF::Obj* obj);
  // The count of a registered object; 0 for any other.
  UInt32 GetCount(SDF::Obj* obj) const;
  const std::map<SDF::Obj*, UInt32>& GetCounts() const noexcept { return m_counts; }

  void VisitIndirect(SDF::Indirect& obj) override;

private:
  std::set<SDF::Obj*> m_visited;
  std::map<SDF::Obj*, UInt32> m_counts;
  std::vector<SDF::Indirect*> m_pending;
};

}  // namespace PDF
}  // namespace kyv
