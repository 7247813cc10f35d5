#include "SDF/ContainerVisitor.h"

#include "Common/Exception.h"
#include "SDF/Indirect.h"

#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/PackedDict.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

void VisitEntries(const DictMap& map, ObjVisitor& visitor) {
  for (const auto& entry : map) {
    entry.first->Accept(visitor);
    if (entry.second) entry.second->Accept(visitor);
  }
}

}  // namespace

void ContainerVisitor::VisitContainer(Container&) {}

void ContainerVisitor::VisitIndirect(Indirect& obj) {
  if (!m_followed.insert(&obj).second) return;
  if (m_depth >= kMaxReferenceDepth) {
    KYV_THROW("m_depth < kMaxReferenceDepth", "Object references nested too deeply");
  }
  ++m_depth;
  try {
    ObjVisitor::VisitIndirect(obj);
  } catch (...) {
    --m_depth;
    throw;
  }
  --m_depth;
}

void ContainerVisitor::VisitArray(Array& obj) {
  VisitContainer(obj);
  for (Obj* element : obj.GetElements()) {
    if (element) element->Accept(*this);
  }
}

void ContainerVisitor::VisitDict(Dict& obj) {
  VisitContainer(obj);
  VisitEntries(obj.GetMap(), *this);
}

void ContainerVisitor::VisitPackedDict(PackedDict& obj) {
  VisitContainer(obj);
  obj.AcceptReferences(*this);
}

void ContainerVisitor::VisitStream(Stream& obj) {
  VisitContainer(obj);
  VisitEntries(obj.GetDict()->GetMap(), *this);
}

}  // namespace SDF
}  // namespace kyv
