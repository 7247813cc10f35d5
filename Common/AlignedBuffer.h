#pragma once
// A raw heap block whose usable start is aligned to kAlign bytes. It remembers
// the distance to the address the C heap returned so that it can give the
// block back with free(). It is a plain record: copying it does not duplicate
// the block, so owners transfer it explicitly (TakeFrom, Swap).
#include "Common/Types.h"

namespace kyv {

template <UInt32 kAlign>
class AlignedBuffer {
  static_assert(kAlign >= 16 && (kAlign & (kAlign - 1)) == 0, "alignment must be a power of two");

public:
  static constexpr UInt32 kAlignment = kAlign;

  AlignedBuffer() noexcept = default;
  explicit AlignedBuffer(UInt32 num_bytes) { Allocate(num_bytes); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept { Swap(other); }
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    TakeFrom(other);
    return *this;
  }
  ~AlignedBuffer() { Free(); }

  // Releases any block held, then takes a fresh one of num_bytes (none for 0).
  // The new content is undefined. Throws Common::BadAllocException when the
  // C heap refuses; the buffer is then empty.
  void Allocate(UInt32 num_bytes);

  // Nothing when num_bytes is the current capacity; otherwise as Allocate.
  // The old content is not kept.
  void Resize(UInt32 num_bytes) {
    if (num_bytes != m_capacity) Allocate(num_bytes);
  }

  // Returns the block to the C heap; the buffer is empty afterwards.
  void Free() noexcept;

  UInt8* Data() const noexcept { return m_data; }
  UInt32 Capacity() const noexcept { return m_capacity; }
  UInt32 Offset() const noexcept { return m_offset; }
  bool IsEmpty() const noexcept { return m_data == nullptr; }

  void Swap(AlignedBuffer& other) noexcept {
    UInt8* data = m_data;
    UInt32 capacity = m_capacity;
    UInt32 offset = m_offset;
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_offset = other.m_offset;
    other.m_data = data;
    other.m_capacity = capacity;
    other.m_offset = offset;
  }

  // Frees what this buffer holds and takes other's block; other is left empty.
  void TakeFrom(AlignedBuffer& other) noexcept {
    if (&other == this) return;
    Free();
    Swap(other);
  }

private:
  UInt8* m_data = nullptr;
  UInt32 m_capacity = 0;  // exactly the byte count of the last request
  UInt32 m_offset = 0;    // m_data minus the address malloc returned
};

extern template class AlignedBuffer<16>;
extern template class AlignedBuffer<64>;

}  // namespace kyv
