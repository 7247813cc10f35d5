#pragma once
#include "Common/Types.h"

// The code tables of ITU-T T.4 and T.6 shared by the fax decoder and encoder.
namespace kyv {
namespace Filters {
namespace detail {

// A code as written: `len` bits, most significant first, in the low bits of
// `bits`.
struct FaxCode {
  UInt16 bits;
  UInt8 len;
};

// Terminating code of a run of 0 to 63 pixels; colour 0 white, 1 black.
const FaxCode& FaxTerminatingCode(int colour, int run);
// Make-up code of a multiple of 64 from 64 to 2560 (1792 and above are shared
// by both colours).
const FaxCode& FaxMakeUpCode(int colour, int run);

// Mode codes of two-dimensional coding.
constexpr FaxCode kFaxPassCode = {0x1, 4};   // 0001
constexpr FaxCode kFaxHorizCode = {0x1, 3};  // 001
// Vertical codes for a1 - b1 from -3 to 3, indexed by a1 - b1 + 3.
extern const FaxCode kFaxVerticalCodes[7];

enum FaxEntryKind : UInt8 {
  kFaxInvalid = 0,
  kFaxTerminating,
  kFaxMakeUp,
  kFaxEndOfLine,  // eleven or more zero bits
  kFaxPass,
  kFaxHorizontal,
  kFaxVertical,   // value a1 - b1
  kFaxExtension,
};

// One lookup result: the kind, the bits the code takes and its value (the run
// length, or the vertical offset).
struct FaxEntry {
  Int16 value;
  UInt8 len;
  UInt8 kind;
};

// Lookup tables indexed by the next coded bits with the first bit lowest:
// white runs by 12 bits, black runs by 13 bits, modes by 7 bits. An end-of-line
// entry reports 0 bits; the caller skips the code itself.
constexpr int kFaxWhiteBits = 12;
constexpr int kFaxBlackBits = 13;
constexpr int kFaxModeBits = 7;
const FaxEntry* FaxWhiteTable();
const FaxEntry* FaxBlackTable();
const FaxEntry* FaxModeTable();

// The byte with its bit order reversed.
extern const UChar kFaxReverseBits[256];

}  // namespace detail
}  // namespace Filters
}  // namespace kyv
