#include "PDF/Render/KeptPixelPool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

#include "PDF/Render/ImageRenderer.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {
// The large pages' size, which the range is aligned to.
constexpr UInt64 kLargePage = UInt64(2) << 20;
}  // namespace

KeptPixelPool::KeptPixelPool(UInt64 capacity, UInt64 idle_keep)
    : m_capacity(capacity / kUnit * kUnit), m_idle_keep(std::min(idle_keep / kUnit * kUnit, m_capacity)) {}

KeptPixelPool::~KeptPixelPool() {
  // Lent blocks hold the pool: none is left here.
  if (mp_mapping) ::munmap(mp_mapping, size_t(m_mapping_size));
}

bool KeptPixelPool::Reserve() {
  if (mp_base) return true;
  if (m_failed || m_capacity == 0) return false;
  // Free ranges and lent blocks alternate, each of a unit at least.
  try {
    m_free.reserve(size_t(m_capacity / kUnit / 2 + 2));
  } catch (const std::bad_alloc&) {
    m_failed = true;
    return false;
  }
  // Address space only: pages are taken as they are first written.
  const UInt64 size = m_capacity + kLargePage;
  void* mapped = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
  if (mapped == MAP_FAILED) {
    m_failed = true;
    return false;
  }
  mp_mapping = mapped;
  m_mapping_size = size;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(mapped);
  mp_base = static_cast<Byte*>(mapped) + ((kLargePage - at % kLargePage) % kLargePage);
  // A hint: without large pages the range works as well.
  ::madvise(mp_base, size_t(m_capacity), MADV_HUGEPAGE);
  m_free.emplace_back(0, m_capacity);
  return true;
}

std::shared_ptr<Byte[]> KeptPixelPool::Take(UInt64 size) {
  if (size == 0 || size > m_capacity) return nullptr;
  // A pool no shared_ptr owns lends nothing: a block must keep it alive.
  std::shared_ptr<KeptPixelPool> self = weak_from_this().lock();
  if (!self) return nullptr;
  const UInt64 rounded = (size + kUnit - 1) / kUnit * kUnit;
  UInt64 offset = 0;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!Reserve()) return nullptr;
    // The smallest free range that holds it, the lowest of equals: blocks
    // stay low, on pages touched before.
    auto best = m_free.end();
    for (auto it = m_free.begin(); it != m_free.end(); ++it)
      if (it->second >= rounded && (best == m_free.end() || it->second < best->second)) best = it;
    if (best == m_free.end()) return nullptr;
    offset = best->first;
    // Cut in place: what is left keeps its place in the order.
    if (best->second == rounded) {
      m_free.erase(best);
    } else {
      best->first += rounded;
      best->second -= rounded;
    }
    m_lent_bytes += rounded;
    if (offset + rounded <= m_touched) {
      ++m_reused;
    } else {
      ++m_fresh;
      m_touched = offset + rounded;
    }
  }
  Byte* block = mp_base + offset;
  try {
    return std::shared_ptr<Byte[]>(block, [self, offset, rounded](Byte*) { self->Give(offset, rounded); });
  } catch (const std::bad_alloc&) {
    // The control block could not be made: the deleter gave the block back.
    return nullptr;
  }
}

void KeptPixelPool::Give(UInt64 offset, UInt64 size) noexcept {
  // Free to the kernel while idle: taken back under memory pressure only,
  // and a later write to a page it did not take costs no fault. Read
  // without the lock: a user come or gone meanwhile costs a fault at most.
  // Pages above those kept while no user is left are then given back.
  ::madvise(mp_base + offset, size_t(size), MADV_FREE);
  std::lock_guard<std::mutex> hold(m_mutex);
  m_lent_bytes -= size;
  const UInt64 end = offset + size;
  auto next = std::lower_bound(m_free.begin(), m_free.end(), offset,
                               [](const std::pair<UInt64, UInt64>& range, UInt64 at) { return range.first < at; });
  const bool joins_next = next != m_free.end() && next->first == end;
  const bool joins_before = next != m_free.begin() && std::prev(next)->first + std::prev(next)->second == offset;
  if (joins_before) {
    auto before = std::prev(next);
    before->second += size;
    if (joins_next) {
      before->second += next->second;
      m_free.erase(next);
    }
  } else if (joins_next) {
    next->first = offset;
    next->second += size;
  } else {
    // Within the room reserved: inserting moves, never allocates.
    m_free.insert(next, {offset, size});
  }
  // No user left to reuse the pages.
  if (m_all_gone.load(std::memory_order_relaxed)) {
    GiveBackPages(offset, size, m_idle_keep);
    LowerTouched(m_idle_keep);
  }
}

void KeptPixelPool::Trim() {
  std::lock_guard<std::mutex> hold(m_mutex);
  TrimLocked(0);
}

void KeptPixelPool::AddUser() {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_users;
  m_all_gone.store(false, std::memory_order_relaxed);
}

void KeptPixelPool::RemoveUser() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_users == 0) return;
  if (--m_users != 0) return;
  m_all_gone.store(true, std::memory_order_relaxed);
  TrimLocked(m_idle_keep);
}

void KeptPixelPool::GiveBackPages(UInt64 offset, UInt64 size, UInt64 from) noexcept {
  const UInt64 start = std::max(offset, from), end = offset + size;
  if (start < end) ::madvise(mp_base + start, size_t(end - start), MADV_DONTNEED);
}

void KeptPixelPool::TrimLocked(UInt64 from) noexcept {
  if (!mp_base) return;
  for (const auto& [offset, size] : m_free) GiveBackPages(offset, size, from);
  LowerTouched(from);
}

void KeptPixelPool::LowerTouched(UInt64 floor) noexcept {
  // What lies above the highest lent block and above the pages kept is
  // untouched again.
  UInt64 lent_end = m_capacity;
  if (!m_free.empty()) {
    const auto& last = m_free.back();
    if (last.first + last.second == m_capacity) lent_end = last.first;
  }
  m_touched = std::min(m_touched, std::max(lent_end, floor));
}

UInt64 KeptPixelPool::LentBytes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_lent_bytes;
}

UInt64 KeptPixelPool::IdleBytes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  UInt64 idle = 0;
  for (const auto& [offset, size] : m_free)
    if (offset < m_touched) idle += std::min(offset + size, m_touched) - offset;
  return idle;
}

UInt64 KeptPixelPool::BlocksReused() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_reused;
}

UInt64 KeptPixelPool::BlocksFresh() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_fresh;
}

namespace {
// The process's pool, for the fork handlers.
KeptPixelPool* g_process_pool = nullptr;
}  // namespace

void KeptPixelPool::LockForFork() noexcept {
  if (g_process_pool) g_process_pool->m_mutex.lock();
}

void KeptPixelPool::UnlockAfterFork() noexcept {
  if (g_process_pool) g_process_pool->m_mutex.unlock();
}

std::shared_ptr<KeptPixelPool> KeptPixelPool::Process() {
  // Blocks still lent at exit keep it until they go. A thread taking or
  // giving a block when another forks would leave the child's copy of the
  // lock held for ever: the fork waits for it, and both sides let it go.
  static const std::shared_ptr<KeptPixelPool> pool = [] {
    // Half the share stays touched between documents: a document's kept
    // images usually fit, and the next one drawn reuses their pages.
    auto made = std::make_shared<KeptPixelPool>(DecodedImageCache::kHeapShare, DecodedImageCache::kHeapShare / 2);
    g_process_pool = made.get();
    ::pthread_atfork(&KeptPixelPool::LockForFork, &KeptPixelPool::UnlockAfterFork, &KeptPixelPool::UnlockAfterFork);
    return made;
  }();
  return pool;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
