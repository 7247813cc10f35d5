#include "Qestra/global/Chain.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

constexpr size_t kHeader = (sizeof(yzvChain) + 15) & ~size_t(15);
constexpr uint64_t kMaxBlock = 0xFFFFFFF0u;

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Blocks freed lately, kept for the next chain that asks for a block of the
// same size. A page's records take a few blocks of a quarter megabyte, made
// and freed page after page; given back to the allocator, blocks that size
// go back to the system, and each page's records were then written into
// fresh memory that the system faults in and clears page by page. Process-
// wide and bounded: a few megabytes at most stay kept.
class KeptBlocks {
public:
  static KeptBlocks& Get() {
    // Never destroyed: chains freed while the process ends still find it.
    static KeptBlocks* kept = new KeptBlocks;
    return *kept;
  }
  static bool Wanted(uint64_t capacity) { return capacity >= kSmallest && capacity <= kLargest; }
  // A kept block of exactly this capacity, or null.
  yzvChain* Take(uint64_t capacity) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // The one freed last first: its memory is the likeliest still cached.
    for (size_t i = m_count; i-- > 0;) {
      if (m_blocks[i]->capacity != capacity) continue;
      yzvChain* block = m_blocks[i];
      m_blocks[i] = m_blocks[--m_count];
      m_bytes -= capacity;
      return block;
    }
    return nullptr;
  }
  // Keeps the block; false when there is no room (the caller frees it).
  bool Keep(yzvChain* block) {
    if (!Wanted(block->capacity)) return false;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_count == kMostBlocks || m_bytes + block->capacity > kMostBytes) return false;
    m_blocks[m_count++] = block;
    m_bytes += block->capacity;
    return true;
  }

private:
  // Small blocks come cheaply from the allocator's own free lists.
  static constexpr uint64_t kSmallest = uint64_t{16} << 10;
  static constexpr uint64_t kLargest = uint64_t{1} << 20;
  static constexpr size_t kMostBlocks = 16;
  static constexpr uint64_t kMostBytes = uint64_t{4} << 20;
  std::mutex m_mutex;
  yzvChain* m_blocks[kMostBlocks] = {};
  size_t m_count = 0;
  uint64_t m_bytes = 0;
};

// Bytes of the blocks chains have taken so far: a measure of what the
// records of an edit cost, for tests.
std::atomic<int64_t> g_block_bytes{0};

void FreeBlock(yzvChain* block) {
  if (!KeptBlocks::Get().Keep(block)) std::free(block);
}

yzvChain* MakeBlock(uint64_t capacity) {
  capacity = Align4(capacity);
  if (capacity > kMaxBlock) {
    YZV_REPORT(4, "Chain block");
    return nullptr;
  }
  yzvChain* block = KeptBlocks::Wanted(capacity) ? KeptBlocks::Get().Take(capacity) : nullptr;
  if (!block) block = static_cast<yzvChain*>(yzvMalloc(kHeader + capacity, "YZVChain"));
  if (!block) {
    YZV_REPORT(4, "Chain block");
    return nullptr;
  }
  g_block_bytes.fetch_add(int64_t(kHeader + capacity), std::memory_order_relaxed);
  block->current = nullptr;
  block->next_free = yzvChainData(block);
  block->mark = nullptr;
  block->references = nullptr;
  block->capacity = static_cast<uint32_t>(capacity);
  block->remaining = static_cast<uint32_t>(capacity);
  block->next = nullptr;
  if (capacity >= 4) std::memset(block->next_free, 0, 4);
  return block;
}

bool InDataArea(const yzvChain* block, const unsigned char* position, bool include_end) {
  const unsigned char* start = yzvChainData(block);
  const unsigned char* end = start + block->capacity;
  return position >= start && (include_end ? position <= end : position < end);
}

int BlockIndex(const yzvChain* chain, const unsigned char* position) {
  int index = 0;
  for (const yzvChain* block = chain; block; block = block->next, ++index) {
    if (InDataArea(block, position, true)) return index;
  }
  return -1;
}

void EmptyBlock(yzvChain* block) {
  block->next_free = yzvChainData(block);
  block->remaining = block->capacity;
}

void ClearReferences(yzvChain* chain) {
  for (yzvChainRef* ref = chain->references; ref; ref = ref->next) {
    if (ref->variable) *ref->variable = nullptr;
  }
}

// Releases everything cut from the mark on; false when the mark lies outside.
bool RollBack(yzvChain* chain) {
  unsigned char* mark = chain->mark;
  chain->mark = nullptr;
  yzvChain* found = chain;
  while (found && !InDataArea(found, mark, true)) found = found->next;
  if (!found) {
    YZV_REPORT(19, "data not in chain");
    return false;
  }
  if (found->next_free >= mark) {
    found->next_free = mark;
    found->remaining = static_cast<uint32_t>(yzvChainData(found) + found->capacity - mark);
  }
  for (yzvChain* later = found->next; later; later = later->next) {
    EmptyBlock(later);
    later->current = nullptr;
  }
  for (yzvChain* block = chain->next; block && block != found->next; block = block->next) {
    block->current = block == found ? found : nullptr;
  }
  chain->current = found;
  return true;
}

}  // namespace

int64_t yzvChainBlockBytes() { return g_block_bytes.load(std::memory_order_relaxed); }

unsigned char* yzvChainData(const yzvChain* block) {
  return reinterpret_cast<unsigned char*>(const_cast<yzvChain*>(block)) + kHeader;
}

yzvChain* yzvChainBlockCreate(size_t size) {
  yzvChain* chain = MakeBlock(size);
  if (chain) chain->current = chain;
  return chain;
}

namespace {

// yzvChainAllocr past its common case: no chain, a release mark to go back
// to, nothing asked, or a piece the current block has no room for.
[[gnu::noinline]] void* AllocSlow(yzvChain* chain, size_t n) {
  if (!chain) return yzvMalloc(n, "yzvChainAllocr(NULL)");
  if (chain->mark && !RollBack(chain)) return nullptr;
  yzvChain* block = chain->current ? chain->current : chain;
  if (n == 0) return block->next_free;
  const uint64_t aligned = Align4(n);
  if (aligned > kMaxBlock) {
    YZV_REPORT(4, "Chain block");
    return nullptr;
  }
  // The walk from the current block ends on the last one: a long text
  // fills thousands of blocks, and walking them all again from the first
  // for each new one cost the square of the text.
  yzvChain* last = block;
  while (block && block->remaining < aligned) {
    last = block;
    block = block->next;
  }
  if (!block) {
    block = MakeBlock(last->capacity > aligned ? last->capacity : aligned);
    if (!block) return nullptr;
    last->next = block;
  }
  yzvChain* old = chain->current;
  if (block != old) {
    if (old && old != chain) old->current = nullptr;
    if (block != chain) block->current = block;
    chain->current = block;
  }
  unsigned char* piece = block->next_free;
  block->next_free += aligned;
  block->remaining -= static_cast<uint32_t>(aligned);
  return piece;
}

}  // namespace

void* yzvChainAllocr(yzvChain* chain, size_t n, const char*, int) {
  // A page cuts thousands of pieces, nearly all from the block it is
  // cutting: that block's room is looked at first, as the walk over the
  // blocks would.
  if (chain && !chain->mark && n != 0 && chain->current) {
    yzvChain* block = chain->current;
    const uint64_t aligned = Align4(n);
    if (aligned <= kMaxBlock && block->remaining >= aligned) {
      unsigned char* piece = block->next_free;
      block->next_free += aligned;
      block->remaining -= static_cast<uint32_t>(aligned);
      return piece;
    }
  }
  return AllocSlow(chain, n);
}

void* yzvChainBuffAlloc(yzvChain* chain, size_t n, const char* file, int line) {
  return yzvChainAllocr(chain, n, file, line);
}

void* yzvChainCopy(yzvChain* chain, const void* source, size_t n) {
  void* piece = yzvChainAllocr(chain, n, __FILE__, __LINE__);
  if (piece && n) std::memcpy(piece, source, n);
  return piece;
}

char* yzvChainStrDup(yzvChain* chain, const char* text) {
  if (!chain || !text) return nullptr;
  return static_cast<char*>(yzvChainCopy(chain, text, std::strlen(text) + 1));
}

void yzvChainSetMark(yzvChain* chain, const void* position) {
  if (!chain) return;
  unsigned char* pos = static_cast<unsigned char*>(const_cast<void*>(position));
  if (!chain->mark) {
    chain->mark = pos;
    return;
  }
  const int old_index = BlockIndex(chain, chain->mark);
  const int new_index = BlockIndex(chain, pos);
  if (new_index == old_index) {
    if (pos < chain->mark) chain->mark = pos;
  } else if (new_index < old_index) {
    chain->mark = pos;
  }
}

int yzvChainContains(const yzvChain* chain, const void* position) {
  if (!chain || !position) return 0;
  const unsigned char* pos = static_cast<const unsigned char*>(position);
  const int mark_index = chain->mark ? BlockIndex(chain, chain->mark) : -1;
  int index = 0;
  for (const yzvChain* block = chain; block; block = block->next, ++index) {
    if (!InDataArea(block, pos, false)) continue;
    if (pos > block->next_free) return 0;
    if (chain->mark && mark_index >= 0) {
      if (mark_index < index) return 0;
      if (mark_index == index && chain->mark < pos) return 0;
    }
    return 1;
  }
  return 0;
}

int yzvChainRegisterRef(yzvChain* chain, void** variable) {
  if (!chain || !variable) return 24;
  yzvChainRef* ref = static_cast<yzvChainRef*>(yzvMalloc(sizeof(yzvChainRef), "yzvChainRegisterRef"));
  if (!ref) return yzvErrorGet();
  ref->variable = variable;
  ref->next = chain->references;
  chain->references = ref;
  return 0;
}

void yzvChainReset(yzvChain* chain) {
  if (!chain) return;
  ClearReferences(chain);
  chain->mark = nullptr;
  yzvChain* block = chain->next;
  while (block) {
    yzvChain* next = block->next;
    FreeBlock(block);
    block = next;
  }
  chain->next = nullptr;
  EmptyBlock(chain);
  chain->current = chain;
}

void yzvChainFreeAll(yzvChain* chain, const char*, int) {
  if (!chain) return;
  ClearReferences(chain);
  yzvChainRef* ref = chain->references;
  while (ref) {
    yzvChainRef* next = ref->next;
    std::free(ref);
    ref = next;
  }
  while (chain) {
    yzvChain* next = chain->next;
    FreeBlock(chain);
    chain = next;
  }
}

}  // namespace kyv::Qestra
