/*
 * Reads short byte arrays through a BitStreamReader and checks the samples it cuts from them. The
 * reader pulls its bytes from a filter, starts with the width given to its constructor and throws
 * once the data cannot fill a whole sample.
 */
#include "Filters/BitStreamReader.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {
namespace {

TEST(BitStreamReaderTest, ReadsSamplesMostSignificantBitFirst) {
  const UChar data[] = {0xAB, 0xCD};
  {
    ExtBufInputFilter f(data, 2);
    BitStreamReader r(&f, 4);
    EXPECT_EQ(r.GetSample(), 0xAu);
    EXPECT_EQ(r.GetSample(), 0xBu);
    EXPECT_EQ(r.GetSample(), 0xCu);
    EXPECT_EQ(r.GetSample(), 0xDu);
  }
  {
    ExtBufInputFilter f(data, 2);
    BitStreamReader r(&f, 12);
    EXPECT_EQ(r.GetSample(), 0xABCu);
    // Only the four bits of 0xD are left, too few for a sample of 12, so the rest is refused and
    // not padded.
    EXPECT_THROW(r.GetSample(), Common::Exception);
  }
}

TEST(BitStreamReaderTest, SamplesCrossByteBoundaries) {
  const UChar data[] = {0xB7, 0x80};  // 101 101 11|1 0000000
  ExtBufInputFilter f(data, 2);
  BitStreamReader r(&f, 3);
  EXPECT_EQ(r.GetSample(), 5u);
  EXPECT_EQ(r.GetSample(), 5u);
  EXPECT_EQ(r.GetSample(), 7u);  // two bits of the first byte, one of the second
  EXPECT_EQ(r.GetSample(), 0u);
}

TEST(BitStreamReaderTest, WidthChangesForLaterSamples) {
  const UChar data[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ExtBufInputFilter f(data, 5);
  BitStreamReader r(&f, 8);
  EXPECT_EQ(r.GetSample(4), 0x1u);
  // The width passed just before stays in force: this call takes four bits, not the eight set at
  // construction. Together the two samples use up 0x12, so the 32-bit sample starts at 0x34.
  EXPECT_EQ(r.GetSample(), 0x2u);
  EXPECT_EQ(r.GetSample(32), 0x3456789Au);
}

TEST(BitStreamReaderTest, DataEndingInsideASampleThrows) {
  const UChar data[] = {0xFF};
  ExtBufInputFilter f(data, 1);
  BitStreamReader r(&f, 16);
  try {
    r.GetSample();
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "BitsPerSample per sample is not valid.");
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
