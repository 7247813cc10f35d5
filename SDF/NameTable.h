#pragma once
// The predefined-name table: a perfect hash over the library's vocabulary of
// frequent PDF names. A name whose text is in the vocabulary points at the
// table's slot instead of owning a copy, so creating, copying and comparing
// such names allocates nothing.
#include <array>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

constexpr UInt32 kNameSlotCount = 1809;
// Longer texts, empty texts and texts with bytes above 0x7F are never
// predefined.
constexpr UInt32 kMaxPredefinedNameLength = 25;

namespace detail {

// Every byte value outside the vocabulary's characters maps to a value that
// pushes the hash past the table.
constexpr UInt16 kNameAssociation[267] = {
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 40, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 15, 1809, 1809,
    40, 405, 190, 120, 0, 25, 1809, 1809, 1809, 55, 1809, 1809,
    0, 1809, 1809, 1809, 1809, 855, 305, 235, 630, 80, 515, 160,
    5, 150, 10, 295, 140, 210, 70, 185, 340, 40, 325, 10,
    15, 590, 310, 410, 705, 530, 385, 155, 0, 500, 20, 175,
    610, 60, 445, 95, 190, 0, 395, 225, 390, 265, 30, 220,
    5, 125, 0, 115, 55, 150, 25, 55, 0, 305, 425, 190,
    390, 375, 30, 15, 145, 10, 155, 10, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809, 1809,
    1809, 1809, 1809,
};

}  // namespace detail

// The slot a text of `length` bytes hashes to: a value of kNameSlotCount or
// more (or any slot whose text differs) means the text is not predefined.
// A constant expression, so that names of constant texts can be folded.
constexpr UInt32 NameHash(const char* text, UInt32 length) noexcept {
  if (length == 0 || length > kMaxPredefinedNameLength) return kNameSlotCount;
  const auto byte = [text](UInt32 i) { return static_cast<UInt8>(text[i]); };
  UInt32 h = length;
  if (length >= 9) h += detail::kNameAssociation[byte(8)];
  if (length >= 5) h += detail::kNameAssociation[byte(4)];
  if (length >= 3) h += detail::kNameAssociation[byte(2)];
  h += detail::kNameAssociation[byte(length - 1)];
  h += detail::kNameAssociation[byte(0) + 11];
  return h;
}

// The slot array: each slot points at its name's text, or at one shared
// empty text when the slot is unused. Never written.
extern const std::array<const char*, kNameSlotCount> kNameSlots;

// The slot holding exactly these bytes, or null.
const char* const* FindPredefinedName(const char* text, UInt32 length) noexcept;

}  // namespace SDF
}  // namespace kyv
