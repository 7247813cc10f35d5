#include "SDF/ObjBlockCache.h"

#include <new>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;  // the sanitizer must see every free
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif
#else
constexpr bool kCacheBlocks = true;
#endif

// Sizes are kept in steps of 16 bytes up to 64; larger blocks are not kept.
constexpr std::size_t kStep = 16;
constexpr std::size_t kBins = 4;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so that it stays usable while the thread's other
// objects are destroyed after its blocks were given back.
struct Bins {
  FreeBlock* head[kBins];
  UInt32 count[kBins];
  bool armed;
  bool closed;
};
thread_local Bins t_bins{};

void FreeAll(Bins& bins) noexcept {
  for (std::size_t i = 0; i < kBins; ++i) {
    while (FreeBlock* block = bins.head[i]) {
      bins.head[i] = block->next;
      ::operator delete(block);
    }
    bins.count[i] = 0;
  }
}

// Gives the thread's kept blocks back when it ends; blocks freed after that
// go straight to the heap.
struct Drain {
  bool registered = false;
  ~Drain() {
    FreeAll(t_bins);
    t_bins.closed = true;
  }
};
thread_local Drain t_drain;

inline std::size_t BinOf(std::size_t size) noexcept { return (size + kStep - 1) / kStep - 1; }

}  // namespace

void* ObjBlockCache::Take(std::size_t size) {
  if (kCacheBlocks && size != 0 && size <= kStep * kBins) {
    const std::size_t bin = BinOf(size);
    Bins& bins = t_bins;
    if (FreeBlock* block = bins.head[bin]) {
      bins.head[bin] = block->next;
      --bins.count[bin];
      return block;
    }
    // Blocks of one bin are all of the bin's full size, so any kept block
    // fits whichever size of the bin asks next.
    return ::operator new((bin + 1) * kStep);
  }
  return ::operator new(size);
}

void* ObjBlockCache::TakeNoThrow(std::size_t size) noexcept {
  try {
    return Take(size);
  } catch (...) {
    return nullptr;
  }
}

void ObjBlockCache::Give(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (kCacheBlocks && size != 0 && size <= kStep * kBins) {
    const std::size_t bin = BinOf(size);
    Bins& bins = t_bins;
    if (!bins.closed && bins.count[bin] < ObjBlockCache::kMaxKeptBytes / ((bin + 1) * kStep)) {
      if (!bins.armed) {
        // Registers the thread's drain before its first kept block.
        t_drain.registered = true;
        bins.armed = true;
      }
      auto* free_block = static_cast<FreeBlock*>(block);
      free_block->next = bins.head[bin];
      bins.head[bin] = free_block;
      ++bins.count[bin];
      return;
    }
  }
  ::operator delete(block);
}

std::size_t ObjBlockCache::KeptOnThisThread(std::size_t size) noexcept {
  if (!kCacheBlocks || size == 0 || size > kStep * kBins) return 0;
  return t_bins.count[BinOf(size)];
}

}  // namespace SDF
}  // namespace kyv
