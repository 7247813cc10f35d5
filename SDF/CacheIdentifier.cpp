#include "SDF/CacheIdentifier.h"

#include <vector>

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

// The entries of a dictionary, or of a stream's dictionary; null otherwise.
const DictMap* DictEntries(Obj* obj) {
  if (!obj) return nullptr;
  if (obj->IsStream()) return &static_cast<Stream*>(obj)->GetDict()->GetMap();
  if (obj->IsDict()) return &static_cast<Dict*>(obj)->GetMap();
  return nullptr;
}

// Walks the object graph from `root` and collects every indirect object
// reached into `deps`, leaving out what the identifier excludes. The walk
// keeps its own stack, so deep or cyclic graphs cost neither recursion nor
// repeated visits: an indirect object is entered once.
void WalkDependencies(CacheIdentifier& id, Obj* root, std::set<const Obj*>& deps) {
  std::set<const Obj*> exclusions;
  std::vector<Obj*> pending{root};
  bool root_entered = false;
  while (!pending.empty()) {
    Obj* obj = pending.back();
    pending.pop_back();
    if (!obj) continue;
    Obj* value = obj;
    if (obj->IsIndirect()) {
      try {
        id.AddExclusions(obj, exclusions);
      } catch (const Common::Exception&) {
      }
      if (root_entered && (deps.count(obj) || exclusions.count(obj))) continue;
      deps.insert(obj);
      value = obj->GetDirect(true);
    } else if (root_entered) {
      if (exclusions.count(obj)) continue;
    } else {
      try {
        id.AddExclusions(obj, exclusions);
      } catch (const Common::Exception&) {
      }
    }
    root_entered = true;
    if (!value) continue;
    if (const DictMap* entries = DictEntries(value)) {
      for (const auto& entry : *entries) {
        if (!exclusions.count(entry.second)) pending.push_back(entry.second);
      }
    } else if (value->IsArray()) {
      for (Obj* element : static_cast<Array*>(value)->GetElements()) {
        if (!exclusions.count(element)) pending.push_back(element);
      }
    }
  }
}

}  // namespace

CacheIdentifier::CacheIdentifier(Obj* root) : mp_root(root) {
  SDFDoc* doc = root ? root->GetDoc() : nullptr;
  if (!doc || !doc->GetImpl()) return;
  mp_invalidator = &doc->GetImpl()->GetCacheInvalidator();
  mp_invalidator->Register(this);
}

CacheIdentifier::~CacheIdentifier() {
  if (mp_invalidator) mp_invalidator->Unregister(this);
}

bool CacheIdentifier::ShouldIgnore(const CacheInvalidator::Record&) { return false; }

void CacheIdentifier::AddExclusions(Obj*, std::set<const Obj*>&) {}

bool CacheIdentifier::IsInvalid() {
  if (!mp_root || !mp_invalidator) return true;
  try {
    return mp_invalidator->CheckInvalid(*this);
  } catch (const Common::Exception&) {
    return true;
  }
}

void CacheIdentifier::ComputeDependencies() {
  m_dependencies.clear();
  WalkDependencies(*this, mp_root, m_dependencies);
}

}  // namespace SDF
}  // namespace kyv
