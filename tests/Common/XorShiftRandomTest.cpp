/*
 * Compares the generator with a small model that keeps its four state words in the open, so the
 * warm-up and the sequence are both checked number by number. Further tests cover how a zero seed
 * is replaced and that two seeds diverge.
 */
#include "Common/XorShiftRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace kyv {
namespace Common {
namespace {

// The textbook xorshift128 step over an explicit state.
struct Reference {
  UInt32 x, y, z, w;
  UInt32 Next() {
    // Must be computed before the moves below overwrite x.
    const UInt32 t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

TEST(XorShiftRandomTest, SeededSequenceIsRepeatableAndFollowsTheWarmUp) {
  XorShiftRandom a(1), b(1);
  // Seed 1 spread by rotations 27, 15 and 7, then 37 discarded steps.
  Reference ref{1u, 1u << 27, 1u << 15, 1u << 7};
  for (int i = 0; i < 37; ++i) ref.Next();
  for (int i = 0; i < 100; ++i) {
    const UInt32 expected = ref.Next();
    EXPECT_EQ(a.Next(), expected);
    EXPECT_EQ(b.Next(), expected);
  }
  EXPECT_EQ(a.GetSeed(), 1u);
}

TEST(XorShiftRandomTest, ZeroSeedComesFromTheCounterAndNeverStaysZero) {
  EXPECT_EQ(XorShiftRandom::ResolveSeed(7, 0x1234), 7u);
  // The counter's low 32 bits become the seed: 0x500001234 gives 0x1234.
  EXPECT_EQ(XorShiftRandom::ResolveSeed(0, 0x500001234ull), 0x1234u);
  // Here those low bits are zero, so the result falls back to 1.
  EXPECT_EQ(XorShiftRandom::ResolveSeed(0, 0x700000000ull), 1u);
  XorShiftRandom timed(0);
  EXPECT_NE(timed.GetSeed(), 0u);
}

TEST(XorShiftRandomTest, DifferentSeedsGiveDifferentSequences) {
  XorShiftRandom a(1), b(2);
  std::vector<UInt32> va, vb;
  for (int i = 0; i < 8; ++i) {
    va.push_back(a.Next());
    vb.push_back(b.Next());
  }
  EXPECT_NE(va, vb);
}

}  // namespace
}  // namespace Common
}  // namespace kyv
