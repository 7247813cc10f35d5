#pragma once
// A growable array of T on one 16-byte-aligned heap block. The storage owns
// the block but not the element count: its owner says how many elements are
// alive and passes that count to every operation that needs it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Common/AlignedBuffer.h"
#include "Common/Exception.h"
#include "Common/Types.h"

namespace kyv {

// No array grows beyond this many bytes.
inline constexpr UInt32 kMaxStorageBytes = 0xFFFFF000u;

// An array that would need more than kMaxStorageBytes.
class StorageCapacityException : public Common::Exception {
public:
  StorageCapacityException(const char* condition, Int32 line, const char* file,
                           const char* function, const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  StorageCapacityException(const StorageCapacityException&) = default;
  const char* GetTypeName() const override { return "StorageCapacityException"; }
};

// Whether a T may be relocated with one memory copy (the source then counts as
// gone without its destructor running). True for trivially copyable types;
// owners of heap blocks whose address does not depend on their own specialise
// it to true.
template <typename T>
struct IsBitwiseRelocatable : std::is_trivially_copyable<T> {};

template <UInt32 kAlign>
struct IsBitwiseRelocatable<AlignedBuffer<kAlign>> : std::true_type {};

// Moves live elements into a new block: one memcpy where the type allows it,
// otherwise move-construct each element at its new place and destroy the old
// one. A type whose move may throw is copied instead, and the sources are
// destroyed only after every copy succeeded, so a failed relocation leaves the
// old array as it was.
template <typename T>
struct ItemMover {
  static constexpr UInt32 kItemBytes = static_cast<UInt32>(sizeof(T));

  static void Relocate(T* from, T* to, UInt32 count) {
    if (count == 0 || from == to) return;
    if constexpr (IsBitwiseRelocatable<T>::value) {
      std::memmove(static_cast<void*>(to), static_cast<const void*>(from),
                   static_cast<size_t>(count) * sizeof(T));
    } else if constexpr (std::is_nothrow_move_constructible_v<T>) {
      // Walk away from the overlap so that no element is overwritten before
      // it has moved.
      if (to > from) {
        for (UInt32 i = count; i-- > 0;) MoveOne(from + i, to + i);
      } else {
        for (UInt32 i = 0; i < count; ++i) MoveOne(from + i, to + i);
      }
    } else {
      UInt32 built = 0;
      try {
        for (; built < count; ++built) ::new (static_cast<void*>(to + built)) T(from[built]);
      } catch (...) {
        while (built-- > 0) std::destroy_at(to + built);
        throw;
      }
      for (UInt32 i = count; i-- > 0;) std::destroy_at(from + i);
    }
  }

private:
  static void MoveOne(T* from, T* to) noexcept {
    ::new (static_cast<void*>(to)) T(std::move(*from));
    std::destroy_at(from);
  }
};

namespace detail {
// Throws StorageCapacityException naming the instance that failed to grow.
[[noreturn]] void ThrowStorageCapacity(const std::type_info& item_type, UInt32 align);
// The first block holds at least 128 bytes.
constexpr UInt64 FirstCapacity(UInt64 item_bytes) { return (128 + item_bytes - 1) / item_bytes; }
}  // namespace detail

template <typename T, UInt32 kAlign = 16>
class AlignedBufferStorage {
public:
  using value_type = T;
  using tItemMover = ItemMover<T>;

  AlignedBufferStorage() noexcept = default;
  AlignedBufferStorage(const AlignedBufferStorage&) = delete;
  AlignedBufferStorage& operator=(const AlignedBufferStorage&) = delete;
  // The destination takes the block; the source is left empty. Elements stay
  // where they are, so the owner moves its count alongside.
  AlignedBufferStorage(AlignedBufferStorage&& other) noexcept : m_buffer(std::move(other.m_buffer)) {}
  AlignedBufferStorage& operator=(AlignedBufferStorage&& other) noexcept {
    m_buffer = std::move(other.m_buffer);
    return *this;
  }
  // Frees the block. Live elements are the owner's: it destroys them first
  // (Release) when they have destructors.
  ~AlignedBufferStorage() = default;

  T* Data() const noexcept { return reinterpret_cast<T*>(m_buffer.Data()); }
  // Room in elements.
  UInt32 Capacity() const noexcept { return m_buffer.Capacity() / tItemMover::kItemBytes; }
  UInt32 CapacityBytes() const noexcept { return m_buffer.Capacity(); }
  bool HasRoomFor(UInt32 count) const noexcept {
    return static_cast<UInt64>(count) * tItemMover::kItemBytes <= m_buffer.Capacity();
  }

  // Guarantees room for new_size elements, keeping the first old_size. The
  // first block holds at least 128 bytes and later ones double. Throws
  // StorageCapacityException past kMaxStorageBytes and BadAllocException when
  // the heap refuses; either way the array is unchanged.
  void GrowHeapArray(UInt32 old_size, UInt32 new_size) {
    if (HasRoomFor(new_size)) return;
    Grow(old_size, new_size);
  }

  // Destroys the live elements from the last to the first, decrementing the
  // owner's count before each one, then frees the block.
  void Release(UInt32& count) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      T* data = Data();
      while (count > 0) {
        --count;
        std::destroy_at(data + count);
      }
    } else {
      count = 0;
    }
    m_buffer.Free();
  }

  // Frees the block without touching elements (for owners that hold none).
  void ReleaseHeap() noexcept { m_buffer.Free(); }

  void Swap(AlignedBufferStorage& other) noexcept { m_buffer.Swap(other.m_buffer); }

  // Takes other's block with its elements; this storage must hold no live
  // elements. The count is the owner's and moves with it.
  void TakeFrom(AlignedBufferStorage& other, UInt32 /*count*/) noexcept {
    m_buffer.TakeFrom(other.m_buffer);
  }

  AlignedBuffer<kAlign>& Buffer() noexcept { return m_buffer; }
  const AlignedBuffer<kAlign>& Buffer() const noexcept { return m_buffer; }

private:
  __attribute__((noinline)) void Grow(UInt32 old_size, UInt32 new_size) {
    constexpr UInt64 item_bytes = tItemMover::kItemBytes;
    const UInt64 cur = Capacity();
    const UInt64 new_cap = cur == 0 ? std::max<UInt64>(new_size, detail::FirstCapacity(item_bytes))
                                    : std::max<UInt64>(new_size, 2 * cur);
    if (new_cap * item_bytes > kMaxStorageBytes) detail::ThrowStorageCapacity(typeid(T), kAlign);

    AlignedBuffer<kAlign> fresh(static_cast<UInt32>(new_cap * item_bytes));
    // Never read past the old block, whatever count the caller passes.
    const UInt32 keep = std::min<UInt32>(old_size, static_cast<UInt32>(cur));
    tItemMover::Relocate(Data(), reinterpret_cast<T*>(fresh.Data()), keep);
    m_buffer.Swap(fresh);  // fresh now holds the old block and frees it
    if constexpr (std::is_same_v<T, char>) {
      // Heap-only strings rely on zero bytes after their text.
      std::memset(m_buffer.Data() + keep, 0, m_buffer.Capacity() - keep);
    }
  }

  AlignedBuffer<kAlign> m_buffer;
};

template <typename T, UInt32 kAlign>
struct IsBitwiseRelocatable<AlignedBufferStorage<T, kAlign>> : std::true_type {};

}  // namespace kyv
