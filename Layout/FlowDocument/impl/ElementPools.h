#pragma once
// Layout-time elements never come from the general heap: each pooled type
// has blocks of 12 slots, an element is built in a free slot and destroyed
// in place, and whole generations are reclaimed by a mark-and-sweep step.
// Block memory goes back to the heap only with the holder.
#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iMutableElement;
class ObjectPoolManager;

class ObjectPool {
public:
  virtual ~ObjectPool() = default;                 // 0
  virtual Int32 ElementSize() const = 0;           // 1
  virtual Int32 FreeCount() const = 0;             // 2
  virtual void OnConstruct() = 0;                  // 3
  // Releases every element without the keep mark; the bytes released.
  virtual Int32 Sweep() = 0;                       // 4
  virtual Int32 UsedCount() const = 0;             // 5
  virtual Int32 Capacity() const = 0;              // 6
  virtual Int32 PoolBytes() const = 0;             // 7
  virtual void Return(iMutableElement* element) = 0;  // 8
  virtual void* Take() = 0;                        // 9
  virtual void DestroyAt(UInt32 index) = 0;        // 10
};

class MutableObjectPool : public ObjectPool {
public:
  static constexpr UInt32 kSlots = 12;

  MutableObjectPool(ObjectPoolManager* manager, UInt32 pool_index);

  Int32 FreeCount() const override { return m_free_count; }
  void OnConstruct() override {}
  Int32 Sweep() override;
  Int32 UsedCount() const override { return Capacity() - FreeCount(); }
  Int32 Capacity() const override { return kSlots; }
  void* Take() override;
  void DestroyAt(UInt32 index) override;
  virtual void* ElementAt(UInt32 index) = 0;       // 11
  virtual iMutableElement* MutableAt(UInt32 index) = 0;

  // Puts a slot back whose element was never built (a failed constructor).
  void GiveBackSlot(UInt32 index);
  UInt32 PoolIndex() const { return m_pool_index; }
  bool SlotInUse(UInt32 index) const;

protected:
  void PushFree(UInt32 index);
  void NoteFreeSlot();
  // Runs the destructor of every element still in use.
  void DestroyLive();

  ObjectPoolManager* m_manager;
  UInt32 m_free[kSlots];
  Int32 m_free_count = 0;
  UInt32 m_pool_index;
};

template <typename T>
class SpecificObjectPool final : public MutableObjectPool {
public:
  SpecificObjectPool(ObjectPoolManager* manager, UInt32 pool_index) : MutableObjectPool(manager, pool_index) {
    std::fill(std::begin(m_storage), std::end(m_storage), static_cast<unsigned char>(0xFF));
  }
  ~SpecificObjectPool() override { DestroyLive(); }

  Int32 ElementSize() const override { return static_cast<Int32>(sizeof(T)); }
  Int32 PoolBytes() const override { return static_cast<Int32>(sizeof(*this)); }
  void* ElementAt(UInt32 index) override { return m_storage + static_cast<size_t>(index) * sizeof(T); }
  iMutableElement* MutableAt(UInt32 index) override {
    return std::launder(reinterpret_cast<T*>(ElementAt(index)));
  }
  void Return(iMutableElement* element) override {
    T* typed = static_cast<T*>(element);
    const UInt32 index = static_cast<UInt32>((reinterpret_cast<unsigned char*>(typed) - m_storage) / sizeof(T));
    typed->~T();
    PushFree(index);
    NoteFreeSlot();
  }
  // The slot index of raw storage handed out by Take.
  UInt32 IndexOf(const void* slot) const {
    return static_cast<UInt32>((static_cast<const unsigned char*>(slot) - m_storage) / sizeof(T));
  }

private:
  alignas(T) unsigned char m_storage[kSlots * sizeof(T)];
};

class ObjectPoolManager {
public:
  ObjectPoolManager() = default;
  ObjectPoolManager(const ObjectPoolManager&) = delete;
  ObjectPoolManager& operator=(const ObjectPoolManager&) = delete;
  virtual ~ObjectPoolManager();
  virtual void CreatePool(UInt32 index, std::unique_ptr<ObjectPool>& entry) = 0;

  // A block with at least one free slot.
  ObjectPool* Acquire();
  Int32 UsedBytes() const;
  UInt32 BlockCount() const { return static_cast<UInt32>(m_pools.size()); }
  ObjectPool* Block(UInt32 i) const { return m_pools[i].get(); }

  Int32 m_search_start = -1;
  ObjectPool* m_current = nullptr;

protected:
  friend class MutableObjectPool;
  friend class ElementPools;
  std::vector<std::unique_ptr<ObjectPool>> m_pools;
};

template <typename T>
class SpecificObjectPoolManager final : public ObjectPoolManager {
public:
  void CreatePool(UInt32 index, std::unique_ptr<ObjectPool>& entry) override {
    entry = std::make_unique<SpecificObjectPool<T>>(this, index);
  }
};

// The pools of one pagination (or of a document's placements outside
// pagination): one manager per pooled type, in a fixed order that sweeps
// and byte counts follow. A type names its position as T::kPoolIndex.
class ElementPools {
public:
  static constexpr UInt32 kNumManagers = 36;
  enum PoolIndex : UInt32 {
    eNullElement = 0,
    eMutableConditionMarker,
    eMutableTextRun,
    eMutableMatrix,
    eMutablePositionAnchor,
    eMutableTransformAnchor,
    eMutableFloatingBox,
    eMutableBox,
    eMutableCustomBorderPainterBox,
    eMutableSection,
    eMutableIndirectContentStream,
    eMutableMetaNode,
    eMutableElementGroup,
    eMutableImage,
    eMutableParagraph,
    eLineBuilder,
    eMutableSignal,
    eMutableTable,
    eMutableTableRow,
    eMutableStreamTextRun,
    eMutableFixedContentElement,
    eFlexibleSpace,
    eMutablePositionalTab,
    eMutableChart,
    eMutablePieChart,
    eMutableSunburstChart,
    eMutableHistogramChart,
    eMutableAxisChart,
    eMutableRadarChart,
    eMutableChartLegend,
    eDynamicMutableElement,
    eMutableCallbackElement,
    eMutableTableCellWithFloats,
    eMutableCommentMarker,
    eMutableDynamicTextRun,
    eMutableReference,
  };

  ElementPools() = default;
  ElementPools(const ElementPools&) = delete;
  ElementPools& operator=(const ElementPools&) = delete;
  ~ElementPools();

  template <typename T>
  SpecificObjectPoolManager<T>& Manager() {
    static_assert(T::kPoolIndex < kNumManagers, "pooled types have a place in the table");
    std::unique_ptr<ObjectPoolManager>& m = m_managers[T::kPoolIndex];
    if (!m) m = std::make_unique<SpecificObjectPoolManager<T>>();
    return static_cast<SpecificObjectPoolManager<T>&>(*m);
  }
  ObjectPoolManager* ManagerAt(UInt32 position) const { return m_managers[position].get(); }

  Int32 Sweep();
  Int32 UsedBytes() const;
  Int32 FootprintBytes() const;

private:
  std::unique_ptr<ObjectPoolManager> m_managers[kNumManagers];
};

}  // namespace Layout
}  // namespace kyv
