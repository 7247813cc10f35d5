#pragma once
#include <utility>

namespace kyv {

// A pointer that owns its object or merely borrows it, decided at run time.
template <typename T>
class MaybeOwnedPtr {
public:
  MaybeOwnedPtr() noexcept = default;
  MaybeOwnedPtr(T* object, bool owns) noexcept : m_ptr(object), m_owns(owns) {}
  MaybeOwnedPtr(MaybeOwnedPtr&& other) noexcept : m_ptr(other.m_ptr), m_owns(other.m_owns) {
    other.m_ptr = nullptr;
    other.m_owns = false;
  }
  MaybeOwnedPtr(const MaybeOwnedPtr&) = delete;
  MaybeOwnedPtr& operator=(const MaybeOwnedPtr&) = delete;

  ~MaybeOwnedPtr() { Reset(); }

  MaybeOwnedPtr& operator=(MaybeOwnedPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      std::swap(m_ptr, other.m_ptr);
      std::swap(m_owns, other.m_owns);
    }
    return *this;
  }

  // Deletes an owned object, then holds nothing.
  void Reset() noexcept {
    T* old = m_ptr;
    bool owned = m_owns;
    m_ptr = nullptr;
    m_owns = false;
    if (owned && old) delete old;
  }
  void Reset(T* object, bool owns) noexcept {
    if (object == m_ptr) {
      m_owns = owns;
      return;
    }
    Reset();
    m_ptr = object;
    m_owns = owns;
  }
  // Hands the object out; the caller takes over whatever ownership there was.
  T* Release() noexcept {
    T* held = m_ptr;
    m_ptr = nullptr;
    m_owns = false;
    return held;
  }

  T* Get() const noexcept { return m_ptr; }
  bool IsOwned() const noexcept { return m_owns; }
  T* operator->() const noexcept { return m_ptr; }
  T& operator*() const noexcept { return *m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
  T* m_ptr = nullptr;
  bool m_owns = false;
};

}  // namespace kyv
