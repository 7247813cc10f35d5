#pragma once
// Storage for N elements inside the object and a 16-byte-aligned heap block
// beyond that. The elements live on the heap exactly when the heap block has a
// capacity; once there they stay until the block is released. Like
// AlignedBufferStorage it does not know how many elements are alive.
#include <algorithm>
#include <cstring>
#include <utility>

#include "Common/AlignedBuffer.h"
#include "Common/AlignedBufferStorage.h"
#include "Common/Types.h"

namespace kyv {

namespace detail {
// Throws Common::BadAllocException for a request above the element limit.
[[noreturn]] void ThrowInlineStorageCapacity(UInt32 requested_bytes);
}  // namespace detail

template <typename T, UInt32 N>
class StackBackedStorage {
  static_assert(N > 0, "a storage without inline elements is AlignedBufferStorage");
  static_assert(alignof(T) <= 16, "the heap block is aligned to 16 bytes");

public:
  using value_type = T;
  using tItemMover = ItemMover<T>;
  static constexpr UInt32 kInlineCount = N;
  // The most elements any instance may hold.
  static constexpr UInt32 kLimit = kMaxStorageBytes / static_cast<UInt32>(sizeof(T));

  // The inline area starts as zero bytes.
  StackBackedStorage() noexcept { std::memset(m_inline, 0, sizeof m_inline); }
  StackBackedStorage(const StackBackedStorage&) = delete;
  StackBackedStorage& operator=(const StackBackedStorage&) = delete;
  ~StackBackedStorage() = default;  // the heap block frees itself

  T* Data() noexcept { return IsOnHeap() ? HeapData() : InlineData(); }
  const T* Data() const noexcept {
    return IsOnHeap() ? reinterpret_cast<const T*>(m_heap.Data())
                      : reinterpret_cast<const T*>(m_inline);
  }
  bool IsOnHeap() const noexcept { return m_heap.Capacity() != 0; }
  // Room in elements in the current storage.
  UInt32 Capacity() const noexcept {
    return IsOnHeap() ? m_heap.Capacity() / static_cast<UInt32>(sizeof(T)) : N;
  }
  UInt32 CapacityBytes() const noexcept {
    return IsOnHeap() ? m_heap.Capacity() : static_cast<UInt32>(sizeof m_inline);
  }
  bool HasRoomFor(UInt32 count) const noexcept {
    return count <= N || static_cast<UInt64>(count) * sizeof(T) <= m_heap.Capacity();
  }

  // Guarantees room for new_size elements, keeping the first old_size. The
  // first move to the heap takes twice the inline count (or more when asked),
  // later growths double. Above kLimit elements it throws
  // Common::BadAllocException; the storage is then unchanged.
  void GrowHeapArray(UInt32 old_size, UInt32 new_size) {
    if (HasRoomFor(new_size)) return;
    Grow(old_size, new_size);
  }

  // Frees the heap block, which makes the inline area current again. Live
  // heap elements must have been destroyed or moved out first.
  void ReleaseHeap() noexcept { m_heap.Free(); }

  // Takes other's elements: its heap block when it has one, otherwise its
  // first `count` inline elements. This storage must hold no live elements;
  // other is left holding none.
  void TakeFrom(StackBackedStorage& other, UInt32 count) noexcept(
      IsBitwiseRelocatable<T>::value || std::is_nothrow_move_constructible_v<T>) {
    if (&other == this) return;
    m_heap.Free();
    if (other.IsOnHeap()) {
      m_heap.Swap(other.m_heap);
    } else {
      tItemMover::Relocate(other.InlineData(), InlineData(), count);
    }
  }

  T* InlineData() noexcept { return reinterpret_cast<T*>(m_inline); }
  unsigned char* InlineBytes() noexcept { return m_inline; }
  AlignedBuffer<16>& Heap() noexcept { return m_heap; }

private:
  T* HeapData() noexcept { return reinterpret_cast<T*>(m_heap.Data()); }

  __attribute__((noinline)) void Grow(UInt32 old_size, UInt32 new_size) {
    if (new_size > kLimit) {
      detail::ThrowInlineStorageCapacity(new_size * static_cast<UInt32>(sizeof(T)));
    }
    const UInt32 cur = Capacity();
    const UInt64 doubled = std::min<UInt64>(2 * static_cast<UInt64>(cur), kLimit);
    const UInt64 new_cap = std::max<UInt64>(new_size, doubled);

    AlignedBuffer<16> fresh(static_cast<UInt32>(new_cap * sizeof(T)));
    const UInt32 keep = std::min(old_size, cur);
    tItemMover::Relocate(Data(), reinterpret_cast<T*>(fresh.Data()), keep);
    m_heap.Swap(fresh);  // fresh now holds the old heap block, if any, and frees it
    if constexpr (std::is_same_v<T, char>) {
      // Strings rely on zero bytes after their text.
      std::memset(m_heap.Data() + keep, 0, m_heap.Capacity() - keep);
    }
  }

  alignas(T) unsigned char m_inline[N * sizeof(T)];
  AlignedBuffer<16> m_heap;
};

}  // namespace kyv
