#pragma once
// Save-time replacement of fonts flagged for subsetting: the codes content
// used (recorded in the font's "_Subst" array) become a Type 0 font whose
// CIDFontType0 descendant carries a compact program of exactly those glyphs,
// drawn from the old font's outlines. The new font takes over the old one's
// object number; the old font's objects are freed, or, for holders that
// still write with the old font, kept under the number the new font had.
#include <map>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class FontGenerator;
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// Code (right-aligned) to its byte length, decoded from a "_Subst" array:
// each value is length × 2^32 + the code's bytes left-aligned in 32 bits.
std::map<UInt32, UInt8> DecodeUsedCodes(SDF::Obj* subst);

// Regenerates a flagged font (nothing without "_Subst"): program names
// "Generic" + the counter's value (which grows by one), outline coordinates
// rounded to 1/`glyph_rounding` em thousandths when not 0. True when the
// font was replaced; `kept_old` as for GenerateAndReplaceFont.
bool SubsetFlaggedFont(SDF::SDFDoc& doc, SDF::Obj* font_dict, Int32* font_counter, SDF::FontGenerator& generator,
                       UInt32 glyph_rounding = 0, SDF::Obj** kept_old = nullptr);

// Replaces the indirect font `old_font` by the generated font of `codes`.
// False, with the old font left in use, when it is not indirect, when a
// Type 0 font lacks its encoding or descendant, or when no stable program
// came out (reported to the diagnostic sink). With `kept_old`, the old
// font's objects stay, whole and unchanged, and *kept_old is the old
// dictionary's entry under its new number once the font was replaced (else
// null).
bool GenerateAndReplaceFont(SDF::SDFDoc& doc, SDF::Obj* old_font, const std::map<UInt32, UInt8>& codes,
                            const std::string& counter_text, SDF::FontGenerator& generator,
                            SDF::Obj** kept_old = nullptr);

}  // namespace PDF
}  // namespace kyv
