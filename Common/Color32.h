#pragma once
// A packed 32-bit colour. Its four channels are the value's four bytes; the
// flow engine reads them as ARGB, alpha in the top byte.
#include "Common/Types.h"

namespace kyv {

class KeyValueSerializerBase;

class Color32 {
public:
  constexpr Color32() noexcept = default;
  constexpr explicit Color32(UInt32 value) noexcept : m_value(value) {}
  static constexpr Color32 FromARGB(UInt8 a, UInt8 r, UInt8 g, UInt8 b) noexcept {
    return Color32((static_cast<UInt32>(a) << 24) | (static_cast<UInt32>(r) << 16) |
                   (static_cast<UInt32>(g) << 8) | b);
  }

  constexpr UInt32 Value() const noexcept { return m_value; }
  constexpr UInt8 A() const noexcept { return static_cast<UInt8>(m_value >> 24); }
  constexpr UInt8 R() const noexcept { return static_cast<UInt8>(m_value >> 16); }
  constexpr UInt8 G() const noexcept { return static_cast<UInt8>(m_value >> 8); }
  constexpr UInt8 B() const noexcept { return static_cast<UInt8>(m_value); }

  // Per channel other * t + this * (1 - t), rounded to nearest with ties to
  // even. Outside 0 <= t <= 1 a negative channel becomes 0 and a channel past
  // 255 keeps its low 8 bits.
  Color32 Lerp(Color32 other, double t) const noexcept;

  // Writes "Red", "Green", "Blue" and "Alpha", in that order, as unsigned values.
  void Serialize(KeyValueSerializerBase& serializer) const;

  friend constexpr bool operator==(Color32 a, Color32 b) noexcept { return a.m_value == b.m_value; }
  friend constexpr bool operator!=(Color32 a, Color32 b) noexcept { return a.m_value != b.m_value; }

private:
  UInt32 m_value = 0;
};

}  // namespace kyv
