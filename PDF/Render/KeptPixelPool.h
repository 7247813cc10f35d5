#pragma once
// Memory for decoded pixels kept on the heap from their second draw (one
// core). Pixels kept take pages the process never touched before, each a
// page fault and a page of zeros, where drawing without a cache reuses the
// pages of the image drawn before: blocks given back here when their pixels
// go are lent again to the next ones that fit, so that a document drawn
// after another keeps its images on pages already touched. Idle blocks are
// marked free to the kernel, which takes them back only when it runs short
// of memory; until then reusing them costs no fault. Lent and idle blocks
// together never pass the pool's capacity.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

class KeptPixelPool : public std::enable_shared_from_this<KeptPixelPool> {
public:
  // Block sizes are rounded up to this.
  static constexpr UInt64 kUnit = UInt64(64) << 10;

  explicit KeptPixelPool(UInt64 capacity);
  ~KeptPixelPool();
  KeptPixelPool(const KeptPixelPool&) = delete;
  KeptPixelPool& operator=(const KeptPixelPool&) = delete;

  // At least `size` bytes (contents undefined): an idle block that fits
  // (no more than a quarter larger), else a fresh one once idle blocks that
  // do not fit made room. Null when the capacity has no room (lent blocks
  // fill it) or no memory can be mapped: the caller allocates as it would
  // without the pool. The block comes back when the last copy of the
  // pointer goes; it keeps the pool alive until then.
  std::shared_ptr<Byte[]> Take(UInt64 size);

  UInt64 GetCapacity() const noexcept { return m_capacity; }
  // Bytes of blocks lent now, idle now, and blocks ever mapped and reused,
  // for tests and benches.
  UInt64 LentBytes() const;
  UInt64 IdleBytes() const;
  UInt64 BlocksMapped() const;
  UInt64 BlocksReused() const;
  // Unmaps every idle block.
  void Trim();

  // The process's pool, of DecodedImageCache::kHeapShare.
  static std::shared_ptr<KeptPixelPool> Process();

private:
  void Give(Byte* block, UInt64 size);
  // Under m_mutex: unmaps idle blocks, largest first, until `more` bytes
  // fit in the capacity.
  void DropIdle(UInt64 more);

  const UInt64 m_capacity;
  mutable std::mutex m_mutex;
  // Idle blocks by size.
  std::multimap<UInt64, Byte*> m_idle;
  UInt64 m_idle_bytes = 0;
  UInt64 m_lent_bytes = 0;
  UInt64 m_mapped = 0;
  UInt64 m_reused = 0;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
