#pragma once
// The flow engine's plain growable array: a block from the C heap (no
// alignment beyond malloc's, no inline elements) that grows by a factor of 1.6
// rather than doubling, trading a few more reallocations for less slack. The
// arrays stay short: one entry per placed edge group or structured element.
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

namespace detail {
// The capacity that holds `required` elements, starting from `capacity` (1
// when 0) and multiplying by 1.6 with the product kept unrounded within one
// call, each step rounded to nearest with ties to even, and held to the limit.
// Throws StorageCapacityException when `required` elements do not fit 32 bits
// or their byte size passes 0xFFFFF000.
UInt32 GrowArrayCapacity(UInt32 capacity, UInt64 required, UInt64 item_bytes);
// Takes `bytes` from malloc; throws Common::BadAllocException ("Bad
// Allocation") when it is refused.
void* GrowArrayAllocate(UInt64 bytes);
// Throws StorageCapacityException.
[[noreturn]] void ThrowGrowArrayCapacity();
}  // namespace detail

template <typename T>
class GrowArray {
public:
  GrowArray() noexcept = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  GrowArray(GrowArray&& other) noexcept
      : m_items(std::exchange(other.m_items, nullptr)),
        m_capacity(std::exchange(other.m_capacity, 0u)),
        m_size(std::exchange(other.m_size, 0u)) {}
  GrowArray& operator=(GrowArray&& other) noexcept {
    if (this != &other) {
      Release();
      m_items = std::exchange(other.m_items, nullptr);
      m_capacity = std::exchange(other.m_capacity, 0u);
      m_size = std::exchange(other.m_size, 0u);
    }
    return *this;
  }
  ~GrowArray() { Release(); }

  // Makes room for `required` elements, carrying the first `keep` over to the
  // new block; the size is not changed. On a failure (a capacity past the
  // limits, a refused allocation, a throwing copy) the array is unchanged.
  void Reserve(UInt32 keep, UInt32 required) { ReserveFor(keep, required); }

  void PushBack(const T& item) {
    if (m_size == 0xFFFFFFFFu) detail::ThrowGrowArrayCapacity();
    ReserveFor(m_size, static_cast<UInt64>(m_size) + 1);
    new (m_items + m_size) T(item);
    ++m_size;
  }

  // Copies n elements to the end, growing first when there is no room.
  void AppendCopies(UInt32 n, const T* src) {
    const UInt64 required = static_cast<UInt64>(m_size) + n;
    if (required > 0xFFFFFFFFu) detail::ThrowGrowArrayCapacity();
    ReserveFor(m_size, required);
    for (UInt32 i = 0; i < n; ++i) {
      new (m_items + m_size) T(src[i]);
      ++m_size;
    }
  }

  // Destroys the elements from the last to the first; the block stays.
  void Clear() noexcept {
    while (m_size != 0) {
      m_items[m_size - 1].~T();
      --m_size;
    }
  }

  T* Data() noexcept { return m_items; }
  const T* Data() const noexcept { return m_items; }
  UInt32 Size() const noexcept { return m_size; }
  UInt32 Capacity() const noexcept { return m_capacity; }
  bool IsEmpty() const noexcept { return m_size == 0; }
  T& operator[](UInt32 i) noexcept { return m_items[i]; }
  const T& operator[](UInt32 i) const noexcept { return m_items[i]; }
  T* begin() noexcept { return m_items; }
  T* end() noexcept { return m_items + m_size; }
  const T* begin() const noexcept { return m_items; }
  const T* end() const noexcept { return m_items + m_size; }

private:
  void ReserveFor(UInt32 keep, UInt64 required) {
    if (required <= m_capacity) return;
    const UInt32 capacity = detail::GrowArrayCapacity(m_capacity, required, sizeof(T));
    T* block = static_cast<T*>(detail::GrowArrayAllocate(static_cast<UInt64>(capacity) * sizeof(T)));
    if (keep > m_size) keep = m_size;
    Relocate(block, keep);
    std::free(m_items);
    m_items = block;
    m_capacity = capacity;
  }

  void Relocate(T* block, UInt32 keep) {
    if constexpr (std::is_nothrow_move_constructible_v<T>) {
      // Distinct blocks never overlap; the direction follows their order all
      // the same, so that relocation inside one block would also be safe.
      if (block > m_items) {
        for (UInt32 i = keep; i-- > 0;) MoveOne(block, i);
      } else {
        for (UInt32 i = 0; i < keep; ++i) MoveOne(block, i);
      }
    } else {
      // Copies first, so that a throwing copy leaves the old elements alone.
      UInt32 done = 0;
      try {
        for (; done < keep; ++done) new (block + done) T(m_items[done]);
      } catch (...) {
        while (done != 0) block[--done].~T();
        std::free(block);
        throw;
      }
      for (UInt32 i = 0; i < keep; ++i) m_items[i].~T();
    }
  }

  void MoveOne(T* block, UInt32 i) noexcept {
    new (block + i) T(std::move(m_items[i]));
    m_items[i].~T();
  }

  void Release() noexcept {
    Clear();
    std::free(m_items);
    m_items = nullptr;
    m_capacity = 0;
  }

  T* m_items = nullptr;
  UInt32 m_capacity = 0;
  UInt32 m_size = 0;
};

}  // namespace Layout
}  // namespace kyv
