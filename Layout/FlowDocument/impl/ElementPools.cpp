#include "Layout/FlowDocument/impl/ElementPools.h"

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/MutableElement.h"

namespace kyv {
namespace Layout {

MutableObjectPool::MutableObjectPool(ObjectPoolManager* manager, UInt32 pool_index)
    : m_manager(manager), m_pool_index(pool_index) {
  // Slot 0 ends on top, so a new block hands out 0, 1, 2, ...
  for (UInt32 i = kSlots; i-- > 0;) PushFree(i);
}

void MutableObjectPool::PushFree(UInt32 index) {
  KYV_LAYOUT_ASSERT(m_free_count < static_cast<Int32>(kSlots));
  m_free[m_free_count++] = index;
}

void MutableObjectPool::NoteFreeSlot() {
  m_manager->m_current = this;
  if (m_pool_index > static_cast<UInt32>(m_manager->m_search_start))
    m_manager->m_search_start = static_cast<Int32>(m_pool_index);
}

bool MutableObjectPool::SlotInUse(UInt32 index) const {
  for (Int32 i = 0; i < m_free_count; ++i) {
    if (m_free[i] == index) return false;
  }
  return true;
}

void* MutableObjectPool::Take() {
  KYV_LAYOUT_ASSERT(m_free_count > 0);
  --m_free_count;
  const UInt32 index = m_free[m_free_count];
  m_free[m_free_count] = 0xFFFFFFFFu;
  if (m_free_count != 0) NoteFreeSlot();
  return ElementAt(index);
}

void MutableObjectPool::GiveBackSlot(UInt32 index) {
  PushFree(index);
  NoteFreeSlot();
}

void MutableObjectPool::DestroyAt(UInt32 index) {
  iMutableElement* e = MutableAt(index);
  if (e->m_flags & iMutableElement::kDestroyed) return;
  e->~iMutableElement();
}

void MutableObjectPool::DestroyLive() {
  if (m_free_count == static_cast<Int32>(kSlots)) return;
  for (UInt32 i = 0; i < kSlots; ++i) {
    if (SlotInUse(i)) DestroyAt(i);
  }
}

Int32 MutableObjectPool::Sweep() {
  if (m_free_count == static_cast<Int32>(kSlots)) return 0;
  bool used[kSlots];
  for (UInt32 i = 0; i < kSlots; ++i) used[i] = SlotInUse(i);
  Int32 count = 0;
  for (UInt32 i = 0; i < kSlots; ++i) {
    if (!used[i]) continue;
    iMutableElement* e = MutableAt(i);
    if (e->m_flags & iMutableElement::kKeepAlive) {
      e->m_flags &= ~iMutableElement::kKeepAlive;
      continue;
    }
    e->Release();
    ++count;
  }
  return count * ElementSize();
}

ObjectPoolManager::~ObjectPoolManager() {
  for (size_t i = m_pools.size(); i-- > 0;) m_pools[i].reset();
}

ObjectPool* ObjectPoolManager::Acquire() {
  if (m_current != nullptr && m_current->FreeCount() != 0) return m_current;
  for (Int32 i = m_search_start; i >= 0; --i) {
    if (static_cast<size_t>(i) < m_pools.size() && m_pools[i]->FreeCount() != 0) {
      m_search_start = i;
      m_current = m_pools[i].get();
      return m_current;
    }
  }
  std::unique_ptr<ObjectPool> entry;
  CreatePool(static_cast<UInt32>(m_pools.size()), entry);
  m_pools.push_back(std::move(entry));
  m_search_start = static_cast<Int32>(m_pools.size()) - 1;
  m_current = m_pools.back().get();
  return m_current;
}

Int32 ObjectPoolManager::UsedBytes() const {
  Int64 total = 0;
  for (const auto& p : m_pools) total += static_cast<Int64>(p->UsedCount()) * p->ElementSize();
  return static_cast<Int32>(total);
}

ElementPools::~ElementPools() {
  for (UInt32 i = kNumManagers; i-- > 0;) m_managers[i].reset();
}

Int32 ElementPools::Sweep() {
  Int32 total = 0;
  for (auto& m : m_managers) {
    if (!m) continue;
    for (auto& block : m->m_pools) total += block->Sweep();
    m->m_search_start = static_cast<Int32>(m->m_pools.size()) - 1;
  }
  return total;
}

Int32 ElementPools::UsedBytes() const {
  UInt32 total = 0;
  for (const auto& m : m_managers) {
    if (m) total += static_cast<UInt32>(m->UsedBytes());
  }
  return static_cast<Int32>(total);
}

Int32 ElementPools::FootprintBytes() const {
  UInt64 total = sizeof(*this);
  for (const auto& m : m_managers) {
    if (!m) continue;
    total += sizeof(ObjectPoolManager);
    if (m->BlockCount() != 0) total += static_cast<UInt64>(m->BlockCount()) * m->Block(0)->PoolBytes();
  }
  return static_cast<Int32>(total);
}

}  // namespace Layout
}  // namespace kyv
