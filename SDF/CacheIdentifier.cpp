#include "SDF/CacheIdentifier.h"

#include <atomic>
#include <vector>

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/PackedDict.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

std::atomic<UInt64> objects_walked{0};

// The dictionary of a dictionary or a stream; null otherwise.
Dict* DictOf(Obj* obj) {
  if (!obj) return nullptr;
  if (obj->IsStream()) return static_cast<Stream*>(obj)->GetDict();
  if (obj->IsDict()) return static_cast<Dict*>(obj);
  return nullptr;
}

// Takes the references a compact dictionary holds onto the walk's stack:
// its map is empty until something expands it, and expanding every record
// a cache depends on would undo the memory they save.
class PendingReferences final : public ContainerVisitor {
public:
  PendingReferences(std::vector<Obj*>& pending, const std::set<const Obj*>& exclusions)
      : m_pending(pending), m_exclusions(exclusions) {}
  void VisitIndirect(Indirect& obj) override {
    if (!m_exclusions.count(&obj)) m_pending.push_back(&obj);
  }

private:
  std::vector<Obj*>& m_pending;
  const std::set<const Obj*>& m_exclusions;
};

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
    objects_walked.fetch_add(1, std::memory_order_relaxed);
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
    if (Dict* dict = DictOf(value)) {
      auto* packed = dynamic_cast<PackedDict*>(dict);
      if (packed && !packed->IsExpanded()) {
        PendingReferences references(pending, exclusions);
        packed->AcceptReferences(references);
        continue;
      }
      for (const auto& entry : dict->GetMap()) {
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

UInt64 CacheIdentifier::GetObjectsWalked() noexcept { return objects_walked.load(std::memory_order_relaxed); }

void CacheIdentifier::ComputeDependencies() {
  m_dependencies.clear();
  WalkDependencies(*this, mp_root, m_dependencies);
}

}  // namespace SDF
}  // namespace kyv
