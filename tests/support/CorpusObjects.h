#pragma once
// Walks every object of a document that can be read: free entries and
// objects that fail to load are passed over, as a corpus test that looks at
// each object of a kind has no use for them.
#include "Common/Exception.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace testing {

// Calls visit(number, object) for each object in the cross-reference table.
template <class Visit>
void ForEachObject(SDF::SDFDoc* sdf, Visit&& visit) {
  for (UInt32 num = 1; num < sdf->XRefSize(); ++num) {
    SDF::Obj* value = nullptr;
    try {
      SDF::Indirect* entry = sdf->GetObj(num);
      if (!entry || entry->IsFree()) continue;
      value = entry->GetRefObj();
    } catch (const Common::Exception&) {
      continue;
    }
    if (value) visit(num, value);
  }
}

}  // namespace testing
}  // namespace kyv
