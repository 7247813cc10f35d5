#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/Buffer.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

struct BufferDeleter {
  void operator()(yzvBuffer* b) const { yzvBufferFree(b); }
};
using BufferPtr = std::unique_ptr<yzvBuffer, BufferDeleter>;

TEST(Buffer, GrowsTo80ThenDoubles) {
  BufferPtr buffer(yzvBufferCreate());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 0u);
  EXPECT_EQ(yzvBufferData(buffer.get()), nullptr);
  for (uint32_t expected : {80u, 160u, 320u}) {
    EXPECT_EQ(yzvBufferGrow(buffer.get()), 0);
    EXPECT_EQ(yzvBufferCapacity(buffer.get()), expected);
  }
}

TEST(Buffer, AppendKeepsRoomForTheTerminators) {
  BufferPtr buffer(yzvBufferCreate());
  const std::string bytes(77, 'x');
  EXPECT_EQ(yzvBufferAppend(buffer.get(), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 160u);
  BufferPtr text(yzvBufferCreate());
  EXPECT_EQ(yzvBufferAppendStr(text.get(), "abc"), 0);
  EXPECT_EQ(yzvBufferSize(text.get()), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(yzvBufferData(text.get())), "abc");
  EXPECT_EQ(yzvBufferAppendIstr(text.get(), u"de"), 0);
  EXPECT_EQ(yzvBufferSize(text.get()), 7u);
}

TEST(Buffer, PutByteGrowsOnlyWhenFull) {
  BufferPtr buffer(yzvBufferCreate());
  EXPECT_EQ(yzvBufferPutByte(buffer.get(), 1), 0);
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 80u);
  while (yzvBufferSize(buffer.get()) < 79) yzvBufferPutByte(buffer.get(), 2);
  EXPECT_EQ(yzvBufferPutByte(buffer.get(), 3), 0);  // the last free byte
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 80u);
  EXPECT_EQ(yzvBufferPutByte(buffer.get(), 4), 0);
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 160u);
  EXPECT_EQ(yzvBufferData(buffer.get())[80], 4);
}

TEST(Buffer, NumbersAndPointersUseTheirWidth) {
  BufferPtr buffer(yzvBufferCreate());
  int marker = 0;
  yzvBufferPutShort(buffer.get(), 0x1234);
  yzvBufferPutInt(buffer.get(), -5);
  yzvBufferPutDouble(buffer.get(), 2.5);
  EXPECT_EQ(yzvBufferSize(buffer.get()), 14u);
  yzvBufferReset(buffer.get());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(yzvBufferAppendPointer(buffer.get(), &marker + i), 0);
  EXPECT_EQ(yzvBufferSize(buffer.get()), 50 * sizeof(void*));
  void* slots[50];
  std::memcpy(slots, yzvBufferData(buffer.get()), sizeof(slots));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(slots[i], &marker + i);
}

TEST(Buffer, ReserveEnsureAndCopies) {
  BufferPtr buffer(yzvBufferCreate());
  EXPECT_EQ(yzvBufferEnsure(buffer.get(), 0), nullptr);  // no storage yet, none made
  ASSERT_NE(yzvBufferEnsure(buffer.get(), 100), nullptr);
  EXPECT_EQ(yzvBufferCapacity(buffer.get()), 160u);
  char* room = static_cast<char*>(yzvBufferReserve(buffer.get(), 5));
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "hello", 5);
  uint32_t length = 0;
  char* copy = static_cast<char*>(yzvBufferCopyOut(buffer.get(), &length, "test copy"));
  EXPECT_EQ(length, 5u);
  EXPECT_STREQ(copy, "hello");
  std::free(copy);
  BufferPtr empty(yzvBufferCreate());
  copy = static_cast<char*>(yzvBufferCopyOut(empty.get(), &length, "test copy"));
  EXPECT_STREQ(copy, "");
  EXPECT_EQ(length, 0u);
  std::free(copy);
  char* dup = static_cast<char*>(yzvBufferDup(nullptr, "test dup"));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup[0], 0);
  EXPECT_EQ(dup[1], 0);
  std::free(dup);
}

TEST(Buffer, GrowthPast4GiBFailsWithOutOfMemory) {
  BufferPtr buffer(yzvBufferCreate());
  yzvErrorClear();
  EXPECT_EQ(yzvBufferReserve(buffer.get(), size_t(0xFFFFFFFFu)), nullptr);
  EXPECT_EQ(yzvErrorGet(), 4);
  buffer->capacity = 0x80000000u;  // as if grown; the next doubling passes 4 GiB
  unsigned char* data = buffer->data;
  EXPECT_EQ(yzvBufferGrow(buffer.get()), 4);
  EXPECT_EQ(buffer->data, data);
  buffer->capacity = 0;
}

struct ChainDeleter {
  void operator()(yzvChain* c) const { yzvChainFreeAll(c, __FILE__, __LINE__); }
};
using ChainPtr = std::unique_ptr<yzvChain, ChainDeleter>;

TEST(Chain, PiecesAreCutInFours) {
  ChainPtr chain(yzvChainBlockCreate(62));
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->capacity, 64u);
  unsigned char* a = static_cast<unsigned char*>(yzvChainAllocr(chain.get(), 1, __FILE__, __LINE__));
  unsigned char* b = static_cast<unsigned char*>(yzvChainAllocr(chain.get(), 1, __FILE__, __LINE__));
  EXPECT_EQ(b - a, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  EXPECT_EQ(yzvChainAllocr(chain.get(), 0, __FILE__, __LINE__), b + 4);
  // Larger than a block: a new block of exactly the aligned size.
  void* big = yzvChainAllocr(chain.get(), 101, __FILE__, __LINE__);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->capacity, 104u);
  EXPECT_EQ(chain->current, chain->next);
  EXPECT_STREQ(yzvChainStrDup(chain.get(), "copy"), "copy");
}

TEST(Chain, MarkReleasesFromThatPieceOn) {
  ChainPtr chain(yzvChainBlockCreate(64));
  void* first = yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__);
  void* second = yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__);
  void* third = yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__);
  EXPECT_EQ(yzvChainContains(chain.get(), third), 1);
  yzvChainSetMark(chain.get(), second);
  yzvChainSetMark(chain.get(), third);  // a later mark does not replace the earlier one
  EXPECT_EQ(chain->mark, second);
  EXPECT_EQ(yzvChainContains(chain.get(), third), 0);
  EXPECT_EQ(yzvChainContains(chain.get(), first), 1);
  EXPECT_EQ(yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__), second);
  EXPECT_EQ(chain->mark, nullptr);
}

TEST(Chain, MarkAcrossBlocksEmptiesTheLaterOnes) {
  ChainPtr chain(yzvChainBlockCreate(16));
  void* early = yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__);
  yzvChainAllocr(chain.get(), 16, __FILE__, __LINE__);  // second block
  yzvChainAllocr(chain.get(), 16, __FILE__, __LINE__);  // third block
  ASSERT_NE(chain->next, nullptr);
  ASSERT_NE(chain->next->next, nullptr);
  yzvChainSetMark(chain.get(), early);
  EXPECT_EQ(yzvChainAllocr(chain.get(), 4, __FILE__, __LINE__), early);
  EXPECT_EQ(chain->next->remaining, chain->next->capacity);
  EXPECT_EQ(chain->next->next->remaining, chain->next->next->capacity);
}

TEST(Chain, MarkOutsideTheChainFailsOnce) {
  ChainPtr chain(yzvChainBlockCreate(64));
  int outside = 0;
  yzvChainSetMark(chain.get(), &outside);
  yzvErrorClear();
  EXPECT_EQ(yzvChainAllocr(chain.get(), 4, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
  EXPECT_STREQ(yzvErrorMessage(), "data not in chain");
  EXPECT_NE(yzvChainAllocr(chain.get(), 4, __FILE__, __LINE__), nullptr);
}

TEST(Chain, ResetClearsReferencesAndKeepsTheFirstBlock) {
  ChainPtr chain(yzvChainBlockCreate(16));
  void* piece = yzvChainAllocr(chain.get(), 8, __FILE__, __LINE__);
  void* other = yzvChainAllocr(chain.get(), 40, __FILE__, __LINE__);
  ASSERT_EQ(yzvChainRegisterRef(chain.get(), &piece), 0);
  ASSERT_EQ(yzvChainRegisterRef(chain.get(), &other), 0);
  yzvChainReset(chain.get());
  EXPECT_EQ(piece, nullptr);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(chain->next, nullptr);
  EXPECT_EQ(chain->remaining, 16u);
  EXPECT_EQ(chain->current, chain.get());
}

// Blocks of freed chains are kept for the next chains of their size: a
// chain made on a kept block starts as empty as one made afresh, with none
// of the freed chain's pieces, blocks or references, whether its blocks
// were kept or freed (more than are kept).
TEST(Chain, AChainMadeAfterOneIsFreedStartsEmpty) {
  struct Case {
    size_t capacity;
    int blocks;
  };
  const Case cases[] = {{256 * 1024, 1}, {256 * 1024, 6}, {256 * 1024, 24}, {16 * 1024, 3}, {64, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.capacity << " bytes, " << k.blocks << " blocks");
    // Pieces of 64 bytes fill each block to its end: `blocks` blocks.
    auto fill = [&](yzvChain* chain) {
      const size_t pieces = size_t(k.blocks) * (k.capacity / 64);
      for (size_t i = 0; i < pieces; ++i) {
        auto* piece = static_cast<unsigned char*>(yzvChainAllocr(chain, 64, __FILE__, __LINE__));
        ASSERT_NE(piece, nullptr);
        std::memset(piece, 0xAB, 64);
      }
      int blocks = 0;
      for (yzvChain* b = chain; b; b = b->next) ++blocks;
      EXPECT_EQ(blocks, k.blocks);
    };
    yzvChain* first = yzvChainBlockCreate(k.capacity);
    ASSERT_NE(first, nullptr);
    int held = 0;
    void* stale = &held;
    ASSERT_EQ(yzvChainRegisterRef(first, &stale), 0);
    fill(first);
    yzvChainFreeAll(first, __FILE__, __LINE__);
    EXPECT_EQ(stale, nullptr);
    stale = &held;

    ChainPtr next(yzvChainBlockCreate(k.capacity));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->capacity, k.capacity);
    EXPECT_EQ(next->remaining, k.capacity);
    EXPECT_EQ(next->next, nullptr);
    EXPECT_EQ(next->mark, nullptr);
    EXPECT_EQ(next->references, nullptr);
    EXPECT_EQ(next->current, next.get());
    const unsigned char zeros[4] = {};
    EXPECT_EQ(std::memcmp(yzvChainData(next.get()), zeros, sizeof zeros), 0);
    fill(next.get());
    for (yzvChain* b = next->next; b; b = b->next) {
      EXPECT_EQ(b->capacity, k.capacity);
      EXPECT_EQ(b->remaining, 0u);
    }
    yzvChainReset(next.get());
    // The freed chain's reference is not cleared a second time.
    EXPECT_EQ(stale, &held);
    EXPECT_EQ(next->remaining, k.capacity);
    auto* piece = static_cast<unsigned char*>(yzvChainAllocr(next.get(), 8, __FILE__, __LINE__));
    EXPECT_EQ(piece, yzvChainData(next.get()));
    EXPECT_EQ(yzvChainContains(next.get(), piece + 16), 0);
  }
}

TEST(Chain, NullChainFallsBackToTheHeap) {
  void* block = yzvChainAllocr(nullptr, 12, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(yzvChainContains(nullptr, block), 0);
  std::free(block);
  EXPECT_EQ(yzvChainStrDup(nullptr, "x"), nullptr);
}

}  // namespace
}  // namespace kyv::Qestra
