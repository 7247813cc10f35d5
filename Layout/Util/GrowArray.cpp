#include "Layout/Util/GrowArray.h"

#include <cmath>

#include "Common/AlignedBufferStorage.h"
#include "Common/Exception.h"

namespace kyv {
namespace Layout {
namespace detail {

void ThrowGrowArrayCapacity() {
  throw StorageCapacityException("required > kMaxStorageBytes", __LINE__, __FILE__, KYV_FUNCTION,
                                 "required buffer exceeds maximum size", 0);
}

UInt32 GrowArrayCapacity(UInt32 capacity, UInt64 required, UInt64 item_bytes) {
  const UInt64 max_items = item_bytes != 0 ? kMaxStorageBytes / item_bytes : kMaxStorageBytes;
  if (required > 0xFFFFFFFFu || required > max_items) ThrowGrowArrayCapacity();
  UInt64 c = capacity != 0 ? capacity : 1;
  double x = static_cast<double>(c);
  // x grows by at least half an element per step, so the loop ends within a
  // few dozen steps for any 32-bit request.
  while (c < required) {
    x *= 1.6;
    c = static_cast<UInt64>(std::nearbyint(x));
  }
  // The last step may overshoot the limit although the request fits it.
  if (c > max_items) c = max_items;
  return static_cast<UInt32>(c);
}

void* GrowArrayAllocate(UInt64 bytes) {
  void* allocated_array = std::malloc(static_cast<size_t>(bytes));
  if (allocated_array == nullptr) {
    throw Common::BadAllocException("allocated_array == 0", __LINE__, __FILE__, KYV_FUNCTION,
                                    "Bad Allocation", static_cast<Int32>(static_cast<UInt32>(bytes)));
  }
  return allocated_array;
}

}  // namespace detail
}  // namespace Layout
}  // namespace kyv
