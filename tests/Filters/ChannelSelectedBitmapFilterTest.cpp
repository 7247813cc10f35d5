/*
 * Checks that the filter picks, reorders and zeroes the channels of interleaved pixels, giving
 * packed rows without the stride padding. Select runs a channel list through a new filter and
 * drains it; a negative or too large index stands for a zero sample.
 */
#include "Filters/ChannelSelectedBitmapFilter.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Select(const BitmapDescription& bm, std::vector<Int32> channels) {
  ChannelSelectedBitmapFilter f(bm, channels.data(), static_cast<UInt32>(channels.size()));
  return Drain(f);
}

// Two rows of two BGRA pixels, with 3 bytes of stride padding per row.
const Bytes kBGRA = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE,
                     9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE};

TEST(ChannelSelectedBitmapFilterTest, ReordersAndZeroesChannels) {
  // Two rows of two pixels, four 8-bit channels; the stride of 11 is 2 * 4 sample bytes plus 3 of
  // padding.
  BitmapDescription bm(kBGRA.data(), 2, 2, 4, 8, 11);
  EXPECT_EQ(Select(bm, {2, 1, 0}), (Bytes{3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13}));
  EXPECT_EQ(Select(bm, {0, -1}), (Bytes{1, 0, 5, 0, 9, 0, 13, 0}));
  EXPECT_EQ(Select(bm, {3}), (Bytes{4, 8, 12, 16}));
  // An index the pixel does not have reads as zero, not past the pixel.
  EXPECT_EQ(Select(bm, {1, 4, 100}), (Bytes{2, 0, 0, 6, 0, 0, 10, 0, 0, 14, 0, 0}));
}

TEST(ChannelSelectedBitmapFilterTest, SixteenBitSamplesMoveWhole) {
  const Bytes px = {1, 2, 3, 4, 5, 6, 7, 8};  // one row, two pixels of two 16-bit samples
  BitmapDescription bm(px.data(), 1, 2, 2, 16, 8);
  EXPECT_EQ(Select(bm, {1, 0}), (Bytes{3, 4, 1, 2, 7, 8, 5, 6}));
  // A zeroed channel keeps the sample width: two pixels of 16 bits give 4 bytes.
  EXPECT_EQ(Select(bm, {-1}), (Bytes{0, 0, 0, 0}));
}

TEST(ChannelSelectedBitmapFilterTest, IteratorAndChannelRecordStartAtRowZero) {
  BitmapDescription bm(kBGRA.data(), 2, 2, 4, 8, 11);
  std::vector<Int32> ch = {2};
  ChannelSelectedBitmapFilter f(bm, ch.data(), 1);
  // Moves the original on by a byte, so that an iterator copying its position would lose the
  // leading 3.
  f.Consume(1);
  std::unique_ptr<Filter> it = f.CreateInputIterator();
  EXPECT_EQ(Drain(*it), (Bytes{3, 7, 11, 15}));
  ChannelRecord record{bm, 1};
  std::unique_ptr<Filter> single = record.CreateChannelFilter();
  EXPECT_EQ(Drain(*single), (Bytes{2, 6, 10, 14}));
}

TEST(ChannelSelectedBitmapFilterTest, OtherSampleSizesThrow) {
  for (UInt32 bpc : {1u, 4u, 32u}) {
    BitmapDescription bm(kBGRA.data(), 1, 2, 1, bpc, 8);
    try {
      // Construction and draining both happen inside Select, so the test does not fix which of
      // them throws.
      Select(bm, {0});
      ADD_FAILURE() << bpc;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Unsupported bits per pixel in ChannelSelectedBitmapFilter");
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
