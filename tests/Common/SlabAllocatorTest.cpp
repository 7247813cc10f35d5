/*
 * Exercises a bump allocator that carves requests out of chained slabs, the pool that recycles
 * slabs between allocators, a typed variant that also runs destructors, and the general
 * allocators' Reallocate. Each slab starts with a 16-byte header that counts towards both its used
 * and capacity fields. Memory is given back not per request but by rewinding to a checkpoint, by
 * Reset or by destroying the allocator. An allocator built on a pool hands its slabs back there,
 * so the pool must outlive it.
 */
#include "Common/SlabAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/AlignedAllocator.h"
#include "Common/Exception.h"
#include "Common/Mallocator.h"
#include "Common/SlabPool.h"

namespace kyv {
namespace {

UInt8* Addr(void* p) { return static_cast<UInt8*>(p); }

TEST(SlabAllocatorTest, RoundsRequestsToEightBytesWithinOneSlab) {
  SlabAllocator alloc(4096);
  UInt8* a = Addr(alloc.Allocate(1));
  UInt8* b = Addr(alloc.Allocate(8));
  UInt8* c = Addr(alloc.Allocate(0));
  UInt8* d = Addr(alloc.Allocate(3));
  Slab* slab = alloc.GetCurrentSlab();
  ASSERT_NE(slab, nullptr);
  // The first block starts right behind the slab header.
  EXPECT_EQ(a, slab->Bytes() + Slab::SlabSize());
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(c, b + 8);  // an empty request takes nothing
  EXPECT_EQ(d, c);
  // 16 for the header, then 8 + 8 + 0 + 8 for the four requests after rounding.
  EXPECT_EQ(slab->used, 16u + 24u);
  EXPECT_EQ(slab->capacity, 4096u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 8, 0u);
}

TEST(SlabAllocatorTest, OversizedRequestGetsExactSlabAndNextRequestOpensAnother) {
  SlabAllocator alloc(256);
  alloc.Allocate(16);
  Slab* first = alloc.GetCurrentSlab();
  // 300 rounds up to 304, and with the header needs 320 bytes, more than the normal 256. The slab
  // made for it has exactly that size.
  void* big = alloc.Allocate(300);
  Slab* big_slab = alloc.GetCurrentSlab();
  EXPECT_NE(big_slab, first);
  EXPECT_EQ(big_slab->next, first);
  EXPECT_EQ(big_slab->capacity, 304u + 16u);
  EXPECT_EQ(big_slab->used, big_slab->capacity);
  EXPECT_EQ(Addr(big), big_slab->Bytes() + 16);

  // The oversized slab is full from the start, so even 8 bytes open a new slab, again of the
  // normal size.
  alloc.Allocate(8);
  Slab* third = alloc.GetCurrentSlab();
  EXPECT_NE(third, big_slab);
  EXPECT_EQ(third->capacity, 256u);
  // The chain runs from the newest slab to the oldest.
  EXPECT_EQ(third->next, big_slab);
}

TEST(SlabAllocatorTest, RewindReleasesLaterSlabsAndReusesTheirMemory) {
  SlabAllocator alloc(128);
  alloc.Allocate(40);
  const SlabAllocator::Checkpoint mark = alloc.CreateCheckpoint();
  EXPECT_EQ(mark.used, 16u + 40u);

  // Fits behind the checkpoint: 56 + 24 = 80 of 128 bytes. The address is kept to show later that
  // the same space is handed out again.
  UInt8* after = Addr(alloc.Allocate(24));
  // 80 + 64 is more than 128, so the first request already needs a new slab, and each slab has
  // room for just one such block.
  for (int i = 0; i < 10; ++i) alloc.Allocate(64);  // opens several new slabs
  EXPECT_NE(alloc.GetCurrentSlab(), mark.slab);

  alloc.RewindToCheckpoint(mark);
  EXPECT_EQ(alloc.GetCurrentSlab(), mark.slab);
  // The checkpoint lies in the oldest slab, so nothing follows it in the chain.
  EXPECT_EQ(mark.slab->next, nullptr);
  EXPECT_TRUE(alloc.CreateCheckpoint() == mark);
  EXPECT_EQ(Addr(alloc.Allocate(24)), after);
}

TEST(SlabAllocatorTest, EmptyCheckpointReleasesEverything) {
  SlabAllocator alloc(64);
  const SlabAllocator::Checkpoint empty = alloc.CreateCheckpoint();
  EXPECT_EQ(empty.slab, nullptr);
  // With no slab yet, the checkpoint still reports the header size as used.
  EXPECT_EQ(empty.used, 16u);
  alloc.Allocate(30);
  // Each 30 rounds to 32, and 16 + 32 + 32 exceeds 64, so the rewind has two slabs to release.
  alloc.Allocate(30);
  alloc.RewindToCheckpoint(empty);
  EXPECT_EQ(alloc.GetCurrentSlab(), nullptr);
  EXPECT_NE(alloc.Allocate(8), nullptr);  // still usable
}

TEST(SlabAllocatorTest, ResetLeavesUsableAllocator) {
  SlabAllocator alloc(64);
  alloc.Allocate(100);
  alloc.Reset();
  EXPECT_EQ(alloc.GetCurrentSlab(), nullptr);
  char* p = static_cast<char*>(alloc.Allocate(10));
  std::memset(p, 'x', 10);
}

TEST(SlabAllocatorTest, CopyStringCopiesWithTerminator) {
  SlabAllocator alloc(64);
  const StringRef empty = alloc.CopyString(StringRef());
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(alloc.GetCurrentSlab(), nullptr);  // nothing was allocated

  std::string source = "slab text";
  const StringRef copy = alloc.CopyString(source);
  // Changing the source afterwards shows that the copy has memory of its own.
  source[0] = 'X';
  EXPECT_EQ(copy.ToStdString(), "slab text");
  // The terminator lies just past the reported size and is not counted in it.
  EXPECT_EQ(copy.Data()[copy.Size()], '\0');
}

TEST(SlabAllocatorTest, HugeRequestThrowsBadAllocation) {
  SlabAllocator alloc(4096);
  try {
    // Rounding this up to a multiple of 8 would already overflow 32 bits, so it has to be refused
    // before any slab is taken.
    alloc.Allocate(0xFFFFFFFFu);
    FAIL() << "a request that cannot have a slab must throw";
  } catch (const Common::BadAllocException& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad Allocation");
    EXPECT_EQ(static_cast<UInt32>(e.GetErrorCode()), 0xFFFFFFFFu);
  }
  EXPECT_EQ(alloc.GetCurrentSlab(), nullptr);
}

TEST(SlabPoolTest, RejectsSlabsWithoutRoomAfterTheHeader) {
  try {
    // The 16-byte header would fill the slab and leave no room for data; 17 is the smallest size
    // accepted.
    SlabPool pool(16);
    FAIL() << "a slab of header size must be refused";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "slab_size > Slab::SlabSize()");
    EXPECT_STREQ(e.GetFunction(), "kyv::SlabPool::SlabPool");
    EXPECT_STREQ(e.GetMessage(), "Slab size must be greater than the size of the slab header");
  }
  EXPECT_NO_THROW(SlabPool pool(17));
}

TEST(SlabPoolTest, SlabsCirculateBetweenAllocatorsAndOversizedOnesAreFreed) {
  SlabPool pool(256);
  Slab* normal = nullptr;
  {
    SlabAllocator alloc(pool);
    EXPECT_EQ(alloc.GetSlabSize(), 256u);
    alloc.Allocate(100);
    normal = alloc.GetCurrentSlab();
    // 1000 bytes plus the header do not fit in 256, so this slab is not of the pool's size and is
    // freed instead of kept.
    alloc.Allocate(1000);  // an oversized slab of its own
  }
  // Only the normal slab was kept, emptied.
  ASSERT_EQ(pool.GetFreeList(), normal);
  EXPECT_EQ(normal->next, nullptr);
  // Back to the bare header: the pool resets the fill level, so the next user starts with an empty
  // slab.
  EXPECT_EQ(normal->used, 16u);

  SlabAllocator other(pool);
  // Needs 216 of 256 bytes, so the kept slab serves it and the free list becomes empty.
  UInt8* p = Addr(other.Allocate(200));
  EXPECT_EQ(other.GetCurrentSlab(), normal);
  EXPECT_EQ(p, normal->Bytes() + 16);
  EXPECT_EQ(pool.GetFreeList(), nullptr);
}

TEST(SlabPoolTest, TakeSlabRefusesRequestsLargerThanItsSlabs) {
  SlabPool pool(64);
  EXPECT_EQ(pool.TakeSlab(8, nullptr), nullptr);  // nothing kept yet
  {
    SlabAllocator alloc(pool);
    alloc.Allocate(8);
  }
  // A 64-byte slab has 64 - 16 = 48 bytes behind its header, so 49 is refused and 48 is the most
  // it can give.
  EXPECT_EQ(pool.TakeSlab(49, nullptr), nullptr);
  Slab* slab = pool.TakeSlab(48, nullptr);
  ASSERT_NE(slab, nullptr);
  // A slab taken directly belongs to the caller until it is handed back. Returning null is allowed
  // and does nothing.
  pool.ReturnSlab(slab);
  pool.ReturnSlab(nullptr);
  pool.Clear();
  EXPECT_EQ(pool.GetFreeList(), nullptr);
}

TEST(SlabPoolTest, RewindReturnsSlabsToThePoolForReuse) {
  SlabPool pool(128);
  SlabAllocator alloc(pool);
  alloc.Allocate(8);
  const SlabAllocator::Checkpoint mark = alloc.CreateCheckpoint();
  // 110 rounds to 112. Behind the 24 bytes already used that would make 136, but in a fresh slab
  // 16 + 112 fills the 128 exactly.
  alloc.Allocate(110);  // does not fit behind the checkpoint: a second slab
  Slab* later = alloc.GetCurrentSlab();
  ASSERT_NE(later, mark.slab);
  alloc.RewindToCheckpoint(mark);
  EXPECT_EQ(pool.GetFreeList(), later);
  // Opens a second slab again and gets the one just returned to the pool.
  alloc.Allocate(110);
  EXPECT_EQ(alloc.GetCurrentSlab(), later);
}

// Writes its id to a log owned by the test when destroyed, so the log shows the order of
// destruction. The log must outlive the allocator.
struct Tracked {
  explicit Tracked(std::vector<int>* log, int id) : log(log), id(id) {}
  ~Tracked() { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

TEST(SpecificSlabAllocatorTest, DestroysObjectsLastFirstWhenSlabsAreReleased) {
  std::vector<int> log;
  {
    // Two objects per slab.
    SpecificSlabAllocator<Tracked> alloc(16 + 2 * SpecificSlabAllocator<Tracked>::kStride);
    // Five objects at two per slab occupy three slabs, holding 1 and 2, then 3 and 4, then 5.
    for (int i = 1; i <= 5; ++i) alloc.New(&log, i);
    EXPECT_TRUE(log.empty());
  }
  // Newest slab first, and last object first within each slab, which gives the exact reverse of
  // creation.
  EXPECT_EQ(log, (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST(SpecificSlabAllocatorTest, RewindDestroysObjectsOfReleasedSlabs) {
  std::vector<int> log;
  SpecificSlabAllocator<Tracked> alloc(16 + 2 * SpecificSlabAllocator<Tracked>::kStride);
  alloc.New(&log, 1);
  alloc.New(&log, 2);
  // The first slab is exactly full here, so objects 3 to 5 all land in later slabs, and the rewind
  // releases those slabs whole.
  const SlabAllocator::Checkpoint mark = alloc.CreateCheckpoint();
  alloc.New(&log, 3);
  alloc.New(&log, 4);
  alloc.New(&log, 5);
  alloc.RewindToCheckpoint(mark);
  EXPECT_EQ(log, (std::vector<int>{5, 4, 3}));
  alloc.Reset();
  // Objects 1 and 2 survived the rewind and die only now; 3 to 5 must not be destroyed a second
  // time.
  EXPECT_EQ(log, (std::vector<int>{5, 4, 3, 2, 1}));
}

struct SmallItem {
  explicit SmallItem(int* deaths) : deaths(deaths) {}
  ~SmallItem() { ++*deaths; }
  int* deaths;
  char pad[4];  // 12 bytes: not a multiple of the 8-byte step
};

struct Failing {
  explicit Failing(bool fail) {
    if (fail) throw std::runtime_error("no");
  }
};

TEST(SpecificSlabAllocatorTest, WalksObjectsWhoseSizeIsNotAMultipleOfEight) {
  int deaths = 0;
  {
    SpecificSlabAllocator<SmallItem> alloc(4096);
    for (int i = 0; i < 7; ++i) alloc.New(&deaths);
  }
  // One death per object: the walk at release must step through the slab by the same distance that
  // New used.
  EXPECT_EQ(deaths, 7);
}

TEST(SpecificSlabAllocatorTest, FailedConstructionGivesTheSpaceBack) {
  SpecificSlabAllocator<Failing> alloc(4096);
  // Makes sure a slab exists already, so the comparison below covers the fill level within it and
  // not only the choice of slab.
  alloc.New(false);
  const SlabAllocator::Checkpoint before = alloc.CreateCheckpoint();
  // The object was not constructed, so its space must be taken back; otherwise a later release
  // would run a destructor on it.
  EXPECT_THROW(alloc.New(true), std::runtime_error);
  EXPECT_TRUE(alloc.CreateCheckpoint() == before);
}

TEST(AllocatorTest, ReallocateCopiesTheSmallerSize) {
  SlabAllocator slabs(4096);
  char* p = static_cast<char*>(slabs.Allocate(16));
  std::memcpy(p, "0123456789abcdef", 16);
  // Shrinking copies min(16, 4) = 4 bytes into a new block, because blocks in a slab are not
  // resized where they stand.
  char* q = static_cast<char*>(slabs.Reallocate(p, 16, 4));
  char* r = static_cast<char*>(slabs.Allocate(8));
  EXPECT_EQ(std::string(q, 4), "0123");
  EXPECT_EQ(r, q + 8);  // only 4 bytes (rounded to 8) were taken for the copy

  AlignedAllocator<16> aligned;
  void* a = aligned.Allocate(40);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  std::memcpy(a, "abcdefgh", 8);
  // The old size passed is 8, not the 40 allocated, so only the first 8 bytes are sure to be
  // carried over.
  void* b = aligned.Reallocate(a, 8, 100, 0, 0);
  EXPECT_EQ(std::memcmp(b, "abcdefgh", 8), 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
  // Only the new block is freed, as Reallocate has taken over the old one.
  aligned.Free(b);

  Mallocator& heap = GetDefaultMallocator();
  EXPECT_EQ(&heap, &GetDefaultMallocator());
  void* m = heap.Allocate(8, 1, 2);
  std::memcpy(m, "12345678", 8);
  // The block may move when it grows, so the old pointer must be replaced by the result.
  m = heap.Reallocate(m, 8, 4000);
  EXPECT_EQ(std::memcmp(m, "12345678", 8), 0);
  heap.Free(m, 0, 0);
}

// Null from the new allocation keeps the old block: the caller still owns it.
class RefusingAllocator : public Mallocator {
public:
  using Mallocator::Allocate;
  void* Allocate(UInt32) override { return nullptr; }
  // Goes past Mallocator's own version to the general one, so that the refusing Allocate and the
  // recording Free above and below are the ones it works with.
  void* Reallocate(void* p, UInt32 old_size, UInt32 new_size) override {
    return BasicAllocator::Reallocate(p, old_size, new_size);
  }
  bool freed = false;
  using Mallocator::Free;
  void Free(void* p) override {
    freed = true;
    Mallocator::Free(p);
  }
};

TEST(AllocatorTest, FailedReallocateKeepsTheOldBlock) {
  RefusingAllocator refusing;
  // Taken straight from malloc, since this allocator refuses every one-argument request.
  void* p = std::malloc(8);
  EXPECT_EQ(refusing.Reallocate(p, 8, 16), nullptr);
  EXPECT_FALSE(refusing.freed);
  // The test still owns the block after the failure and has to free it itself.
  std::free(p);
}

}  // namespace
}  // namespace kyv
