/*
 * Checks the text and binary forms a FilterWriter produces and the point at which its bytes reach
 * the sink. Bytes pass through two stages: the writer commits them to the sink on Flush or
 * destruction, and the sink shows them in Data() once it is flushed itself. Tests that compare
 * output therefore flush first.
 */
#include "Filters/FilterWriter.h"

#include <gtest/gtest.h>

#include "Common/StringRef.h"
#include "Filters/FilterReader.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

// Returns what body writes. The sink's window is only 7 bytes, so longer output has to cross
// windows; the 20 characters of INT64_MIN need three.
std::string Written(const std::function<void(FilterWriter&)>& body) {
  CollectingSink sink(7);
  {
    FilterWriter w(sink);
    body(w);
    // Destroying the writer would commit but not flush, and Data() would stay empty.
    w.Flush();
  }
  return ToString(sink.Data());
}

TEST(FilterWriterTest, FormatsNumbersHexBase64AndLittleEndian) {
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteInt(Int16(-5)); }), "-5");
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteInt(UInt16(65535)); }), "65535");
  // The magnitude of INT64_MIN doesn't fit in Int64, so the digits can't come from simply negating
  // the value.
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteInt(Int64(INT64_MIN)); }),
            "-9223372036854775808");
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteInt(UInt64(0)); }), "0");
  const UChar hex[] = {0, 171};
  // Two digits for each byte, leading zeros kept: 0 gives 00, and 171 = 10 * 16 + 11 gives AB.
  EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteHexBuffer(hex, 2); }), "00AB");
  const UChar b64[] = {'M', 'a', 'n'};
  EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteBase64(b64, 0); }), "");
  // One byte fills two characters and is padded with two signs; two bytes need one sign, three
  // need none.
  EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteBase64(b64, 1); }), "TQ==");
  EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteBase64(b64, 2); }), "TWE=");
  EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteBase64(b64, 3); }), "TWFu");
  // 258 = 1 * 256 + 2, low byte first. The length is passed because the expected text contains
  // zero bytes, where a plain literal would end.
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteUInt32LE(258); }), std::string("\x02\x01\0\0", 4));
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteUInt16LE(258); }), "\x02\x01");
  EXPECT_EQ(Written([](FilterWriter& w) { w.WriteUInt64LE(1); }), std::string("\x01\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(Written([](FilterWriter& w) {
              w.WriteString(nullptr);
              w.WriteString("ab");
              // A null string adds nothing, but the character given after it is still written.
              w.WriteString(nullptr, 'x');
              w.WriteBuffer(StringRef("cd"));
            }),
            "abxcd");
}

TEST(FilterWriterTest, WritesRealsInTheLibraryForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Six significant digits are kept: 3.14159265 becomes 3.14159, and 123456.7 rounds to 123457 and
  // gets a trailing .0. Whole inputs such as 2 have no point, while a tiny 1e-40 becomes 0.0.
  for (Case c : {Case{0, "0"}, Case{2, "2"}, Case{-17, "-17"}, Case{1.5, "1.5"},
                 Case{0.05, "0.05"}, Case{12.25, "12.25"}, Case{-0.5, "-0.5"},
                 Case{123456.7, "123457.0"}, Case{1e-40, "0.0"}, Case{3.14159265, "3.14159"}}) {
    EXPECT_EQ(Written([&](FilterWriter& w) { w.WriteReal(c.value); }), c.text) << c.value;
  }
}

TEST(FilterWriterTest, WriteFilterCopiesUpToTheLimit) {
  Bytes data = Pattern(100);
  // A limit of 0 means no limit, so all 100 bytes are copied.
  for (UInt64 limit : {UInt64(10), UInt64(0)}) {
    CountingSource src(data, 33);
    CollectingSink sink(16);
    {
      FilterReader r(src);
      FilterWriter w(sink);
      EXPECT_EQ(w.WriteFilter(r, limit), limit ? limit : 100);
      w.Flush();
    }
    const size_t n = limit ? limit : 100;
    EXPECT_EQ(sink.Data(), Bytes(data.begin(), data.begin() + n));
    // Holds only after the block above, since the reader reports what it took when it is
    // destroyed.
    EXPECT_EQ(src.Count(), n);
  }
}

TEST(FilterWriterTest, ASinkWithoutRoomIsReportedAsCorrupt) {
  // The sink offers one window of 4 bytes and no more after it.
  CollectingSink sink(4, 0);
  FilterWriter w(sink);
  const UChar bytes[8] = {};
  EXPECT_EQ(MessageOf([&] { w.WriteBuffer(bytes, 8); }), "Output stream is corrupt");
  // The bytes before the failure stay committed.
  w.Flush();
  EXPECT_EQ(sink.Data().size(), 4u);
  CollectingSink sink2(2, 0);
  FilterWriter w2(sink2);
  // Two bytes need four hex digits, but this sink has room for two.
  EXPECT_EQ(MessageOf([&] { w2.WriteHexBuffer(bytes, 2); }), "Output stream is corrupt");
}

TEST(FilterWriterTest, DestroyingAWriterCommitsButDoesNotFlush) {
  CollectingSink sink(64);
  {
    FilterWriter w(sink);
    w.WriteString("hello");
  }
  // Committed bytes are counted at once, yet they stay out of Data() until the sink is flushed.
  EXPECT_EQ(sink.Count(), 5u);
  EXPECT_EQ(sink.Flushes(), 0);
  EXPECT_TRUE(sink.Data().empty());
  sink.Flush();
  EXPECT_EQ(ToString(sink.Data()), "hello");
}

TEST(FilterWriterTest, FlushAllFlushesTheChainFromTheHead) {
  std::vector<std::string> order;
  class Sink : public CollectingSink {
  public:
    Sink(std::vector<std::string>* order, std::string name, std::unique_ptr<Filter> next)
        : CollectingSink(8), m_order(order), m_name(std::move(name)) {
      // Hands ownership of the next sink to the base class, which links the chain.
      m_attached = next.release();
    }
    void Flush() override {
      // The name is noted before the real flush, so the log shows the order in which the calls
      // arrive.
      m_order->push_back(m_name);
      CollectingSink::Flush();
    }

  private:
    std::vector<std::string>* m_order;
    std::string m_name;
  };
  // Built from the tail, because each sink takes over the next one.
  auto c = std::make_unique<Sink>(&order, "C", nullptr);
  auto b = std::make_unique<Sink>(&order, "B", std::move(c));
  Sink a(&order, "A", std::move(b));
  FilterWriter w(a);
  w.WriteString("x");
  w.FlushAll();
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
  // The writer's pending byte was committed before the head was flushed, otherwise it would be
  // missing here.
  EXPECT_EQ(ToString(a.Data()), "x");
  order.clear();
  // The free function walks the chain in the same order without a writer.
  FlushAll(a);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace
}  // namespace kyv::Filters
