#include "Common/XorShiftRandom.h"

#include "Common/PerformanceCounter.h"

namespace kyv {
namespace Common {

namespace {
constexpr UInt32 RotateLeft(UInt32 value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}
}  // namespace

UInt32 XorShiftRandom::ResolveSeed(UInt32 seed, UInt64 counter) {
  if (seed != 0) return seed;
  const UInt32 low = static_cast<UInt32>(counter);
  return low != 0 ? low : 1;
}

XorShiftRandom::XorShiftRandom(UInt32 seed) {
  const UInt32 s = ResolveSeed(seed, seed == 0 ? GetPerformanceCounter() : 0);
  m_seed = s;
  x = s;
  y = RotateLeft(s, 27);
  z = RotateLeft(s, 15);
  w = RotateLeft(s, 7);
  for (int i = 0; i < kWarmUpSteps; ++i) Next();
}

UInt32 XorShiftRandom::Next() {
  const UInt32 t = x ^ (x << 11);
  x = y;
  y = z;
  z = w;
  w = w ^ (w >> 19) ^ t ^ (t >> 8);
  return w;
}

}  // namespace Common
}  // namespace kyv
