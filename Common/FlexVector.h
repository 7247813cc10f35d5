#pragma once
// A vector of T that keeps its first N elements inside the object and moves to
// a 16-byte-aligned heap block when more are needed. FlexVector<T,0> is the
// heap-only form over AlignedBufferStorage.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Common/AlignedBufferStorage.h"
#include "Common/StackBackedStorage.h"
#include "Common/Types.h"

namespace kyv {

namespace detail {
[[noreturn]] void ThrowFlexVectorOutOfBounds();
}  // namespace detail

template <typename T, UInt32 N = 0>
class FlexVector {
public:
  using Storage =
      std::conditional_t<N == 0, AlignedBufferStorage<T, 16>, StackBackedStorage<T, N>>;
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  FlexVector() noexcept = default;

  // n zero or default elements.
  explicit FlexVector(UInt32 n) { Resize(n); }
  FlexVector(UInt32 n, const T& value) { Resize(n, value); }
  FlexVector(std::initializer_list<T> items) { Append(items.begin(), items.end()); }

  FlexVector(const FlexVector& other) { Append(other.begin(), other.end()); }
  FlexVector(FlexVector&& other) noexcept(noexcept(std::declval<Storage&>().TakeFrom(
      std::declval<Storage&>(), 0u))) {
    m_storage.TakeFrom(other.m_storage, other.m_size);
    m_size = other.m_size;
    other.m_size = 0;
  }

  FlexVector& operator=(const FlexVector& other) {
    if (&other != this) {
      Clear();
      Append(other.begin(), other.end());
    }
    return *this;
  }
  FlexVector& operator=(FlexVector&& other) noexcept(noexcept(std::declval<Storage&>().TakeFrom(
      std::declval<Storage&>(), 0u))) {
    if (&other != this) {
      Clear();
      m_storage.TakeFrom(other.m_storage, other.m_size);
      m_size = other.m_size;
      other.m_size = 0;
    }
    return *this;
  }

  // Destroys the elements; the storage frees its heap block.
  ~FlexVector() { Clear(); }

  // ---- Access ----
  UInt32 Size() const noexcept { return m_size; }
  UInt32 size() const noexcept { return m_size; }
  bool IsEmpty() const noexcept { return m_size == 0; }
  bool empty() const noexcept { return m_size == 0; }
  UInt32 Capacity() const noexcept { return m_storage.Capacity(); }
  T* Data() noexcept { return m_storage.Data(); }
  const T* Data() const noexcept { return m_storage.Data(); }

  // Bounds-tested access; throws std::runtime_error outside [0, Size()).
  T& operator[](Int32 i) {
    if (i < 0 || static_cast<UInt32>(i) >= m_size) detail::ThrowFlexVectorOutOfBounds();
    return Data()[i];
  }
  const T& operator[](Int32 i) const {
    if (i < 0 || static_cast<UInt32>(i) >= m_size) detail::ThrowFlexVectorOutOfBounds();
    return Data()[i];
  }
  // Unchecked.
  T& Front() noexcept { return Data()[0]; }
  const T& Front() const noexcept { return Data()[0]; }
  T& Back() noexcept { return Data()[m_size - 1]; }
  const T& Back() const noexcept { return Data()[m_size - 1]; }

  T* begin() noexcept { return Data(); }
  T* end() noexcept { return Data() + m_size; }
  const T* begin() const noexcept { return Data(); }
  const T* end() const noexcept { return Data() + m_size; }

  Storage& GetStorage() noexcept { return m_storage; }
  const Storage& GetStorage() const noexcept { return m_storage; }

  // ---- Growth ----
  void Reserve(UInt32 n) { m_storage.GrowHeapArray(m_size, n); }

  T& PushBack(const T& value) { return EmplaceBack(value); }
  T& PushBack(T&& value) { return EmplaceBack(std::move(value)); }

  // Without arguments the element is value-initialised (zero, null, zeroed
  // record).
  template <typename... Args>
  T& EmplaceBack(Args&&... args) {
    if (!m_storage.HasRoomFor(m_size + 1)) {
      // The arguments may refer to an element that growing would move: build
      // the new element before the storage changes.
      T item(std::forward<Args>(args)...);
      m_storage.GrowHeapArray(m_size, m_size + 1);
      T* slot = ::new (static_cast<void*>(Data() + m_size)) T(std::move(item));
      ++m_size;
      return *slot;
    }
    T* slot = ::new (static_cast<void*>(Data() + m_size)) T(std::forward<Args>(args)...);
    ++m_size;
    return *slot;
  }

  // Appends copies of [first, last), growing once for the whole range. The
  // range may lie inside this vector.
  void Append(const T* first, const T* last) {
    if (first == last) return;
    const UInt64 count = static_cast<UInt64>(last - first);
    const UInt32 new_size = SaturatedSize(m_size + count);
    if (!m_storage.HasRoomFor(new_size)) {
      const T* data = Data();
      const bool inside = first >= data && first < data + m_size;
      const auto offset = first - data;
      m_storage.GrowHeapArray(m_size, new_size);
      if (inside) first = Data() + offset;
    }
    T* dst = Data() + m_size;
    for (UInt64 i = 0; i < count; ++i) {
      ::new (static_cast<void*>(dst + i)) T(first[i]);
      ++m_size;
    }
  }

  // Grows with value-initialised elements, or shrinks from the back.
  void Resize(UInt32 n) {
    if (n > m_size) {
      m_storage.GrowHeapArray(m_size, n);
      T* data = Data();
      if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>) {
        std::memset(static_cast<void*>(data + m_size), 0, static_cast<size_t>(n - m_size) * sizeof(T));
        m_size = n;
      } else {
        while (m_size < n) {
          ::new (static_cast<void*>(data + m_size)) T();
          ++m_size;
        }
      }
    } else {
      ShrinkTo(n);
    }
  }

  void Resize(UInt32 n, const T& fill) {
    if (n > m_size) {
      const T* data = Data();
      if (&fill >= data && &fill < data + m_size && !m_storage.HasRoomFor(n)) {
        const T copy(fill);  // growing would move the element fill refers to
        GrowAndFill(n, copy);
      } else {
        GrowAndFill(n, fill);
      }
    } else {
      ShrinkTo(n);
    }
  }

  void PopBack() {
    if (m_size > 0) ShrinkTo(m_size - 1);
  }

  // Destroys every element from the last to the first; the storage stays.
  void Clear() noexcept { ShrinkTo(0); }

private:
  // A count beyond 32 bits is refused by the storage like any count too large.
  static UInt32 SaturatedSize(UInt64 n) noexcept {
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(n);
  }

  void GrowAndFill(UInt32 n, const T& fill) {
    m_storage.GrowHeapArray(m_size, n);
    T* data = Data();
    while (m_size < n) {
      ::new (static_cast<void*>(data + m_size)) T(fill);
      ++m_size;
    }
  }

  // The count drops before each destruction, so a destructor that looks at
  // the vector sees only live elements.
  void ShrinkTo(UInt32 n) noexcept {
    if constexpr (std::is_trivially_destructible_v<T>) {
      if (n < m_size) m_size = n;
    } else {
      T* data = Data();
      while (m_size > n) {
        --m_size;
        std::destroy_at(data + m_size);
      }
    }
  }

  Storage m_storage;
  UInt32 m_size = 0;
};

template <typename T, UInt32 N>
struct IsBitwiseRelocatable<FlexVector<T, N>>
    : std::bool_constant<N == 0 || IsBitwiseRelocatable<T>::value> {};

}  // namespace kyv
