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
};

}  // namespace SDF
}  // namespace kyv
