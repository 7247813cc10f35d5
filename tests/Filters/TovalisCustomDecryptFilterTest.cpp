/*
 * Checks a filter that XORs data with the four bytes of a key word, repeated over the whole
 * stream. The word in use is the given key XORed with a constant shared by the process, so
 * applying the filter twice restores the input.
 */
#include "Filters/TovalisCustomDecryptFilter.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Apply(const Bytes& data, UInt32 key, UInt32 buffer = 4096, UInt32 window = 1 << 20) {
  TovalisCustomDecryptFilter f(Source(data, window), key, buffer);
  return Drain(f);
}

TEST(TovalisCustomDecryptFilterTest, BytesTakeKeyBytesInTurnLeastSignificantFirst) {
  // XORing the constant in here cancels the filter's own, which leaves 0x11223344. Zero input then
  // shows the key bytes themselves, and the ninth byte shows the cycle starting again.
  const UInt32 word = 0x11223344u ^ TovalisCustomDecryptFilter::GetKeyConstant();
  Bytes zeros(9, 0);
  EXPECT_EQ(Apply(zeros, word), (Bytes{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0x44}));
}

TEST(TovalisCustomDecryptFilterTest, ApplyingTwiceGivesTheInputForAnyShape) {
  const Bytes data = RandomBytes(10007);
  // 4097 and 3 are no multiples of 4, so a key that restarted with each buffer would give
  // different bytes.
  for (UInt32 buffer : {4096u, 4097u, 3u})
    for (UInt32 window : {1u, 1000u, 1u << 20}) {
      Bytes once = Apply(data, 0xDEADBEEF, buffer, window);
      EXPECT_NE(once, data);
      EXPECT_EQ(once, Apply(data, 0xDEADBEEF));  // the buffer size does not shift the key
      EXPECT_EQ(Apply(once, 0xDEADBEEF, buffer, window), data);
    }
}

TEST(TovalisCustomDecryptFilterTest, KeyConstantIsAProcessWideSetting) {
  EXPECT_EQ(TovalisCustomDecryptFilter::GetKeyConstant(),
            TovalisCustomDecryptFilter::kDefaultKeyConstant);
  const Bytes zeros(4, 0);
  const Bytes with_default = Apply(zeros, 0);
  TovalisCustomDecryptFilter::SetKeyConstant(0);
  EXPECT_EQ(Apply(zeros, 0x04030201u), (Bytes{1, 2, 3, 4}));
  // The setting is static and would otherwise leak into later tests in the same process.
  TovalisCustomDecryptFilter::SetKeyConstant(TovalisCustomDecryptFilter::kDefaultKeyConstant);
  EXPECT_EQ(Apply(zeros, 0), with_default);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
