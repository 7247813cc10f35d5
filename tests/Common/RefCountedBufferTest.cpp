/*
 * Checks reference-counted memory blocks whose header and payload share one allocation. The tests
 * look at the layout, at the type names and at the count as holders come and go.
 */
#include "Common/RefCountedBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kyv {
namespace {

TEST(RefCountedBufferTest, PayloadFollowsTheHeaderAligned) {
  // Covers an empty payload, both sides of the 16-byte alignment step and a size just past 4096.
  for (UInt32 size : {0u, 1u, 15u, 16u, 4097u}) {
    RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(size);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    EXPECT_EQ(buffer->GetSize(), size);
    auto block = reinterpret_cast<std::uintptr_t>(buffer.Get());
    EXPECT_EQ(block % 16, 0u);
    // The header takes 16 bytes, so the payload is aligned whenever the block is.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->GetData()), block + 16);
    std::memset(buffer->GetData(), 0xAB, size);  // the whole payload is writable
  }
}

TEST(RefCountedBufferTest, TypeNamesTellTheTwoKindsApart) {
  RefPtr<RefCountedBuffer> small = RefCountedBuffer::Create(8);
  RefPtr<RefCountedLargeBuffer> large = RefCountedLargeBuffer::Create(8);
  EXPECT_STREQ(small->GetTypeName(), "RefCountedBuffer");
  EXPECT_STREQ(large->GetTypeName(), "RefCountedLargeBuffer");
}

TEST(RefCountedBufferTest, SharedBufferLivesUntilTheLastHolderGoes) {
  RefPtr<RefCountedByteBlock> keeper;
  {
    RefPtr<RefCountedBuffer> buffer = RefCountedBuffer::Create(4);
    std::memcpy(buffer->GetData(), "abcd", 4);
    // Converts to a holder of the base type. It shares the same block, so the count rises to 2 and
    // the bytes outlive the inner scope.
    keeper = buffer;
    EXPECT_EQ(buffer->GetRefCount(), 2);
  }
  EXPECT_EQ(keeper->GetRefCount(), 1);
  EXPECT_EQ(std::memcmp(keeper->GetData(), "abcd", 4), 0);
  keeper.Clear();  // frees the aligned block; checked by sanitiser builds
}

}  // namespace
}  // namespace kyv
