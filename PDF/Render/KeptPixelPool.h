#pragma once
// Memory for decoded pixels kept on the heap from their second draw (one
// core). Pixels kept take pages the process never touched before, each a
// page fault and a page of zeros, where drawing without a cache reuses the
// pages of the image drawn before. The pool is one reserved range of its
// capacity that blocks are cut from: blocks given back are lent again, so
// that a document drawn after another keeps its images on pages already
// touched, and the range asks the kernel for large pages, so that pages
// touched the first time cost a fault per 2 MiB instead of one per 4 KiB.
// Free ranges are marked free to the kernel, which takes them back only
// when it runs short of memory; until then reusing them costs no fault.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

class KeptPixelPool : public std::enable_shared_from_this<KeptPixelPool> {
public:
  // Block sizes are rounded up to this.
  static constexpr UInt64 kUnit = UInt64(64) << 10;

  // The range is reserved on the first request. With no user left, the
  // pages of the first `idle_keep` bytes stay touched (free to the kernel
  // under memory pressure only): documents opened one after another reuse
  // them, and an idle process holds no more than that.
  explicit KeptPixelPool(UInt64 capacity, UInt64 idle_keep = 0);
  ~KeptPixelPool();
  KeptPixelPool(const KeptPixelPool&) = delete;
  KeptPixelPool& operator=(const KeptPixelPool&) = delete;

  // At least `size` bytes (contents undefined), cut from the free range
  // that fits best. Null when none fits (lent blocks fill the room) or the
  // range cannot be reserved: the caller allocates as it would without the
  // pool, or the pool is not owned by a shared_ptr. The block comes back
  // when the last copy of the pointer goes; it keeps the pool alive until
  // then.
  std::shared_ptr<Byte[]> Take(UInt64 size);

  UInt64 GetCapacity() const noexcept { return m_capacity; }
  // Bytes of blocks lent now; bytes touched before and free now; blocks
  // placed wholly on pages touched before, or not. For tests and benches.
  UInt64 LentBytes() const;
  UInt64 IdleBytes() const;
  UInt64 BlocksReused() const;
  UInt64 BlocksFresh() const;
  // Gives the pages of every free range back to the kernel at once.
  void Trim();
  // Users are the caches that take blocks (a document's, on one core).
  // Pages given back are kept for a later user while one is left; once the
  // last goes the pool trims all but the first `idle_keep` bytes, and
  // blocks given back until the next comes give their pages above that
  // back at once.
  void AddUser();
  void RemoveUser();

  // The process's pool, of DecodedImageCache::kHeapShare. A child forked
  // while another thread takes or gives a block finds it unlocked.
  static std::shared_ptr<KeptPixelPool> Process();

private:
  void Give(UInt64 offset, UInt64 size) noexcept;
  // Under m_mutex: reserves the range; false when it cannot be.
  bool Reserve();
  // Under m_mutex: trims; lowers m_touched to the end of the lent blocks
  // once what lies above was trimmed.
  void TrimLocked(UInt64 from) noexcept;
  void LowerTouched(UInt64 floor) noexcept;
  // Gives back the pages of [offset, offset + size) at or above `from`.
  void GiveBackPages(UInt64 offset, UInt64 size, UInt64 from) noexcept;
  static void LockForFork() noexcept;
  static void UnlockAfterFork() noexcept;

  const UInt64 m_capacity;
  const UInt64 m_idle_keep;
  mutable std::mutex m_mutex;
  void* mp_mapping = nullptr;
  UInt64 m_mapping_size = 0;
  Byte* mp_base = nullptr;
  bool m_failed = false;
  // Free ranges (offset, size) in order of offset, never two adjacent. Its
  // room for every range there can be is taken with the range, so that
  // giving a block back never allocates, and so never loses the block.
  std::vector<std::pair<UInt64, UInt64>> m_free;
  UInt64 m_lent_bytes = 0;
  UInt64 m_users = 0;
  // Set when the last user went, cleared when one comes (written under
  // m_mutex; Give reads it before it takes the lock too).
  std::atomic<bool> m_all_gone{false};
  // The end of the pages touched so far.
  UInt64 m_touched = 0;
  UInt64 m_reused = 0;
  UInt64 m_fresh = 0;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
