#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kyv {

struct DefaultDeleter {
  template <typename T>
  void operator()(T* object) const {
    static_assert(sizeof(T) > 0, "cannot delete an incomplete type");
    delete object;
  }
};

// Sole ownership of one object. The holder is emptied before the object is
// deleted, so a destructor that looks back at its holder finds it empty.
template <typename T, typename Deleter = DefaultDeleter>
class UniquePtr {
public:
  UniquePtr() noexcept = default;
  UniquePtr(std::nullptr_t) noexcept {}
  explicit UniquePtr(T* object) noexcept : m_ptr(object) {}
  UniquePtr(UniquePtr&& other) noexcept : m_ptr(other.Release()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  UniquePtr(UniquePtr<U, Deleter>&& other) noexcept : m_ptr(other.Release()) {}

  UniquePtr(const UniquePtr&) = delete;
  UniquePtr& operator=(const UniquePtr&) = delete;

  ~UniquePtr() { Reset(); }

  UniquePtr& operator=(UniquePtr&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  UniquePtr& operator=(UniquePtr<U, Deleter>&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniquePtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  void Reset() noexcept {
    T* old = m_ptr;
    m_ptr = nullptr;
    if (old) Deleter()(old);
  }
  // Takes `object`, deleting the one held before; holding it already is a no-op.
  void Reset(T* object) noexcept {
    if (object == m_ptr) return;
    Reset();
    m_ptr = object;
  }
  // Hands the object out without deleting it.
  T* Release() noexcept {
    T* held = m_ptr;
    m_ptr = nullptr;
    return held;
  }

  T* Get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  T& operator*() const noexcept { return *m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

  void Swap(UniquePtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
  T* m_ptr = nullptr;
};

template <typename T, typename... Args>
UniquePtr<T> MakeUnique(Args&&... args) {
  return UniquePtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace kyv
