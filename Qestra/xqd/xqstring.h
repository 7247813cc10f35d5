#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Engine strings: byte strings for PDF string values, and character strings
// whose records carry each character's code and position on the page.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct yzvChain;

struct XQChar {
  uint16_t ch;    // the character as the text modules see it
  uint16_t code;  // the code it came from
  // The attribute word: the character's own Unicode value where the
  // content's ActualText gives one other than its code's mapping (small
  // capitals drawn as capitals); 0 when the code's mapping is its value.
  uint32_t attributes;
  float x0, y0;   // the glyph's origin on the page
  float x1, y1;   // the adjustable copy of the position
  uint32_t word;
};

struct XQString {
  uint8_t owner;  // 1 in a chain, 0 a heap block of its own
  int32_t length;
  int32_t capacity;
  XQChar chars[1];  // capacity records
};

struct XQBytes {
  uint8_t owner;
  int32_t length;
  // the bytes follow, with 11 bytes of room beyond the length
};

XQString* xqStringCreate(yzvChain* chain, int32_t capacity, const char* file, int line);
XQString* xqStringFromChars(yzvChain* chain, const XQChar* chars, int32_t count);
// A string of `capacity` records in the chain holding the first `count`
// of `chars` (its length): the `pending` records after them are left for
// the caller to write at once, the rest are zeroed. Null as
// xqStringCreate gives it.
XQString* xqStringCreateHolding(yzvChain* chain, int32_t capacity, const XQChar* chars, int32_t count,
                                int32_t pending);
XQString* xqStringConcat(const XQString* a, const XQString* b);
// Frees a string that owns its block; a chain's string stays with its chain.
void xqStringFree(XQString* string);
// A new heap string with the expansion table's characters in place of the
// codes it lists; null after a report, the source unchanged.
XQString* xqStringExpandUnicode(const XQString* string);

XQBytes* xqBytesCreate(yzvChain* chain, const void* bytes, int32_t length);
unsigned char* xqBytesData(XQBytes* string);
const unsigned char* xqBytesData(const XQBytes* string);
void xqBytesSetOwner(XQBytes* string, uint8_t flag);

// Conversions from PDF string objects; the results are released with free().
char* xqString2char(SDF::Obj* string);
// FE FF: UTF-16 big-endian; FF FE: little-endian; otherwise one character
// per byte.
ichar* xqString2ichar(SDF::Obj* string);
ichar* xqString2icharLen(SDF::Obj* string, size_t* byte_length);
ichar* xqBytesToIchar(const unsigned char* bytes, size_t length, size_t* count);
char* xqStringToUtf8(SDF::Obj* string, size_t* length);
void xqStringQuote(SDF::Obj* string, char* buffer, size_t capacity);

}  // namespace kyv::Qestra
