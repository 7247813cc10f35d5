#pragma once
#include <cstdint>
#include <utility>

namespace kyv {

// One word holding an object's address with bit 0 set when the holder owns
// the object. Lets a function hand back either an object the caller must
// delete or one it must not, at no extra size.
template <typename T>
class TaggedOwnerPtr {
public:
  TaggedOwnerPtr() noexcept = default;
  TaggedOwnerPtr(T* object, bool owns) noexcept
      : m_word(reinterpret_cast<std::uintptr_t>(object) | (owns && object ? 1u : 0u)) {
    static_assert(alignof(T) >= 2, "bit 0 of the address carries the ownership flag");
  }
  static TaggedOwnerPtr Owned(T* object) noexcept { return TaggedOwnerPtr(object, true); }
  static TaggedOwnerPtr Borrowed(T* object) noexcept { return TaggedOwnerPtr(object, false); }

  TaggedOwnerPtr(TaggedOwnerPtr&& other) noexcept : m_word(other.m_word) { other.m_word = 0; }
  TaggedOwnerPtr(const TaggedOwnerPtr&) = delete;
  TaggedOwnerPtr& operator=(const TaggedOwnerPtr&) = delete;

  ~TaggedOwnerPtr() { Reset(); }

  TaggedOwnerPtr& operator=(TaggedOwnerPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      std::swap(m_word, other.m_word);
    }
    return *this;
  }

  // Empties the holder first, then deletes an owned object.
  void Reset() noexcept {
    std::uintptr_t old = m_word;
    m_word = 0;
    if ((old & 1u) && old > 1u) delete reinterpret_cast<T*>(old & ~std::uintptr_t(1));
  }
  // Hands the object out; the caller takes over whatever ownership there was.
  T* Release() noexcept {
    T* held = Get();
    m_word = 0;
    return held;
  }

  T* Get() const noexcept { return reinterpret_cast<T*>(m_word & ~std::uintptr_t(1)); }
  bool IsOwned() const noexcept { return (m_word & 1u) != 0; }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }
  explicit operator bool() const noexcept { return Get() != nullptr; }

private:
  std::uintptr_t m_word = 0;
};

}  // namespace kyv
