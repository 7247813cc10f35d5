#include "SDF/SkipPagesCacheIdentifier.h"

#include <cstring>

#include "SDF/Obj.h"
#include "SDF/Name.h"

namespace kyv {
namespace SDF {

void SkipPagesCacheIdentifier::AddExclusions(Obj* container, std::set<const Obj*>& exclusions) {
  if (!container || !(container->IsDict() || container->IsStream())) return;
  Obj* type = container->FindObj("Type");
  if (!type || !type->IsName()) return;
  const char* name = type->GetName();
  if (std::strcmp(name, "Page") == 0) {
    // Page numbers do not depend on what is inside a page.
    exclusions.insert(container);
  } else if (std::strcmp(name, "Catalog") == 0) {
    for (auto it = container->DictBegin(); it != container->DictEnd(); ++it) {
      const char* key = it->first->GetName();
      if (std::strcmp(key, "Pages") != 0) exclusions.insert(it->second);
    }
  }
}

}  // namespace SDF
}  // namespace kyv
