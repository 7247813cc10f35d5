/*
 * Runs LZMADecode over whole, cut, damaged and oversized streams and compares the bytes, the
 * exception text and the memory requests. Decode and ExpectMessage drain a fresh decoder, so a
 * test sees either the full output or the thrown message. Tests that query the decoder after its
 * end, or hand in an allocator, build it themselves.
 */
#include "Filters/LZMADecode.h"

#include <gtest/gtest.h>

#include <set>

#include "Common/Exception.h"
#include "Common/Mallocator.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& data, UInt32 window = 1 << 20, UInt32 buffer = 16384,
             BasicAllocator* allocator = nullptr) {
  LZMADecode d(Source(data, window), buffer, allocator);
  return Drain(d);
}

// "Hello, LZMA!" through xz --format=lzma, without the 8-byte size field that
// follows the properties there.
const Bytes kHello = {0x5d, 0x00, 0x00, 0x80, 0x00, 0x00, 0x24, 0x19, 0x49, 0x98,
                      0x6f, 0x16, 0x02, 0x87, 0xb4, 0xcf, 0xe5, 0xe1, 0xee, 0xdc,
                      0xfb, 0xa3, 0xff, 0xff, 0x5c, 0xe8, 0x00, 0x00};

// Turns a throw into its message. A decode that succeeds gives an empty string, so a comparison
// with a real message fails when nothing was thrown.
std::string ExpectMessage(const Bytes& data) {
  try {
    Decode(data);
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

TEST(LZMADecodeTest, KnownAnswers) {
  EXPECT_EQ(ToString(Decode(kHello)), "Hello, LZMA!");
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.lzma"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(ToString(Decode(lines)), LinesText(2000));
}

TEST(LZMADecodeTest, SmallWindowsAndBuffersDecodeTheSame) {
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.lzma"));
  const std::string text = LinesText(2000);
  // Windows of one byte: the decoder often takes a window without producing
  // anything, which must not end the data.
  for (UInt32 window : {1u, 3u, 5u, 4096u})
    for (UInt32 buffer : {1u, 100u, 16384u})
      EXPECT_EQ(ToString(Decode(lines, window, buffer)), text);
}

TEST(LZMADecodeTest, PropertiesNeedFiveBytes) {
  EXPECT_EQ(ExpectMessage({}), "Not enough data to get lzma properties");
  EXPECT_EQ(ExpectMessage({0x5d, 0, 0, 0x80}), "Not enough data to get lzma properties");
  // Exactly five bytes are complete properties with no data behind them: the result is empty
  // output, not an error.
  EXPECT_EQ(Decode({0x5d, 0, 0, 0x80, 0}), Bytes{});
  // Properties split over windows are gathered.
  EXPECT_EQ(ToString(Decode(kHello, 2)), "Hello, LZMA!");
}

TEST(LZMADecodeTest, EndMarkEndsTheDataEvenWhenBytesFollow) {
  Bytes data = kHello;
  data.insert(data.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(ToString(Decode(data)), "Hello, LZMA!");
}

TEST(LZMADecodeTest, DamageThrowsItsMessageAndNeverMore) {
  // An invalid properties byte (lc/lp/pb beyond their range).
  EXPECT_EQ(ExpectMessage({0xFF, 0, 0, 0x80, 0, 0, 0, 0}), "error in lzma decoding process");
  const Bytes lines = ReadFileBytes(TestDataPath("lines.txt.lzma"));
  // Starting at 5 leaves the properties intact, so the damage falls in the compressed data. A flip
  // may still decode to other bytes without an error, so a throw is allowed here but not required.
  for (size_t pos = 5; pos < lines.size(); pos += 29) {
    Bytes bad = lines;
    bad[pos] ^= 0x3C;
    LZMADecode d(Source(bad, 64), 1024, nullptr);
    try {
      Drain(d);
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "error in lzma decoding process");
      // After its throw the decoder reports no data instead of throwing again or handing out
      // leftover bytes.
      EXPECT_EQ(d.Size(), 0u);
    }
  }
}

TEST(LZMADecodeTest, HugeAnnouncedDictionaryIsCapped) {
  // The dictionary size of the hello stream raised to 4 GiB - 1.
  Bytes data = kHello;
  // Bytes 1 to 4 hold the dictionary size, low byte first; byte 0 with lc/lp/pb stays as it was.
  data[1] = data[2] = data[3] = data[4] = 0xFF;
  EXPECT_EQ(ToString(Decode(data)), "Hello, LZMA!");
}

class RecordingAllocator : public Mallocator {
 public:
  using Mallocator::Allocate;
  using Mallocator::Free;
  void* Allocate(UInt32 size) override {
    void* p = Mallocator::Allocate(size);
    live.insert(p);
    ++allocations;
    largest = std::max(largest, size);
    return p;
  }
  void Free(void* p) override {
    live.erase(p);
    Mallocator::Free(p);
  }
  // Blocks handed out and not yet freed; empty again once the decoder has returned all it took.
  std::set<void*> live;
  int allocations = 0;
  UInt32 largest = 0;
};

TEST(LZMADecodeTest, GivenAllocatorServesEveryAllocation) {
  RecordingAllocator alloc;
  {
    LZMADecode d(Source(kHello), 16384, &alloc);
    EXPECT_EQ(ToString(Drain(d)), "Hello, LZMA!");
    EXPECT_GE(alloc.allocations, 2);  // probabilities and dictionary
    EXPECT_FALSE(alloc.live.empty());
  }
  EXPECT_TRUE(alloc.live.empty());
  Bytes big = kHello;
  big[1] = big[2] = big[3] = big[4] = 0xFF;
  {
    LZMADecode d(Source(big), 16384, &alloc);
    Drain(d);
  }
  // largest spans both streams. The second announces 4 GiB - 1, so an uncapped dictionary request
  // would show here.
  EXPECT_LE(alloc.largest, LZMADecode::kMaxDictionarySize);
}

class ThrowingAllocator : public Mallocator {
 public:
  using Mallocator::Allocate;
  void* Allocate(UInt32) override {
    throw Common::BadAllocException("false", __LINE__, __FILE__, "Allocate", "Bad Allocation", 0);
  }
};

TEST(LZMADecodeTest, AllocatorFailureIsThrownAfterTheDecoderReturns) {
  ThrowingAllocator alloc;
  LZMADecode d(Source(kHello), 16384, &alloc);
  // Construction must not reach the allocator, as a throw there would escape the test; the first
  // Size call allocates and passes the exception on.
  EXPECT_THROW(d.Size(), Common::BadAllocException);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
