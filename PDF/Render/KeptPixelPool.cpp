#include "PDF/Render/KeptPixelPool.h"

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

KeptPixelPool::KeptPixelPool(UInt64 capacity) : m_capacity(capacity / kUnit * kUnit) {}

KeptPixelPool::~KeptPixelPool() {
  // Lent blocks hold the pool: none is left here.
  if (mp_mapping) ::munmap(mp_mapping, size_t(m_mapping_size));
}

bool KeptPixelPool::Reserve() {
  if (mp_base) return true;
  if (m_failed || m_capacity == 0) return false;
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
  m_free.emplace(0, m_capacity);
  return true;
}

std::shared_ptr<Byte[]> KeptPixelPool::Take(UInt64 size) {
  if (size == 0 || size > m_capacity) return nullptr;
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
    const UInt64 left = best->second - rounded;
    m_free.erase(best);
    if (left) m_free.emplace(offset + rounded, left);
    m_lent_bytes += rounded;
    if (offset + rounded <= m_touched) {
      ++m_reused;
    } else {
      ++m_fresh;
      m_touched = offset + rounded;
    }
  }
  Byte* block = mp_base + offset;
  std::shared_ptr<KeptPixelPool> self = shared_from_this();
  try {
    return std::shared_ptr<Byte[]>(block, [self, offset, rounded](Byte*) { self->Give(offset, rounded); });
  } catch (const std::bad_alloc&) {
    // The control block could not be made: the deleter gave the block back.
    return nullptr;
  }
}

void KeptPixelPool::Give(UInt64 offset, UInt64 size) {
  // Free to the kernel while idle: taken back under memory pressure only,
  // and a later write to a page it did not take costs no fault.
  ::madvise(mp_base + offset, size_t(size), MADV_FREE);
  std::lock_guard<std::mutex> hold(m_mutex);
  m_lent_bytes -= size;
  UInt64 start = offset, end = offset + size;
  auto next = m_free.lower_bound(offset);
  if (next != m_free.end() && next->first == end) {
    end += next->second;
    next = m_free.erase(next);
  }
  if (next != m_free.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == start) {
      start = before->first;
      m_free.erase(before);
    }
  }
  // A node of the map may not be had: the range is then lost to the pool,
  // never lent twice.
  try {
    m_free.emplace(start, end - start);
  } catch (const std::bad_alloc&) {
  }
}

void KeptPixelPool::Trim() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (!mp_base) return;
  for (const auto& [offset, size] : m_free) ::madvise(mp_base + offset, size_t(size), MADV_DONTNEED);
  // What lies above the highest lent block is untouched again.
  UInt64 lent_end = m_capacity;
  if (!m_free.empty()) {
    const auto last = std::prev(m_free.end());
    if (last->first + last->second == m_capacity) lent_end = last->first;
  }
  m_touched = std::min(m_touched, lent_end);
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

std::shared_ptr<KeptPixelPool> KeptPixelPool::Process() {
  // Blocks still lent at exit keep it until they go.
  static const std::shared_ptr<KeptPixelPool> pool = std::make_shared<KeptPixelPool>(DecodedImageCache::kHeapShare);
  return pool;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
