#pragma once
#include "SDF/CacheIdentifier.h"

namespace kyv {
namespace SDF {

// The identifier of a page's display list: it depends on the page, its
// contents, resources and inherited attributes, but not on its annotations,
// its rotation or the lists of sibling pages.
class DispCacheIdentifier : public CacheIdentifier {
public:
  using CacheIdentifier::CacheIdentifier;

  bool ShouldIgnore(const CacheInvalidator::Record& record) override;
  void AddExclusions(Obj* container, std::set<const Obj*>& exclusions) override;
};

}  // namespace SDF
}  // namespace kyv
