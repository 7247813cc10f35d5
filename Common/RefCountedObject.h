#pragma once
#include <atomic>

#include "Common/Types.h"

namespace kyv {

// Base of engine objects shared by several owners, with an intrusive atomic
// reference count. A new object has count 0: its creator takes the first
// reference, normally by putting it into a RefPtr.
//
// The release that drops the last reference stores kDyingCount before it
// destroys the object, so an AddRef racing with the destruction sees a
// negative count and gets null instead of reviving a dying object.
class RefCountedObject {
public:
  // 0xFFED2979 as a signed 32-bit value.
  static constexpr Int32 kDyingCount = -1234567;

  RefCountedObject() = default;
  virtual ~RefCountedObject();

  RefCountedObject(const RefCountedObject&) = delete;
  RefCountedObject& operator=(const RefCountedObject&) = delete;

  // A constant text naming the class family, for diagnostics.
  virtual const char* GetTypeName() const = 0;

  // Adds a reference. Returns this object, or null when it is already dying.
  RefCountedObject* AddRef();

  // Drops a reference. The release that finds the count at 1 destroys the
  // object and returns null; any other returns this object.
  RefCountedObject* Release();

  // The current count; only meaningful for diagnostics and tests.
  Int32 GetRefCount() const { return m_count.load(std::memory_order_relaxed); }

private:
  std::atomic<Int32> m_count{0};
};

}  // namespace kyv
