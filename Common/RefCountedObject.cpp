#include "Common/RefCountedObject.h"

namespace kyv {

RefCountedObject::~RefCountedObject() = default;

RefCountedObject* RefCountedObject::AddRef() {
  Int32 before = m_count.fetch_add(1, std::memory_order_seq_cst);
  return before >= 0 ? this : nullptr;
}

RefCountedObject* RefCountedObject::Release() {
  // One compare-and-swap per step, so two releases from 2 cannot both see 2,
  // both decrement, and leave an unreferenced object alive at 0.
  Int32 current = m_count.load(std::memory_order_seq_cst);
  for (;;) {
    if (current == 1) {
      if (m_count.compare_exchange_weak(current, kDyingCount, std::memory_order_seq_cst)) {
        delete this;
        return nullptr;
      }
    } else if (m_count.compare_exchange_weak(current, current - 1, std::memory_order_seq_cst)) {
      return this;
    }
  }
}

}  // namespace kyv
