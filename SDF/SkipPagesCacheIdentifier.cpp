#include "SDF/SkipPagesCacheIdentifier.h"

#include <cstring>

#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/PackedDict.h"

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

bool SkipPagesCacheIdentifier::ShouldIgnore(const CacheInvalidator::Record& record) {
  // A record names the changed container, or the value a dictionary was
  // given; an older record's value may since have been freed, so values are
  // only compared, never read. The catalog's own dictionary and the value
  // of its Pages entry are what page numbers read; a change to any other
  // value held in place in the catalog reaches no page, as long as the page
  // tree itself is not held in place there.
  if (!record.first || !record.second || record.first != GetRoot()) return false;
  const Obj* catalog = record.first->GetValue();
  if (!catalog || !catalog->IsDict() || record.second == catalog) return false;
  const Dict* dict = dynamic_cast<const Dict*>(catalog);
  if (!dict) return false;
  // A compact dictionary not yet expanded shows no entries to look at.
  if (const auto* packed = dynamic_cast<const PackedDict*>(dict); packed && !packed->IsExpanded()) return false;
  Name key(NameId::Pages);
  const auto pages = dict->GetMap().find(&key);
  // Without a Pages entry a damaged file's catalog may serve as its own
  // page tree; so may one whose Pages names the catalog itself.
  if (pages == dict->GetMap().end()) return false;
  const Obj* tree = pages->second;
  if (!tree || !tree->IsIndirect()) return false;
  const auto* held = dynamic_cast<const Indirect*>(tree);
  if (tree == record.first || (held && held->GetValue() == catalog)) return false;
  return record.second != tree;
}

}  // namespace SDF
}  // namespace kyv
