#include "Common/SecureRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Common {
namespace {

TEST(SecureRandomTest, FillsEveryByteAndDiffersBetweenCalls) {
  std::array<UInt8, 32> a{}, b{};
  SecureRandomBytes(a.data(), a.size());
  SecureRandomBytes(b.data(), b.size());
  // 2^-256 chance of a false failure.
  EXPECT_NE(a, b);

  // Every byte position gets written: across many draws none stays at its
  // sentinel value in all of them.
  std::array<bool, 48> changed{};
  for (int round = 0; round < 16; ++round) {
    std::array<UInt8, 48> buf;
    buf.fill(0xA5);
    SecureRandomBytes(buf.data(), buf.size());
    for (size_t i = 0; i < buf.size(); ++i) changed[i] = changed[i] || buf[i] != 0xA5;
  }
  for (size_t i = 0; i < changed.size(); ++i) EXPECT_TRUE(changed[i]) << i;
}

TEST(SecureRandomTest, LargeRequestsAndEmptyOnesWork) {
  // Larger than one getrandom call returns at a time.
  std::vector<UInt8> big(40u << 20, 0);
  SecureRandomBytes(big.data(), big.size());
  size_t zeros = 0;
  for (size_t i = big.size() - 4096; i < big.size(); ++i) zeros += big[i] == 0;
  EXPECT_LT(zeros, 64u);  // about 16 expected for random bytes
  SecureRandomBytes(nullptr, 0);
}

}  // namespace
}  // namespace Common
}  // namespace kyv
