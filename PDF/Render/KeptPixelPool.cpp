#include "PDF/Render/KeptPixelPool.h"

#include <sys/mman.h>

#include <iterator>
#include <new>

#include "PDF/Render/ImageRenderer.h"

namespace kyv {
namespace PDF {
namespace Render {

KeptPixelPool::KeptPixelPool(UInt64 capacity) : m_capacity(capacity) {}

KeptPixelPool::~KeptPixelPool() {
  // Lent blocks hold the pool: none is left here.
  Trim();
}

std::shared_ptr<Byte[]> KeptPixelPool::Take(UInt64 size) {
  if (size == 0 || size > m_capacity) return nullptr;
  const UInt64 rounded = (size + kUnit - 1) / kUnit * kUnit;
  Byte* block = nullptr;
  UInt64 block_size = 0;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto fit = m_idle.lower_bound(rounded);
    if (fit != m_idle.end() && fit->first - rounded <= rounded / 4) {
      block_size = fit->first;
      block = fit->second;
      m_idle.erase(fit);
      m_idle_bytes -= block_size;
      m_lent_bytes += block_size;
      ++m_reused;
    } else {
      DropIdle(rounded);
      if (m_lent_bytes + m_idle_bytes + rounded > m_capacity) return nullptr;
      // Counted before mapping, so that another thread's request sees it.
      m_lent_bytes += rounded;
      block_size = rounded;
    }
  }
  if (!block) {
    void* mapped = ::mmap(nullptr, size_t(block_size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::lock_guard<std::mutex> hold(m_mutex);
    if (mapped == MAP_FAILED) {
      m_lent_bytes -= block_size;
      return nullptr;
    }
    block = static_cast<Byte*>(mapped);
    ++m_mapped;
  }
  std::shared_ptr<KeptPixelPool> self = shared_from_this();
  try {
    return std::shared_ptr<Byte[]>(block, [self, block_size](Byte* p) { self->Give(p, block_size); });
  } catch (const std::bad_alloc&) {
    // The control block could not be made: the deleter gave the block back.
    return nullptr;
  }
}

void KeptPixelPool::Give(Byte* block, UInt64 size) {
  // Free to the kernel while idle: taken back under memory pressure only,
  // and a later write to a page it did not take costs no fault.
  ::madvise(block, size_t(size), MADV_FREE);
  std::lock_guard<std::mutex> hold(m_mutex);
  m_lent_bytes -= size;
  try {
    m_idle.emplace(size, block);
    m_idle_bytes += size;
  } catch (...) {
    ::munmap(block, size_t(size));
  }
}

void KeptPixelPool::DropIdle(UInt64 more) {
  while (!m_idle.empty() && m_lent_bytes + m_idle_bytes + more > m_capacity) {
    auto largest = std::prev(m_idle.end());
    ::munmap(largest->second, size_t(largest->first));
    m_idle_bytes -= largest->first;
    m_idle.erase(largest);
  }
}

void KeptPixelPool::Trim() {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (const auto& [size, block] : m_idle) ::munmap(block, size_t(size));
  m_idle.clear();
  m_idle_bytes = 0;
}

UInt64 KeptPixelPool::LentBytes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_lent_bytes;
}

UInt64 KeptPixelPool::IdleBytes() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_idle_bytes;
}

UInt64 KeptPixelPool::BlocksMapped() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_mapped;
}

UInt64 KeptPixelPool::BlocksReused() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_reused;
}

std::shared_ptr<KeptPixelPool> KeptPixelPool::Process() {
  // Blocks still lent at exit keep it until they go.
  static const std::shared_ptr<KeptPixelPool> pool =
      std::make_shared<KeptPixelPool>(DecodedImageCache::kHeapShare);
  return pool;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
