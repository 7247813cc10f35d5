/*
 * Stamps one owner onto the direct objects of a tree, with stream dictionaries walked explicitly.
 */
#include "SDF/AssocIndirectVst.h"

#include "SDF/Container.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

void AssocIndirectVst::VisitObj(Obj& obj) { obj.SetOwner(m_owner); }
void AssocIndirectVst::VisitNull(Null& obj) { obj.SetOwner(m_owner); }
void AssocIndirectVst::VisitContainer(Container& obj) { obj.SetOwner(m_owner); }

void AssocIndirectVst::VisitStream(Stream& obj) {
  obj.SetOwner(m_owner);
  Dict* dict = obj.GetDict();
  dict->SetOwner(m_owner);
  for (const auto& entry : dict->GetMap()) {
    // Keys are objects too and need the owner as much as the values.
    entry.first->Accept(*this);
    if (entry.second) entry.second->Accept(*this);
  }
}

// Left empty so that a referenced object keeps its own owner.
void AssocIndirectVst::VisitIndirect(Indirect&) {}

}  // namespace SDF
}  // namespace kyv
