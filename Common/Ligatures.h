#pragma once
// Ligature characters and the letter sequences they stand for, over UTF-16
// units of the Basic Multilingual Plane. Decomposition reports a ligature glyph
// as its letters (fi as f, i; an Arabic contextual form as its base letter);
// composition finds the one ligature character that spells a run of letters.
// The tables are the Unicode decomposition mappings, generated from ICU's data.
#include "Common/Types.h"
#include "Common/UStringRef.h"

namespace kyv {
namespace Uni {

// Flag bits of the decomposition lookups.
enum LigatureFlags : int {
  // Characters whose Unicode name has the word LIGATURE (fi, lam alef, ...).
  kDecomposeLigatures = 1,
  // The other characters of the Arabic presentation-form blocks that have a
  // mapping: contextual letter forms and spacing vowel signs.
  kDecomposeArabicForms = 2,
};

// Sets *components to the unit's components and returns their number. A unit
// outside the groups the flags select decomposes to itself: *components is
// `unit` and the result is 1. The components live in static storage.
Int32 DecomposeLigature(const Unicode* unit, const Unicode** components, int flags) noexcept;

// The same result as a view; its length counts units.
UStringRef GetLigatureComponents(const Unicode* unit, int flags) noexcept;

// The ligature whose components are exactly the first `count` units, or 0.
// Only ligatures of two to eighteen units compose; where the isolated, initial,
// medial and final forms share their components, the lowest code point (the
// isolated form) is returned. Arabic contextual forms never compose.
Unicode ComposeLigature(const Unicode* units, UInt32 count) noexcept;

}  // namespace Uni
}  // namespace kyv
