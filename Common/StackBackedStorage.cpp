/*
 * Raises the capacity exception for StackBackedStorage's Grow, which calls it before allocating or
 * moving elements; as a non-template function it serves every element type.
 */
#include "Common/StackBackedStorage.h"

#include "Common/Exception.h"

namespace kyv {
namespace detail {

void ThrowInlineStorageCapacity(UInt32 requested_bytes) {
  throw Common::BadAllocException("new_size is over the maximum capacity of AlignedBuffer.", 132,
                                  "Common/StackBackedStorage",
                                  "GrowHeapArray(UInt32 old_size, UInt32 new_size)",
                                  "Bad Allocation", static_cast<Int32>(requested_bytes));
}

}  // namespace detail
}  // namespace kyv
