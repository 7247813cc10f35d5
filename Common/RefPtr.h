#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

#include "Common/RefCountedObject.h"

namespace kyv {

// Holds one reference to a RefCountedObject (or nothing). Taking an object
// stores what its AddRef returns, so a holder made from a dying object is
// empty; a move hands the reference over without touching the count.
template <typename T = RefCountedObject>
class RefPtr {
  static_assert(std::is_base_of_v<RefCountedObject, T>, "RefPtr holds RefCountedObject types");

public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  RefPtr(T* object) : m_ptr(Acquire(object)) {}
  RefPtr(const RefPtr& other) : m_ptr(Acquire(other.m_ptr)) {}
  RefPtr(RefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }

  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  RefPtr(const RefPtr<U>& other) : m_ptr(Acquire(other.Get())) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  RefPtr(RefPtr<U>&& other) noexcept : m_ptr(other.Detach()) {}

  ~RefPtr() { Clear(); }

  RefPtr& operator=(const RefPtr& other) {
    // Take the new reference before dropping the old one: both may be the same object.
    Assign(Acquire(other.m_ptr));
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) Assign(other.Detach());
    return *this;
  }
  RefPtr& operator=(T* object) {
    Assign(Acquire(object));
    return *this;
  }
  RefPtr& operator=(std::nullptr_t) noexcept {
    Clear();
    return *this;
  }

  // Drops the reference, if any, and leaves the holder empty. Never throws.
  void Clear() noexcept {
    T* old = m_ptr;
    m_ptr = nullptr;
    if (old) old->Release();
  }
  void Reset() noexcept { Clear(); }
  void Reset(T* object) { Assign(Acquire(object)); }

  // Gives up the reference without releasing it; the caller now owns it.
  T* Detach() noexcept {
    T* held = m_ptr;
    m_ptr = nullptr;
    return held;
  }

  T* Get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  T& operator*() const noexcept { return *m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

  void Swap(RefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
  static T* Acquire(T* object) {
    if (!object) return nullptr;
    return object->AddRef() ? object : nullptr;
  }
  void Assign(T* acquired) noexcept {
    T* old = m_ptr;
    m_ptr = acquired;
    if (old) old->Release();
  }

  T* m_ptr = nullptr;
};

template <typename T, typename U>
bool operator==(const RefPtr<T>& a, const RefPtr<U>& b) {
  return a.Get() == b.Get();
}
template <typename T>
bool operator==(const RefPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

}  // namespace kyv
