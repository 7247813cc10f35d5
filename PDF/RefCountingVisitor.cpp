#include "PDF/RefCountingVisitor.h"

#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// Indirect objects are keyed by their entry, direct ones by themselves.
SDF::Obj* Key(SDF::Obj* obj) { return obj->IsIndirect() ? obj : obj->GetDirect(false); }

}  // namespace

void RefCountingVisitor::Register(SDF::Obj* obj) {
  if (obj) m_counts.emplace(Key(obj), 0);
}

void RefCountingVisitor::MarkVisited(SDF::Obj* obj) {
  if (obj) m_visited.insert(Key(obj));
}

UInt32 RefCountingVisitor::GetCount(SDF::Obj* obj) const {
  auto it = obj ? m_counts.find(Key(obj)) : m_counts.end();
  return it == m_counts.end() ? 0 : it->second;
}

void RefCountingVisitor::VisitIndirect(SDF::Indirect& obj) {
  auto counted = m_counts.find(&obj);
  if (counted != m_counts.end()) {
    ++counted->second;
    return;
  }
  if (m_visited.insert(&obj).second) m_pending.push_back(&obj);
}

void RefCountingVisitor::Visit(SDF::Obj* obj) {
  if (!obj) return;
  obj->Accept(*this);
  while (!m_pending.empty()) {
    SDF::Indirect* next = m_pending.back();
    m_pending.pop_back();
    SDF::Obj* value = next->GetDirect(true);
    if (value) value->Accept(*this);
  }
}

}  // namespace PDF
}  // namespace kyv
