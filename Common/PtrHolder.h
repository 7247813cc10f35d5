/*
 * Hands the stored pointer back unchecked, so the object must outlive its use through the holder
 * and the arrow needs a non-null pointer.
 */
#pragma once

namespace kyv {

// Keeps a borrowed pointer; destroys nothing.
template <typename T>
class PtrHolder {
public:
  PtrHolder() noexcept = default;
  explicit PtrHolder(T* object) noexcept : m_ptr(object) {}

  void Set(T* object) noexcept { m_ptr = object; }
  T* Get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
  T* m_ptr = nullptr;
};

}  // namespace kyv
