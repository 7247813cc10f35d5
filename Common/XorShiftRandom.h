#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Common {

// Marsaglia's xorshift128: a fast pseudo-random sequence for names, sampling
// and test aids. It is predictable from a few outputs, so it must never
// produce keys, IVs, salts or anything else secret: those come from
// SecureRandomBytes.
class XorShiftRandom {
public:
  // Seed 0 takes the seed from the performance counter (a repeatable sequence
  // needs a non-zero seed).
  explicit XorShiftRandom(UInt32 seed = 0);

  UInt32 Next();

  // The seed actually used.
  UInt32 GetSeed() const { return m_seed; }

  // The seed used for `seed` when the performance counter reads `counter`:
  // seed itself unless it is 0, then the counter's low word, and 1 instead of
  // a zero word (an all-zero state would only ever yield zeros).
  static UInt32 ResolveSeed(UInt32 seed, UInt64 counter);

private:
  static constexpr int kWarmUpSteps = 37;

  UInt32 x;
  UInt32 y;
  UInt32 z;
  UInt32 w;
  UInt32 m_seed;
};

}  // namespace Common
}  // namespace kyv
