#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Common/AlignedBuffer.h"
#include "Common/Exception.h"

using kyv::AlignedBuffer;
using kyv::UInt32;

namespace {

template <UInt32 kAlign>
void ExpectAlignedBlock(const AlignedBuffer<kAlign>& buffer, UInt32 size) {
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % kAlign, 0u) << size;
  EXPECT_LT(buffer.Offset(), kAlign) << size;
  EXPECT_EQ(buffer.Capacity(), size);
  // The whole usable range is writable.
  std::memset(buffer.Data(), 0xAB, size);
}

}  // namespace

TEST(AlignedBufferTest, EveryBlockIsAlignedAndHasExactlyTheRequestedCapacity) {
  for (UInt32 size : {1u, 2u, 15u, 16u, 17u, 31u, 100u, 4096u, 100000u}) {
    AlignedBuffer<16> b16(size);
    ExpectAlignedBlock(b16, size);
    AlignedBuffer<64> b64;
    b64.Resize(size);
    ExpectAlignedBlock(b64, size);
  }
}

TEST(AlignedBufferTest, AllocateZeroReleasesTheBlock) {
  AlignedBuffer<16> buffer(100);
  buffer.Allocate(0);
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Capacity(), 0u);
  EXPECT_EQ(buffer.Offset(), 0u);
  buffer.Free();  // a second release is harmless
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(AlignedBufferTest, ResizeToTheCurrentSizeKeepsTheBlock) {
  AlignedBuffer<64> buffer;
  buffer.Resize(200);
  kyv::UInt8* data = buffer.Data();
  data[0] = 42;
  buffer.Resize(200);
  EXPECT_EQ(buffer.Data(), data);
  EXPECT_EQ(buffer.Data()[0], 42);
  buffer.Resize(300);
  EXPECT_EQ(buffer.Capacity(), 300u);
  buffer.Resize(0);
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(AlignedBufferTest, MoveTransfersTheBlock) {
  AlignedBuffer<16> a(64);
  kyv::UInt8* data = a.Data();
  AlignedBuffer<16> b(std::move(a));
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.Data(), data);
  AlignedBuffer<16> c(32);
  c = std::move(b);
  EXPECT_EQ(c.Data(), data);
  EXPECT_EQ(c.Capacity(), 64u);
  EXPECT_TRUE(b.IsEmpty());
}

// The C heap refusal is provoked in a child process with a small address
// space limit; the child reports through its exit code. The total asked for is
// computed in 64 bits: 0x80000000 rounded up plus 16 bytes of slack.
TEST(AlignedBufferDeathTest, HeapRefusalThrowsBadAllocWithTheRequestedTotal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  auto run = [] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1ull << 30;
    setrlimit(RLIMIT_AS, &limit);
    AlignedBuffer<16> buffer(16);
    try {
      buffer.Allocate(0x80000000u);
    } catch (const kyv::Common::BadAllocException& e) {
      const bool ok = std::strcmp(e.GetMessage(), "Bad Allocation") == 0 &&
                      std::strcmp(e.GetCondition(), "allocated_array == 0") == 0 &&
                      e.GetLineNumber() == 223 &&
                      e.GetErrorCode() == static_cast<kyv::Int32>(0x80000010u) &&
                      buffer.IsEmpty();
      std::exit(ok ? 0 : 2);
    }
    std::exit(1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
