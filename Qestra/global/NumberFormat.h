#pragma once
#include <cstddef>
#include <cstdint>

// Short texts for numbers and names: trimmed decimals, thousands groups,
// Roman numerals, base 62, PDF name escapes and random names. Texts returned
// from storage of the library stay valid in the calling thread only.
namespace kyv::Qestra {

// The library's printf format for one double, "%.3f" in the command server;
// one setting for every thread.
void yzvSetNumberFormat(const char* format);
const char* yzvGetNumberFormat();
// The value with the library's format, trailing zeros removed; a nonzero
// value that would read "0" is written with "%f" instead.
const char* yzvFormatFloat(double value);
// The value with the format in the next of 100 rotating slots of 50
// characters; trailing zeros after the point are removed, then the point,
// and "-0" becomes "0".
const char* yzvFormatFloatWith(double value, const char* format);
// Names the command server and the engine use for the two above.
void yzvSetRealFormat(const char* format);
const char* yzvRealText(double value);
const char* yzvFormatReal(double value, const char* format);

// "1,234,567"; the buffer holds 14 bytes.
void yzvFormatThousands(char* buffer, uint32_t value);
// Lower-case Roman numerals right-aligned in the buffer, the terminator in
// its last byte; upper-case letters stand for a thousand times the value.
// Returns the first numeral, or null above 3,999,999 or when they do not fit.
char* yzvRoman(uint32_t value, char* buffer, size_t size);
// The value in base 62 ("A" is 0, "9" is 61), most significant digit first;
// the buffer holds 7 bytes. Returns the number of digits.
int yzvBase62Encode(char* buffer, uint32_t value);
// A character outside the digits counts as 0; always returns 1.
int yzvBase62Decode(uint32_t* value, const char* text);
float yzvHypot(float a, float b);
// length - 1 characters drawn from the random-name alphabet, terminated.
void yzvRandomName(char* buffer, size_t length);
void yzvRandomId(char* buffer, size_t size);
// "/" and the name, every byte from 0 to 32, from 127 up and each of
// # % ( ) / < > [ ] { } written "#xx"; the destination holds 3n + 2 bytes.
void yzvPdfNameEncode(const char* name, char* destination);

}  // namespace kyv::Qestra
