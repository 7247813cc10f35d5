#pragma once
// Conversions between UTF-8, UTF-16 and UTF-32 (both byte orders for the wide
// forms), simple case mapping, bidi mirroring, character-set classification
// and detection of the encoding of a byte buffer.
//
// "Native" wide text is in the machine's byte order, "swapped" in the other.
// The converters throw kyv::Uni::UnicodeException (code 0) on malformed input;
// input that ends inside a sequence is not an error for the code-point and
// block routines, which then report 0 units used.
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace Uni {

// ---------------------------------------------------------------------------
// Code-point decoders. Each writes the code point and the number of input
// units used; 0 units used means the input ends inside a sequence.

void CodePoint_from_UTF8(const char* in, UInt32 len, UInt32* cp, UInt32* consumed);
// A sequence of two to four bytes; the first byte must be a lead byte.
void CodePoint_from_UTF8_Multi(const char* in, UInt32 len, UInt32* cp, UInt32* consumed);
// The code point whose encoding ends at the end of the buffer.
void CodePoint_from_UTF8_Back(const char* buf, UInt32 len, UInt32* cp, UInt32* consumed);

void CodePoint_from_UTF16Nat(const Unicode* in, UInt32 len, UInt32* cp, UInt32* consumed);
void CodePoint_from_UTF16Swp(const Unicode* in, UInt32 len, UInt32* cp, UInt32* consumed);
// The first unit is a surrogate: decodes a high/low pair. A leading low
// surrogate, or a high surrogate followed by anything but a low surrogate,
// throws.
void CodePoint_from_UTF16Nat_Surrogate(const Unicode* in, UInt32 len, UInt32* cp,
                                       UInt32* consumed);
void CodePoint_from_UTF16Swp_Surrogate(const Unicode* in, UInt32 len, UInt32* cp,
                                       UInt32* consumed);

// ---------------------------------------------------------------------------
// Code-point encoders. Each reports the units written; 0 means the buffer is
// too small.

void CodePoint_to_UTF16Nat(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written);
void CodePoint_to_UTF16Swp(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written);
// Code points above U+FFFF as a surrogate pair.
void CodePoint_to_UTF16Nat_Surrogate(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written);
void CodePoint_to_UTF16Swp_Surrogate(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written);
// The two- to four-byte form of a code point from U+0080 (a smaller code point
// is written as its single byte).
void CodePoint_to_UTF8_Multi(UInt32 cp, char* out, UInt32 capacity, UInt32* written);

// ---------------------------------------------------------------------------
// Block converters: convert as much as both counts allow. Counts are in units
// of the respective form; `consumed` tells the input units used, `written`
// the output units produced.

void ConvertUTF8ToUTF16Nat(const char* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF8ToUTF16Swp(const char* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF8ToUTF32Nat(const char* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF8ToUTF32Swp(const char* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF16NatToUTF8(const Unicode* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF16SwpToUTF8(const Unicode* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF32NatToUTF8(const UInt32* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF32SwpToUTF8(const UInt32* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written);
void ConvertUTF16NatToUTF32Nat(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF16NatToUTF32Swp(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF16SwpToUTF32Nat(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF16SwpToUTF32Swp(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
// Values up to U+FFFF are copied as one unit without a surrogate check.
void ConvertUTF32NatToUTF16Nat(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF32NatToUTF16Swp(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF32SwpToUTF16Nat(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);
void ConvertUTF32SwpToUTF16Swp(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written);

// ---------------------------------------------------------------------------
// The process-wide converter table. It is usable from program start;
// InitConverters() (called by library initialisation) fills it again and is
// harmless to repeat.

template <typename In, typename Out>
using BlockConverter = void (*)(const In* src, UInt32 src_count, Out* dst, UInt32 dst_capacity,
                                UInt32* consumed, UInt32* written);
using CodePointEncoder = void (*)(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written);
using CodePointDecoder = void (*)(const Unicode* in, UInt32 len, UInt32* cp, UInt32* consumed);

struct ConverterTable {
  BlockConverter<char, Unicode> ConvertUTF8ToUTF16Nat;
  BlockConverter<char, Unicode> ConvertUTF8ToUTF16Swp;
  BlockConverter<char, UInt32> ConvertUTF8ToUTF32Nat;
  BlockConverter<char, UInt32> ConvertUTF8ToUTF32Swp;
  BlockConverter<Unicode, char> ConvertUTF16NatToUTF8;
  BlockConverter<Unicode, char> ConvertUTF16SwpToUTF8;
  BlockConverter<UInt32, char> ConvertUTF32NatToUTF8;
  BlockConverter<UInt32, char> ConvertUTF32SwpToUTF8;
  BlockConverter<Unicode, UInt32> ConvertUTF16NatToUTF32Nat;
  BlockConverter<Unicode, UInt32> ConvertUTF16NatToUTF32Swp;
  BlockConverter<Unicode, UInt32> ConvertUTF16SwpToUTF32Nat;
  BlockConverter<Unicode, UInt32> ConvertUTF16SwpToUTF32Swp;
  BlockConverter<UInt32, Unicode> ConvertUTF32NatToUTF16Nat;
  BlockConverter<UInt32, Unicode> ConvertUTF32NatToUTF16Swp;
  BlockConverter<UInt32, Unicode> ConvertUTF32SwpToUTF16Nat;
  BlockConverter<UInt32, Unicode> ConvertUTF32SwpToUTF16Swp;
  CodePointEncoder CodePoint_to_UTF16Nat;
  CodePointEncoder CodePoint_to_UTF16Swp;
  CodePointDecoder CodePoint_from_UTF16Nat;
  CodePointDecoder CodePoint_from_UTF16Swp;
  // Index of the 16-bit half of a 32-bit word that holds the word's low-order
  // half when the word is stored in swapped order (1 on little-endian).
  UInt32 swapped_low_half_index;
};

extern ConverterTable Converters;
void InitConverters();

// ---------------------------------------------------------------------------
// Whole-string conversions. The output is emptied first. A text that ends
// inside a sequence throws "Incomplete Unicode at end of string".

void FromUTF16(const Unicode* in, UInt32 count, std::string& out, bool swapped);
void FromUTF16Native(const Unicode* in, UInt32 count, std::string& out);
void FromUTF32(const UInt32* in, UInt32 count, std::string& out, bool swapped);
// UTF-8 to native UTF-16; the string holds the units as bytes, two a unit.
void ToUTF16Native(const char* utf8, UInt32 count, std::string& out);
// The same into a string of units.
void ToUTF16Native(const char* utf8, UInt32 count, std::u16string& out);
// Length in bytes of the UTF-8 form, without producing it.
UInt32 CountUTF8BytesFromUTF16Native(const Unicode* in, UInt32 count);

// ---------------------------------------------------------------------------
// Partial conversions into a caller buffer (native order): as much as fits.

template <typename In, typename Out>
struct PartialResult {
  const In* rest = nullptr;  // unconverted remainder of the input
  UInt32 rest_count = 0;
  Out* out = nullptr;        // the output pointer passed in
  UInt32 written = 0;
};

PartialResult<Unicode, char> UTF16ToUTF8Partial(const Unicode* in, UInt32 count, char* out,
                                                UInt32 capacity);
PartialResult<UInt32, char> UTF32ToUTF8Partial(const UInt32* in, UInt32 count, char* out,
                                               UInt32 capacity);
PartialResult<UInt32, Unicode> UTF32ToUTF16Partial(const UInt32* in, UInt32 count, Unicode* out,
                                                   UInt32 capacity);

// ---------------------------------------------------------------------------
// Character utilities.

// Simple case mappings; code points without one come back unchanged.
UInt32 ToLower(UInt32 cp);
UInt32 ToUpper(UInt32 cp);
// The bidi mirror partner, 0 when there is none.
UInt32 GetMirroredChar(UInt32 cp);

struct UnicodeBlock {
  UInt32 first;
  UInt32 last;
};
constexpr UInt32 kUnicodeBlockCount = 105;
extern const UnicodeBlock kUnicodeBlocks[kUnicodeBlockCount];

struct CharsetInfo {
  Int32 charset;               // Windows character-set identifier
  UInt8 block_present[128];    // one byte per entry of kUnicodeBlocks
};

// Which blocks occur in the text and the Windows character set that fits it.
CharsetInfo ClassifyCharset(const Unicode* units, Int32 count);

// ---------------------------------------------------------------------------
// Encoding detection as integer codes (see Common::UTFEncodingDetector).

Int32 DetectBOM(const UChar* bytes, UInt32 len);
Int32 DetectEncoding(const UChar* bytes, UInt32 len);
Int32 ValidateUTF8(const UChar* bytes, UInt32 len);
bool IsBigEndianEncoding(Int32 encoding);
bool IsUTF8Encoding(Int32 encoding);
bool IsUTF16Encoding(Int32 encoding);
bool IsUTF32Encoding(Int32 encoding);

}  // namespace Uni

namespace Common {

// Recognises the Unicode encoding of a byte buffer.
class UTFEncodingDetector {
public:
  enum Encoding : Int32 {
    eUTF8BOM = 0,     // EF BB BF
    eUTF8 = 1,
    eUTF16LEBOM = 2,  // FF FE
    eUTF16LE = 3,
    eUTF16BEBOM = 4,  // FE FF
    eUTF16BE = 5,
    eUTF32LEBOM = 6,  // FF FE 00 00
    eUTF32LE = 7,
    eUTF32BEBOM = 8,  // 00 00 FE FF
    eUTF32BE = 9,
    eUnknown = 10,
  };

  // The encoding named by a byte-order mark at the start, or eUnknown.
  static Encoding DetectBOM(const UInt8* data, UInt32 len);
  // A byte-order mark, else valid UTF-8, else a guess from where zero bytes lie.
  static Encoding DetectEncoding(const UInt8* data, UInt32 len);
  // eUTF8 for non-empty, well-formed UTF-8 without zero bytes, else eUnknown.
  static Encoding ValidateUTF8(const UInt8* data, UInt32 len);

  static bool IsBigEndianEncoding(Int32 encoding);
  static bool IsUTF16Encoding(Int32 encoding);
  static bool IsUTF32Encoding(Int32 encoding);
  static bool IsUTF8Encoding(Int32 encoding);
};

}  // namespace Common
}  // namespace kyv
