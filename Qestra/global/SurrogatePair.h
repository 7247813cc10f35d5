#pragma once
#include <cstddef>
#include <cstdint>

// Characters beyond the Basic Multilingual Plane as 16-bit text holds
// them: a high half (U+D800 to U+DBFF) and a low half (U+DC00 to U+DFFF).
// Kept free of other includes: the text walks of many files read it.
namespace kyv::Qestra {

constexpr bool yzvIsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool yzvIsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool yzvIsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The value a high half and the low half after it stand for.
constexpr uint32_t yzvJoinSurrogates(uint32_t high, uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The halves of a value beyond the basic plane (0x10000 to 0x10FFFF).
constexpr uint16_t yzvHighSurrogate(uint32_t value) { return uint16_t(0xD800 + ((value - 0x10000) >> 10)); }
constexpr uint16_t yzvLowSurrogate(uint32_t value) { return uint16_t(0xDC00 + ((value - 0x10000) & 0x3FF)); }

// Appends a character to 16-bit text: one unit, or the two halves of a
// value beyond the basic plane.
template <typename Text>
constexpr void yzvAppendCodePoint(Text& text, uint32_t value) {
  using Unit = typename Text::value_type;
  if (value > 0xFFFF) {
    text.push_back(Unit(yzvHighSurrogate(value)));
    text.push_back(Unit(yzvLowSurrogate(value)));
  } else {
    text.push_back(Unit(value));
  }
}

// The character that starts at text[at] (at < count): a high half with a
// low half after it is one value of two units, any other unit (a lone
// half too) stands for itself. *units receives how many units it took.
template <typename Unit>
constexpr uint32_t yzvCodePointAt(const Unit* text, size_t count, size_t at, int* units) {
  const uint32_t unit = uint32_t(text[at]);
  if (yzvIsHighSurrogate(unit) && at + 1 < count && yzvIsLowSurrogate(uint32_t(text[at + 1]))) {
    *units = 2;
    return yzvJoinSurrogates(unit, uint32_t(text[at + 1]));
  }
  *units = 1;
  return unit;
}

}  // namespace kyv::Qestra
