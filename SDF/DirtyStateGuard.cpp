#include "SDF/DirtyStateGuard.h"

#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

namespace {

Indirect* OwnerOf(Obj* obj) { return obj ? obj->GetIndirect() : nullptr; }

}  // namespace

DirtyStateGuard::DirtyStateGuard(Obj* obj)
    : m_obj(obj),
      m_was_dirty(obj && obj->IsDirty()),
      m_was_modified(OwnerOf(obj) && OwnerOf(obj)->IsModified()) {}

DirtyStateGuard::~DirtyStateGuard() {
  if (!m_obj) return;
  try {
    if (!m_was_dirty) m_obj->ClearDirty();
    if (!m_was_modified) {
      if (Indirect* owner = OwnerOf(m_obj)) owner->SetModified(false);
    }
  } catch (...) {
    // A placeholder page refuses every dirty change; there is nothing to undo.
  }
}

}  // namespace SDF
}  // namespace kyv
