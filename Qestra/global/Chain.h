#pragma once
#include <cstddef>
#include <cstdint>

// An arena of linked blocks. Pieces are cut in multiples of 4 bytes and are
// released all at once, by a reset, or by rolling back to a release mark.
namespace kyv::Qestra {

struct yzvChainRef {
  void** variable;  // cleared when the chain is reset or freed
  yzvChainRef* next;
};

struct yzvChain {
  yzvChain* current;       // first block: where the next piece is cut
  unsigned char* next_free;
  unsigned char* mark;     // first block: the release mark, or null
  yzvChainRef* references; // first block only
  uint32_t capacity;       // bytes of the data area, a multiple of 4
  uint32_t remaining;
  yzvChain* next;
  // the data area follows
};

yzvChain* yzvChainBlockCreate(size_t size);
void* yzvChainAllocr(yzvChain* chain, size_t n, const char* file, int line);

// yzvChainAllocr's common case where the call itself would cost as much:
// a piece of the block being cut, which has room for it. The page's records
// are cut this way by the ten thousand; anything else goes to the call.
inline void* yzvChainAllocInline(yzvChain* chain, size_t n, const char* file, int line) {
  if (chain && !chain->mark && n != 0 && chain->current) {
    yzvChain* block = chain->current;
    const uint64_t aligned = (uint64_t(n) + 3) & ~uint64_t(3);
    if (aligned <= 0xFFFFFFF0u && block->remaining >= aligned) {
      unsigned char* piece = block->next_free;
      block->next_free += aligned;
      block->remaining -= static_cast<uint32_t>(aligned);
      return piece;
    }
  }
  return yzvChainAllocr(chain, n, file, line);
}
void* yzvChainBuffAlloc(yzvChain* chain, size_t n, const char* file, int line);
void* yzvChainCopy(yzvChain* chain, const void* source, size_t n);
char* yzvChainStrDup(yzvChain* chain, const char* text);
void yzvChainSetMark(yzvChain* chain, const void* position);
int yzvChainContains(const yzvChain* chain, const void* position);
// Registers a pointer variable that a reset or free sets to null; status.
int yzvChainRegisterRef(yzvChain* chain, void** variable);
void yzvChainReset(yzvChain* chain);
void yzvChainFreeAll(yzvChain* chain, const char* file, int line);
unsigned char* yzvChainData(const yzvChain* block);
// Bytes of the blocks every chain of the process has taken, kept ones
// taken again counted anew: it grows with what the records cut from chains
// need, a measure of memory for tests that holds without timing anything.
int64_t yzvChainBlockBytes();

}  // namespace kyv::Qestra
