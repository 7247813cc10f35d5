#include "Common/Color32.h"

#include <cmath>

#include "Common/KeyValueSerializerBase.h"

namespace kyv {

namespace {

UInt32 BlendChannel(UInt32 from, UInt32 to, double t) noexcept {
  const double mixed = std::nearbyint(to * t + from * (1.0 - t));
  // Negative (and NaN for a NaN factor) gives 0. Far out-of-range factors
  // are reduced first, since converting such a double to an integer is
  // undefined; the low 8 bits are the same either way.
  if (!(mixed > 0.0)) return 0;
  const double reduced = mixed < 4294967296.0 ? mixed : std::fmod(mixed, 256.0);
  return static_cast<UInt32>(static_cast<UInt64>(reduced) & 0xFFu);
}

}  // namespace

Color32 Color32::Lerp(Color32 other, double t) const noexcept {
  UInt32 result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const UInt32 from = (m_value >> shift) & 0xFFu;
    const UInt32 to = (other.m_value >> shift) & 0xFFu;
    result |= BlendChannel(from, to, t) << shift;
  }
  return Color32(result);
}

void Color32::Serialize(KeyValueSerializerBase& serializer) const {
  serializer.Put(StringRef("Red"), static_cast<UInt32>(R()));
  serializer.Put(StringRef("Green"), static_cast<UInt32>(G()));
  serializer.Put(StringRef("Blue"), static_cast<UInt32>(B()));
  serializer.Put(StringRef("Alpha"), static_cast<UInt32>(A()));
}

}  // namespace kyv
