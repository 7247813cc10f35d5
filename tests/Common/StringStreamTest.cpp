/*
 * Checks the growing text sinks. One typed suite runs the same tests on four sink types, so what
 * it asserts has to hold for each of them, while the plain tests cover exceptions that differ by
 * type, growth onto the heap and the formatting functions. The typed tests write text, ask for a
 * writable area behind it and read the result back with GetString.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "Common/StringStream.h"

using kyv::FlexStringStream;
using kyv::StdStringStream;
using kyv::StringRef;
using kyv::UInt32;

namespace {

template <typename Sink>
class SinkTest : public ::testing::Test {};

using SinkTypes = ::testing::Types<StdStringStream, FlexStringStream<0>, FlexStringStream<16>,
                                   FlexStringStream<256>>;
TYPED_TEST_SUITE(SinkTest, SinkTypes);

}  // namespace

TYPED_TEST(SinkTest, WriteAreaGivenBackShortensTheContent) {
  TypeParam sink;
  sink.Write("abc");
  kyv::MutableBytes area = sink.GetWriteBuffer(10);
  ASSERT_EQ(area.Size(), 10u);
  for (UInt32 i = 0; i < 10; ++i) EXPECT_EQ(area.Data()[i], 0) << "fresh bytes are zero";
  std::memcpy(area.Data(), "0123456789", 10);
  // The whole area counted as content once it was handed out: 3 + 10 bytes, less the 4 given back,
  // leaves 9. Those 4 held "6789", which the last check must not see again.
  sink.Unwrite(4);
  EXPECT_EQ(sink.GetString().ToStdString(), "abc012345");
  // The content is always a C string.
  EXPECT_EQ(sink.GetString().Data()[sink.GetString().Size()], '\0');
  // Asked again, the given-back bytes come back as zero.
  kyv::MutableChars chars = sink.GetWriteChars(4);
  EXPECT_EQ(std::string(chars.Data(), 4), std::string(4, '\0'));
}

TYPED_TEST(SinkTest, UnwriteBeyondTheLengthEmptiesAndClearEmpties) {
  TypeParam sink;
  sink.Write("hello");
  sink.Unwrite(100);
  EXPECT_EQ(sink.GetString().Size(), 0u);
  sink.Write("again");
  sink.Clear();
  EXPECT_TRUE(sink.GetString().IsEmpty());
  ASSERT_NE(sink.GetString().Data(), nullptr);
  EXPECT_STREQ(sink.GetString().Data(), "");
}

// A request that the content cannot hold is refused before anything changes:
// the sink never hands out fewer bytes than asked for.
TYPED_TEST(SinkTest, OversizedWriteRequestIsRefusedAndTheContentStays) {
  TypeParam sink;
  sink.Write("content");
  // The content is 7 bytes long, so in 32 bits its sum with these requests wraps to 6 and to 1. A
  // limit check on the wrapped sum would let both through.
  for (UInt32 n : {0xFFFFFFFFu, 0xFFFFFFFAu}) {
    EXPECT_ANY_THROW(sink.GetWriteChars(n)) << n;
    EXPECT_ANY_THROW(sink.GetWriteBuffer(n)) << n;
    EXPECT_EQ(sink.GetString().ToStdString(), "content");
  }
}

TEST(StringStreamTest, OversizedRequestsThrowTheStorageExceptions) {
  FlexStringStream<16> small;
  small.Write("x");
  EXPECT_THROW(small.GetWriteChars(0xFFFFFFFFu), kyv::Common::BadAllocException);
  FlexStringStream<0> heap;
  heap.Write("x");
  EXPECT_THROW(heap.GetWriteChars(0xFFFFFFFFu), kyv::StorageCapacityException);
  StdStringStream std_sink;
  std_sink.Write("x");
  EXPECT_THROW(std_sink.GetWriteChars(0xFFFFFFFFu), std::length_error);
}

TEST(StringStreamTest, FlexStreamMovesToTheHeapAtItsSixteenthByte) {
  FlexStringStream<16> sink;
  sink.Write("123456789012345");
  EXPECT_FALSE(sink.String().IsOnHeap());
  // Fifteen characters and the terminator fill 16 bytes exactly; one more character needs 17, and
  // the heap block comes out at 32.
  sink.Write("6");
  EXPECT_TRUE(sink.String().IsOnHeap());
  EXPECT_EQ(sink.String().GetStorage().CapacityBytes(), 32u);
  EXPECT_EQ(sink.GetString().ToStdString(), "1234567890123456");
}

TEST(StringStreamTest, ClearKeepsTheHeapBlockAndZeroesIt) {
  FlexStringStream<16> sink(StringRef("initial text longer than sixteen"));
  const char* block = sink.GetString().Data();
  const UInt32 bytes = sink.String().GetStorage().CapacityBytes();
  sink.Clear();
  EXPECT_TRUE(sink.String().IsOnHeap());
  // The old pointer is read below, which is valid only because Clear keeps this block.
  EXPECT_EQ(sink.GetString().Data(), block);
  EXPECT_EQ(sink.GetString().Size(), 0u);
  for (UInt32 i = 0; i < bytes; ++i) ASSERT_EQ(block[i], '\0') << i;
}

TEST(StringStreamTest, FormattedOutputLongerThanOneChunkArrivesWhole) {
  // The long results run to 3005 and 3002 characters and are compared whole, so a cut at a chunk
  // boundary would show.
  const std::string big(3000, 'q');
  EXPECT_EQ(kyv::FormatString("<%s|%d>", big.c_str(), 42), "<" + big + "|42>");
  const auto small = kyv::FormatStackString("%s-%05.1f", "pi", 3.14159);
  EXPECT_EQ(small.ToStdString(), "pi-003.1");
  EXPECT_FALSE(small.IsOnHeap());
  const auto large = kyv::FormatStackString("[%s]", big.c_str());
  EXPECT_EQ(large.ToStdString(), "[" + big + "]");
  EXPECT_EQ(large.CStr()[large.Size()], '\0');
}
