#pragma once
#include "Common/Types.h"

namespace kyv {

// A borrowed run of T: a pointer and a 32-bit count. The elements belong to
// whoever built the view and outlive it only as long as that owner says.
template <typename T>
class ConstArrayRef {
public:
  constexpr ConstArrayRef() noexcept = default;
  constexpr ConstArrayRef(const T* data, UInt32 size) noexcept : m_data(data), m_size(size) {}

  constexpr const T* Data() const noexcept { return m_data; }
  constexpr UInt32 Size() const noexcept { return m_size; }
  constexpr bool Empty() const noexcept { return m_size == 0; }
  constexpr const T& operator[](UInt32 i) const noexcept { return m_data[i]; }
  constexpr const T* begin() const noexcept { return m_data; }
  constexpr const T* end() const noexcept { return m_data + m_size; }

private:
  const T* m_data = nullptr;
  UInt32 m_size = 0;
};

}  // namespace kyv
