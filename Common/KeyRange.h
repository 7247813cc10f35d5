#pragma once
// A closed range of keys [start, end], as kept by maps of non-overlapping
// ranges.
#include <type_traits>

#include "Common/Types.h"

namespace kyv {

namespace detail {
[[noreturn]] void ThrowInvalidKeyRange(const char* function);
}  // namespace detail

template <typename K>
class KeyRange {
public:
  // Throws the common exception when end < start.
  KeyRange(K start, K end) : m_start(start), m_end(end) {
    if (end < start) {
      if constexpr (std::is_same_v<K, unsigned int>) {
        detail::ThrowInvalidKeyRange("kyv::KeyRange<unsigned int>::KeyRange");
      } else {
        detail::ThrowInvalidKeyRange(__PRETTY_FUNCTION__);
      }
    }
  }

  K Start() const noexcept { return m_start; }
  K End() const noexcept { return m_end; }
  bool Contains(K key) const noexcept { return m_start <= key && key <= m_end; }

  friend bool operator==(const KeyRange& a, const KeyRange& b) noexcept {
    return a.m_start == b.m_start && a.m_end == b.m_end;
  }

private:
  K m_start;
  K m_end;
};

}  // namespace kyv
