#pragma once
// The library-wide reading and writing of PDF numbers, reached through two
// replaceable hooks so that every parser and writer treats numbers alike, and
// the big-endian byte routines of the embedded-font decoder.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace detail {

// Parses a whole NUL-terminated text as one PDF number: an optional sign run,
// digits, and an optional fraction. True when the text is exactly one number;
// otherwise *out is 0, except for an integer too large for 32 bits, which
// gives its value and false.
bool LexNumber(const char* text, double* out);

// Writes the PDF text of x into buffer and returns its first character, or
// null when the text and its terminating zero do not fit in size bytes
// (callers then write "0"). Whole numbers up to 2^51 are written as integers,
// right-aligned in the buffer; other values with 6 significant digits and a
// point; magnitudes beyond 1e40 or below 1e-38, and values that are not
// numbers, as "0.0".
char* FormatNumber(double x, char* buffer, Int32 size);

using LexNumberFn = bool (*)(const char* text, double* out);
using FormatNumberFn = char* (*)(double x, char* buffer, Int32 size);

// Start as LexNumber and FormatNumber.
extern LexNumberFn LexNumberHook;
extern FormatNumberFn FormatNumberHook;

}  // namespace detail

// A read position over a run of bytes.
struct ByteCursor {
  UInt32 position = 0;
  UInt32 size = 0;
  const UInt8* data = nullptr;
};

// The two bytes at the position, most significant first; false, with the
// position unchanged, when fewer than two remain.
bool ReadBE16(UInt16* out, ByteCursor& cursor);

// Append the value's bytes, most significant first.
void AppendBE16(UInt16 value, std::vector<UInt8>& bytes);
void AppendBE32(UInt32 value, std::vector<UInt8>& bytes);

}  // namespace Filters
}  // namespace kyv
