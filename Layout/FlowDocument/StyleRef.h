#pragma once
// A reference to a text, paragraph or list style of a style manager: the
// pair {manager, identifier}. Copies take a reference through the manager and
// destruction releases it (only list styles count them).
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iTextStyle;
class iParagraphStyle;
class iListStyle;
class iStyleManager;

namespace detail {
// The manager's operations for kind T; defined with the manager.
template <typename T>
struct StyleRefOps {
  static void AddRef(iStyleManager* manager, Int32 id);
  static void Release(iStyleManager* manager, Int32 id) noexcept;
  static T* Resolve(iStyleManager* manager, Int32 id);
};
}  // namespace detail

template <typename T>
class StyleRef {
public:
  StyleRef() = default;
  // Takes over one reference that the manager already counted.
  StyleRef(iStyleManager* manager, Int32 id) : m_manager(manager), m_id(id) {}
  StyleRef(const StyleRef& other) : m_manager(other.m_manager), m_id(other.m_id) {
    if (m_manager != nullptr) detail::StyleRefOps<T>::AddRef(m_manager, m_id);
  }
  StyleRef(StyleRef&& other) noexcept : m_manager(other.m_manager), m_id(other.m_id) {
    other.m_manager = nullptr;
    other.m_id = -1;
  }
  StyleRef& operator=(const StyleRef& other) {
    Assign(other.m_manager, other.m_id);
    return *this;
  }
  StyleRef& operator=(StyleRef&& other) noexcept {
    if (&other != this) {
      Reset();
      m_manager = other.m_manager;
      m_id = other.m_id;
      other.m_manager = nullptr;
      other.m_id = -1;
    }
    return *this;
  }
  ~StyleRef() { Reset(); }

  // Refers to {manager, id}, counting the new reference before releasing the
  // old one so that assigning a reference to itself keeps it alive.
  void Assign(iStyleManager* manager, Int32 id) {
    if (manager != nullptr) detail::StyleRefOps<T>::AddRef(manager, id);
    if (m_manager != nullptr) detail::StyleRefOps<T>::Release(m_manager, m_id);
    m_manager = manager;
    m_id = id;
  }
  StyleRef& Assign(const StyleRef& other) {
    Assign(other.m_manager, other.m_id);
    return *this;
  }
  // Releases the reference and becomes {null, -1}.
  void Reset() noexcept {
    if (m_manager != nullptr) detail::StyleRefOps<T>::Release(m_manager, m_id);
    m_manager = nullptr;
    m_id = -1;
  }

  // The style, or null for an empty reference.
  T* Resolve() const { return m_manager != nullptr ? detail::StyleRefOps<T>::Resolve(m_manager, m_id) : nullptr; }
  T* operator->() const { return Resolve(); }

  iStyleManager* GetManager() const { return m_manager; }
  Int32 GetId() const { return m_id; }
  bool IsEmpty() const { return m_manager == nullptr; }
  friend bool operator==(const StyleRef& a, const StyleRef& b) { return a.m_manager == b.m_manager && a.m_id == b.m_id; }
  friend bool operator!=(const StyleRef& a, const StyleRef& b) { return !(a == b); }

private:
  iStyleManager* m_manager = nullptr;
  Int32 m_id = -1;
};

}  // namespace Layout
}  // namespace kyv
