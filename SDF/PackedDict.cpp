/*
 * Switches a dictionary from its compact form to ordinary entries on first use. The overrides that
 * read or change entries call Expand and then hand over to Dict, while Accept and Write can serve
 * the compact form as it is. Expand runs ExpandEntries under the owning document's lock, when
 * there is one, and m_expanded tells other threads that the entries are complete.
 */
#include "SDF/PackedDict.h"

#include <memory>

#include "Common/RecursiveLock.h"
#include "SDF/DirtyStateGuard.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/ObjChangeRegistry.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

void PackedDict::Expand() const {
  if (m_expanded.load(std::memory_order_acquire)) return;
  auto* self = const_cast<PackedDict*>(this);
  Indirect* owner = self->GetIndirect();
  DocImpl* doc = owner != nullptr ? owner->GetDocImpl() : nullptr;
  std::unique_ptr<Common::RecursiveLockGuard> guard;
  if (doc != nullptr) guard = std::make_unique<Common::RecursiveLockGuard>(doc->GetLock());
  // Checked again under the lock, since another thread may have finished meanwhile. m_expanding
  // catches the same thread coming back through Put, which the recursive lock lets in.
  if (m_expanding || m_expanded.load(std::memory_order_relaxed)) return;
  m_expanding = true;
  try {
    // The entries say what the compact form said: reading them is no change,
    // so the entry keeps its clean state and no listener hears of it.
    DirtyStateGuard clean(owner);
    ObjChangeRegistry::QuietScope quiet;
    self->ExpandEntries();
  } catch (...) {
    // A failed expansion leaves m_expanded false, so the next use tries again.
    m_expanding = false;
    throw;
  }
  m_expanding = false;
  // The release pairs with the acquire loads: a thread that reads true also sees the entries.
  m_expanded.store(true, std::memory_order_release);
}

void PackedDict::Accept(ObjVisitor& visitor) {
  if (IsExpanded()) {
    Dict::Accept(visitor);
  } else {
    visitor.VisitPackedDict(*this);
  }
}

Obj* PackedDict::Clone() const {
  Expand();
  return Dict::Clone();
}

void PackedDict::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  // Once expanded, the entries may have been changed, so they and not the compact form are
  // written.
  if (IsExpanded()) {
    Dict::Write(out, options);
  } else {
    WritePacked(out);
  }
}

int PackedDict::Size() const {
  Expand();
  return Dict::Size();
}

DictIterator PackedDict::DictBegin() {
  Expand();
  return Dict::DictBegin();
}

DictConstIterator PackedDict::DictBegin() const {
  Expand();
  return Dict::DictBegin();
}

DictIterator PackedDict::DictEnd() {
  Expand();
  return Dict::DictEnd();
}

DictConstIterator PackedDict::DictEnd() const {
  Expand();
  return Dict::DictEnd();
}

DictIterator PackedDict::Find(const Name& key) {
  Expand();
  return Dict::Find(key);
}

Obj* PackedDict::FindObj(const Name& key) {
  Expand();
  return Dict::FindObj(key);
}

DictIterator PackedDict::Get(const Name& key) {
  Expand();
  return Dict::Get(key);
}

DictIterator PackedDict::Put(const Name& key, Obj* value) {
  Expand();
  return Dict::Put(key, value);
}

void PackedDict::Erase(DictIterator pos) {
  Expand();
  Dict::Erase(pos);
}

void PackedDict::Erase(const Name& key) {
  Expand();
  Dict::Erase(key);
}

void PackedDict::Replace(DictIterator pos, Obj* value) {
  Expand();
  Dict::Replace(pos, value);
}

DictIterator PackedDict::Rename(StringRef old_key, StringRef new_key) {
  Expand();
  return Dict::Rename(old_key, new_key);
}

DictIterator PackedDict::Rename(DictIterator pos, StringRef new_key) {
  Expand();
  return Dict::Rename(pos, new_key);
}

}  // namespace SDF
}  // namespace kyv
