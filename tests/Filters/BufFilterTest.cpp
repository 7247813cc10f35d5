/*
 * Checks the window rules that buffered filters share, using a source that counts its refills and
 * a sink, and then the joining of several sources by ChainedFilter. Size may load new data,
 * Consume only moves forward within the window, and Count follows the bytes consumed.
 */
#include "Filters/BufFilter.h"

#include <gtest/gtest.h>

#include "Filters/ChainedFilter.h"
#include "Filters/FilterReader.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

TEST(BufFilterTest, RefillsOnlyWhenTheWindowIsEmpty) {
  CountingSource src(Pattern(100), 40);
  EXPECT_EQ(src.Size(), 40u);
  UChar* first = src.Begin();
  // A window that still holds bytes comes back unchanged however often it is asked.
  EXPECT_EQ(src.Size(), 40u);
  EXPECT_EQ(src.Begin(), first);
  EXPECT_EQ(src.Refills(), 1);
  src.Consume(39);
  // One byte is still unread, so Size must report it and not load the next 40 over it.
  EXPECT_EQ(src.Size(), 1u);
  EXPECT_EQ(src.Refills(), 1);
  // Consume never refills.
  src.Consume(1);
  EXPECT_EQ(src.Refills(), 1);
  EXPECT_EQ(src.Count(), 40u);
  EXPECT_EQ(src.Size(), 40u);
  EXPECT_EQ(src.Refills(), 2);
}

TEST(BufFilterTest, InputStartsEmptyAndOutputStartsWithTheWholeBuffer) {
  CountingSource in(Pattern(10), 16);
  CollectingSink out(16);
  EXPECT_EQ(in.Refills(), 0);
  EXPECT_EQ(out.Size(), 16u);
  out.Consume(16);
  EXPECT_EQ(out.Count(), 16u);
  // SetCount returns the count it replaces, here 16.
  EXPECT_EQ(out.SetCount(3), 16u);
  EXPECT_EQ(out.Count(), 3u);
}

TEST(BufFilterTest, ResetWindowZeroesTheCountAndEmptiesAnInputWindow) {
  CountingSource in(Pattern(100), 40);
  // The window is empty until Size loads it, so this call has to come before Consume.
  in.Size();
  in.Consume(5);
  in.ResetWindow();
  EXPECT_EQ(in.Count(), 0u);
  in.Size();
  // The 35 unread bytes were dropped by the reset, so this Size had to load again.
  EXPECT_EQ(in.Refills(), 2);
}

TEST(ChainedFilterTest, PresentsItsFiltersOneAfterAnotherSkippingEmptyOnes) {
  CountingSource a(Pattern(3000, 1), 700);
  CountingSource b(Bytes(), 64);
  CountingSource c(Pattern(5, 2), 64);
  Filter* parts[] = {&a, &b, &c};
  ChainedFilter chain(parts, 3);
  // The first source hands out at most 700 bytes at a time, so the chain gathers several of its
  // windows into one of 2048. The next holds the remaining 952 bytes and the 5 of the last source,
  // 957 in all.
  EXPECT_EQ(chain.Size(), 2048u);
  chain.Consume(2048);
  EXPECT_EQ(chain.Size(), 957u);
  chain.Consume(957);
  EXPECT_EQ(chain.Size(), 0u);
  EXPECT_EQ(chain.Count(), 3005u);
}

TEST(ChainedFilterTest, DeliversTheBytesInOrder) {
  Bytes x = Pattern(3000, 1), y = Pattern(5, 2);
  CountingSource a(x, 700), b(Bytes(), 64), c(y, 64);
  Filter* parts[] = {&a, &b, &c};
  ChainedFilter chain(parts, 3);
  Bytes expect = x;
  expect.insert(expect.end(), y.begin(), y.end());
  EXPECT_EQ(ReadRest(chain), expect);
  EXPECT_STREQ(chain.GetName(), "ChainedFilter");
  EXPECT_FALSE(chain.CanSeek());
}

}  // namespace
}  // namespace kyv::Filters
