#include "SDF/DummyObjectIdentifier.h"

namespace kyv {
namespace SDF {

bool DummyObjectIdentifier::ShouldIgnore(const CacheInvalidator::Record&) { return true; }

}  // namespace SDF
}  // namespace kyv
