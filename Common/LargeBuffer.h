#pragma once
#include "Common/AlignedBuffer.h"
#include "Common/Types.h"

namespace kyv {

// A resizable block of raw memory for image-sized data. Requests below the
// heap threshold come from the C heap, 64-byte aligned; larger requests, and
// those the heap refuses, are mapped as anonymous shared memory so that they
// can still succeed. At most one of the two holds memory at a time. Not
// thread-safe.
class LargeBuffer {
public:
  static constexpr UInt32 kDefaultMaxHeapSize = 0x40000000u;

  LargeBuffer() noexcept = default;
  // Sets the threshold, then allocates size bytes when size is not 0.
  LargeBuffer(UInt32 size, UInt32 max_heap_size);
  ~LargeBuffer() { Free(); }

  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  // Moving is a swap with an empty buffer.
  LargeBuffer(LargeBuffer&& other) noexcept { Swap(other); }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    if (&other != this) {
      Free();
      Swap(other);
    }
    return *this;
  }

  // Replaces the memory with size bytes; the old content is not kept. 0 keeps
  // what the buffer has. Throws Common::BadAllocException when neither the
  // heap nor a mapping can supply the memory; the buffer is then empty.
  void Allocate(UInt32 size);

  // Releases the heap block and the mapping; the buffer is empty afterwards.
  void Free() noexcept;

  UInt8* GetData() const noexcept { return m_map_data ? m_map_data : m_heap.Data(); }
  UInt32 GetSize() const noexcept { return m_map_data ? m_map_size : m_heap.Capacity(); }
  bool IsMapped() const noexcept { return m_map_data != nullptr; }
  UInt32 GetMaxHeapSize() const noexcept { return m_max_heap_size; }

  void Swap(LargeBuffer& other) noexcept;

private:
  AlignedBuffer<64> m_heap;
  UInt8* m_map_data = nullptr;  // base of the anonymous mapping, or null
  UInt32 m_map_size = 0;
  UInt32 m_max_heap_size = kDefaultMaxHeapSize;
};

}  // namespace kyv
