#pragma once
#include "SDF/CacheIdentifier.h"

namespace kyv {
namespace SDF {

// The identifier of the page cache, rooted at the catalog: it depends on the
// catalog and the page tree's intermediate nodes only, so editing a page's
// contents keeps the page numbers valid while inserting a page does not.
class SkipPagesCacheIdentifier : public CacheIdentifier {
public:
  using CacheIdentifier::CacheIdentifier;

  void AddExclusions(Obj* container, std::set<const Obj*>& exclusions) override;
  // A change held in place in the catalog beside its Pages entry (an
  // editor's scratch dictionary kept there, say) cannot move a page.
  bool ShouldIgnore(const CacheInvalidator::Record& record) override;
};

}  // namespace SDF
}  // namespace kyv
