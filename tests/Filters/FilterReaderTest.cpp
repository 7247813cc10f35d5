/*
 * Runs a reader over sources that hand out their bytes in windows, whose size is the second
 * constructor argument of CountingSource. The reader works inside the current window and leaves
 * the source's own count alone until it is destroyed, so a test that looks at Count() has to end
 * the reader's scope first. Small windows make reads and skips cross refills.
 */
#include "Filters/FilterReader.h"

#include <gtest/gtest.h>

#include "Common/FlexVector.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/MemoryFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

TEST(FilterReaderTest, ReadStopsAtTheEndAndThenGetAnswersMinusOne) {
  Bytes data = Pattern(100);
  CountingSource src(data, 30);
  FilterReader r(src);
  UChar buf[200];
  EXPECT_EQ(r.Read(buf, 0), 0u);
  // A read of zero bytes must not fetch a first window.
  EXPECT_EQ(src.Refills(), 0);
  // The read joins windows of 30, 30, 30 and 10 bytes, then comes back short instead of failing.
  EXPECT_EQ(r.Read(buf, 200), 100u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buf));
  EXPECT_EQ(r.Get(), -1);
  EXPECT_EQ(r.Peek(), -1);
}

TEST(FilterReaderTest, PeekThenGetReturnTheSameByte) {
  Bytes data = {1, 2, 3};
  CountingSource src(data, 2);
  FilterReader r(src);
  for (int b : {1, 2, 3}) {
    EXPECT_EQ(r.Peek(), b);
    EXPECT_EQ(r.Get(), b);
  }
  EXPECT_EQ(r.Peek(), -1);
  EXPECT_EQ(r.Get(), -1);
}

TEST(FilterReaderTest, DestroyingAReaderCommitsExactlyWhatItTook) {
  Bytes data = Pattern(100);
  CountingSource src(data, 100);
  {
    FilterReader r(src);
    UChar buf[10];
    EXPECT_EQ(r.Read(buf, 10), 10u);
  }
  // The window held all 100 bytes, but only the 10 taken are consumed; the other 90 stay for the
  // next user of the source.
  EXPECT_EQ(src.Count(), 10u);
  EXPECT_EQ(src.Size(), 90u);
  EXPECT_EQ(*src.Begin(), data[10]);
}

TEST(FilterReaderTest, AttachFilterDropsTheWindowUncommitted) {
  CountingSource src(Pattern(100), 100);
  CountingSource other(Pattern(10), 10);
  // Declared after both sources, so it is destroyed while they still exist.
  FilterReader r(src);
  r.Get();
  r.Get();
  r.AttachFilter(&other);
  // Two bytes were taken, yet the count is still 0: switching filters skips the commit that
  // destruction makes.
  EXPECT_EQ(src.Count(), 0u);
}

TEST(FilterReaderTest, SkipWhileStopsAtTheFirstRejectedByteAcrossWindows) {
  // A nonzero entry marks a byte value to skip.
  UChar table[256] = {};
  table[0] = 1;
  table[' '] = 1;
  Bytes data(1000, 0);
  data[3] = ' ';
  // With windows of 64, index 997 lies in the sixteenth (960 to 999), so the skip has to carry on
  // through fifteen refills.
  data[997] = 'x';
  data[998] = 'y';
  CountingSource src(data, 64);
  FilterReader r(src);
  // The rejected byte is returned but not taken, so the next Get gives it again.
  EXPECT_EQ(r.SkipWhile(table), 'x');
  EXPECT_EQ(r.Get(), 'x');
  EXPECT_EQ(r.Get(), 'y');
  EXPECT_EQ(r.SkipWhile(table), -1);
}

TEST(FilterReaderTest, TryPeekAndTryReadWorkOnlyInsideTheWindow) {
  Bytes data = Pattern(10);
  CountingSource src(data, 6);
  FilterReader r(src);
  const UChar* p = r.TryPeekBytes(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], data[0]);
  // Seven bytes exist in the source but the window holds six: the answer is null, not a refill.
  EXPECT_EQ(r.TryPeekBytes(7), nullptr);
  EXPECT_EQ(r.TryPeekBytes(0), nullptr);
  UChar buf[8];
  EXPECT_TRUE(r.TryRead(buf, 4));
  EXPECT_EQ(buf[3], data[3]);
  EXPECT_FALSE(r.TryRead(buf, 3));  // only 2 bytes left in this window
  // The refused read took nothing, so the next byte is the fifth.
  EXPECT_EQ(r.Get(), data[4]);
}

TEST(FilterReaderTest, ReadAllReadsInStepsAndReplacesTheContent) {
  struct Case {
    size_t size;
    UInt32 chunk;
  };
  // Empty input, a size equal to the step, steps of one byte, and a last step that is partly
  // filled (300 = 128 + 128 + 44).
  for (Case c : {Case{0, 2048}, Case{2048, 2048}, Case{5000, 1}, Case{300, 128}}) {
    Bytes data = Pattern(c.size);
    CountingSource src(data, 1000);
    FilterReader r(src);
    // The old 17 bytes must be gone afterwards, even when the source is empty.
    std::vector<UInt8> out(17, 0xAA);
    EXPECT_EQ(r.ReadAll(out, c.chunk), c.size);
    EXPECT_EQ(Bytes(out.begin(), out.end()), data) << c.size;
  }
  Bytes data = Pattern(3000);
  CountingSource src(data, 512);
  FilterReader r(src);
  FlexVector<UInt8, 0> flex;
  EXPECT_EQ(r.ReadAll(flex), 3000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flex.Data()));
}

TEST(FilterReaderTest, TotalFilterSizeKeepsThePositionAndNeedsSeeking) {
  Bytes data = Pattern(100);
  ExtBufInputFilter f(data.data(), 100);
  f.Seek(30, e_begin);
  FilterReader r(f);
  // The whole size counts from the start, 100 and not the 70 left, and the position 30 is put
  // back.
  EXPECT_EQ(r.TotalFilterSize(), 100u);
  EXPECT_EQ(f.Tell(), 30);
  CountingSource src(data, 10);
  FilterReader r2(src);
  EXPECT_EQ(MessageOf([&] { r2.TotalFilterSize(); }), "Need a seekable filter");
}

}  // namespace
}  // namespace kyv::Filters
