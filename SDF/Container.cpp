#include "SDF/Container.h"

#include "SDF/AssocIndirectVst.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

void Container::ReleaseChild(Obj* child) noexcept {
  if (!child || child->IsIndirect()) return;
  if (child->IsDummy()) {
    child->SetOwner(nullptr);
    return;
  }
  delete child;
}

void Container::Associate(Obj* obj, Indirect* owner) {
  AssocIndirectVst visitor(owner);
  obj->Accept(visitor);
}

}  // namespace SDF
}  // namespace kyv
