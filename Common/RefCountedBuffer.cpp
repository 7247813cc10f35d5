/*
 * Puts a 16-byte header and its payload into one aligned allocation. Create obtains the block,
 * constructs the header object at its start with placement new and hands it to a RefPtr. The
 * memory comes from posix_memalign, so the class's operator delete returns it with free.
 */
#include "Common/RefCountedBuffer.h"

#include <cstdlib>
#include <new>

#include "Common/Exception.h"

namespace kyv {

static_assert(sizeof(RefCountedBuffer) == RefCountedByteBlock::kHeaderSize,
              "the payload must start right after the 16-byte header");
static_assert(sizeof(RefCountedLargeBuffer) == RefCountedByteBlock::kHeaderSize,
              "the payload must start right after the 16-byte header");

RefCountedByteBlock::~RefCountedByteBlock() = default;

void RefCountedByteBlock::operator delete(void* block) {
  std::free(block);
}

void* RefCountedByteBlock::AllocateBlock(UInt32 size) {
  // Widened before adding: in 32 bits, a size of 0xFFFFFFF8 plus 16 would wrap to 8.
  UInt64 total = UInt64(kHeaderSize) + size;
  void* allocated_array = nullptr;
  // A failed call may leave the pointer unspecified, so it is reset for the test below.
  if (::posix_memalign(&allocated_array, 16, total) != 0) allocated_array = nullptr;
  if (allocated_array == 0) {
    // The exception takes the size as Int32, so larger totals are reported as 0x7FFFFFFF.
    throw Common::BadAllocException("allocated_array == 0", __LINE__, __FILE__, KYV_FUNCTION,
                                    "Bad Allocation",
                                    static_cast<Int32>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total));
  }
  return allocated_array;
}

RefPtr<RefCountedBuffer> RefCountedBuffer::Create(UInt32 size) {
  return RefPtr<RefCountedBuffer>(new (AllocateBlock(size)) RefCountedBuffer(size));
}

RefPtr<RefCountedLargeBuffer> RefCountedLargeBuffer::Create(UInt32 size) {
  return RefPtr<RefCountedLargeBuffer>(new (AllocateBlock(size)) RefCountedLargeBuffer(size));
}

}  // namespace kyv
