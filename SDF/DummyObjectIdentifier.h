#pragma once
#include "SDF/CacheIdentifier.h"

namespace kyv {
namespace SDF {

// The object table's own identifier: it ignores every modification and so
// never becomes invalid, but while it is registered modifications keep
// being recorded.
class DummyObjectIdentifier : public CacheIdentifier {
public:
  using CacheIdentifier::CacheIdentifier;

  bool ShouldIgnore(const CacheInvalidator::Record& record) override;
};

}  // namespace SDF
}  // namespace kyv
