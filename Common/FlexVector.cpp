#include "Common/FlexVector.h"

namespace kyv {
namespace detail {

void ThrowFlexVectorOutOfBounds() {
  throw std::runtime_error("Out of bounds access in FlexVector");
}

}  // namespace detail
}  // namespace kyv

namespace kyv {

// Common instances, compiled once here.
template class FlexVector<UInt8, 0>;
template class FlexVector<UInt32, 0>;
template class FlexVector<UInt32, 8>;

}  // namespace kyv
