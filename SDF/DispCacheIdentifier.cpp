/*
 * Sorts objects by the Type of their dictionary to keep changes to certain page and page tree
 * entries away from the display list. AddExclusions collects such objects from a container, while
 * ShouldIgnore judges one change record against the same keys.
 */
#include "SDF/DispCacheIdentifier.h"

#include <cstring>

#include "Common/Exception.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

// The name of the dictionary's Type, or null.
const char* TypeOf(Obj* obj) {
  if (!obj || !(obj->IsDict() || obj->IsStream())) return nullptr;
  Obj* type = obj->FindObj("Type");
  return type && type->IsName() ? type->GetName() : nullptr;
}

}  // namespace

void DispCacheIdentifier::AddExclusions(Obj* container, std::set<const Obj*>& exclusions) {
  try {
    const char* type = TypeOf(container);
    if (!type) return;
    if (std::strcmp(type, "Page") == 0) {
      exclusions.insert(container);
      if (Obj* annots = container->FindObj("Annots")) {
        exclusions.insert(annots);
        if (annots->IsArray()) {
          // The annotations go in one by one beside their array.
          for (int i = 0, n = annots->Size(); i < n; ++i) exclusions.insert(annots->GetAt(i));
        }
      }
      if (Obj* rotate = container->FindObj("Rotate")) exclusions.insert(rotate);
    } else if (std::strcmp(type, "Pages") == 0) {
      // Only these two are left out, so a change to Resources on a Pages node still counts.
      if (Obj* kids = container->FindObj("Kids")) exclusions.insert(kids);
      if (Obj* count = container->FindObj("Count")) exclusions.insert(count);
    }
  } catch (const Common::Exception&) {
  }
}

bool DispCacheIdentifier::ShouldIgnore(const CacheInvalidator::Record& record) {
  // A null here would equal the null FindObj gives for an absent key, and the change would be
  // ignored.
  if (!record.second) return false;
  try {
    Indirect* entry = const_cast<Indirect*>(record.first);
    // Tested before GetDirect; an entry not loaded is never ignored.
    if (!entry->IsLoaded()) return false;
    const char* type = TypeOf(entry->GetDirect(false));
    if (!type) return false;
    Obj* value = entry->GetDirect(false);
    if (std::strcmp(type, "Page") == 0) {
      return record.second == value->FindObj("Annots") || record.second == value->FindObj("Rotate");
    }
    if (std::strcmp(type, "Pages") == 0) {
      return record.second == value->FindObj("Kids") || record.second == value->FindObj("Count");
    }
  } catch (const Common::Exception&) {
  }
  // Other types and failed lookups count as real changes.
  return false;
}

}  // namespace SDF
}  // namespace kyv
