#pragma once
// Comparers of annotation colours and styles, for counting the differences
// between two versions of an annotation: colours compare by the RGB they
// give, not by how they are written.
#include <string>

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Annot;
class ColorPoint;
class ColorSpace;

// Deeply equal arrays (numbers within 0.006), or `a` (gray, CMYK, or its
// first three numbers clamped) matching the RGB array `b` within 0.005.
bool ColorArraysEqual(SDF::Obj* a, SDF::Obj* b);

// The colour through `cs` in RGB matches `target` (three values) within
// 0.006. Throws "NULL ColorSpace" for a null colour space.
bool SameRGB(const ColorSpace& cs, const ColorPoint& colour, const double target[3]);

// Font size within 0.006 of `size`, same font name, and stroke and fill
// colours giving the same RGB; without a document on `b`, the DA texts
// compare as objects.
bool DefaultAppearanceEqual(const Annot& a, const Annot& b, double size);

// /BG and /BC by colour, /CA, /RC and /AC as texts; /R does not count. A
// missing dictionary is equal to anything.
bool AppearanceCharacteristicsEqual(SDF::Obj* a, SDF::Obj* b);

// The free-text default styles (/DS) of two versions: equal objects or
// texts, or, for a free-text `a`, the same CSS declarations where font-family,
// font-size and color may instead match `a`'s default appearance.
bool FreeTextStyleEqual(const Annot& a, const Annot& b);

// The default-appearance fonts of a field or annotation `a` (its DA found
// through the field tree) and of an annotation `b` (its own DA) name the same
// font, and the two appearances are then equal at b's font size.
bool DefaultAppearanceFontEqual(const Annot& a, const Annot& b);

// "#RRGGBB" of the colour in RGB, each channel the integer part of v * 255.
std::string ColorToHex(const ColorPoint& colour, const ColorSpace& cs);

}  // namespace PDF
}  // namespace kyv
