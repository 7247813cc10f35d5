#pragma once
// Small routines of the document storage: the number after the PDF header's
// version prefix, the field width of cross-reference stream columns and the
// bytes a user's password becomes for the standard security handler.
#include <vector>

#include "Common/Types.h"

namespace kyv {
class UString;

namespace SDF {

// Converts the run of digits at cur (at most 15, never past end) with the
// PDF number lexer; false when cur holds no digit.
bool ReadLeadingNumber(const UChar* cur, const UChar* end, double* out);

// The byte width of a cross-reference stream field holding `value`: 4 when
// `force_four`, else the smallest w of 1 to 3 with value < 256^w - 1, else 4.
int XRefFieldWidth(UInt32 value, bool force_four);

// The bytes the standard security handler works with for `password`:
// revisions 5 and 6 take its UTF-8 form; revisions up to 4 its single-byte
// PDF text form, at most 32 bytes. False for revisions above 6 and for a
// password that the single-byte form cannot hold. Never throws.
bool ProcessPassword(int revision, const UString& password, std::vector<UInt8>& out);

}  // namespace SDF
}  // namespace kyv
