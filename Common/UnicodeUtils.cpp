/*
 * Converts text between UTF-8, UTF-16 and UTF-32 in native or swapped byte order, maps case and
 * mirrored characters through sorted tables, and guesses the Windows character set or the UTF
 * encoding of a text. Routines for single code points test the input; block converters call them
 * behind a fast path for simple characters, and whole-string converters repeat blocks through a
 * fixed stack buffer. One convention joins these layers: malformed input throws UnicodeException,
 * while input that ends too early or output without room reports zero consumed or written, and the
 * caller decides what that means.
 */
#include "Common/UnicodeUtils.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <iterator>
#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace Uni {

namespace {

// Unicode errors carry the public name of the routine that detected them,
// whichever internal helper actually ran.
[[noreturn]] void ThrowUnicode(const char* condition, Int32 line, const char* function,
                               const char* message) {
  throw UnicodeException(condition, line, __FILE__, function, message, 0);
}

// A macro because __LINE__ must expand where the check stands. The condition is fixed text for the
// exception and is never evaluated, so changing a test does not change the text it reports.
#define KYV_UNI_FAIL(condition, function, message) \
  ThrowUnicode(condition, __LINE__, function, message)

constexpr const char* kUTF8MultiFn = "kyv::Uni::CodePoint_from_UTF8_Multi";
constexpr const char* kToUTF8MultiFn = "kyv::Uni::CodePoint_to_UTF8_Multi";
constexpr const char* kToUTF16NatSurrogateFn = "kyv::Uni::CodePoint_to_UTF16Nat_Surrogate";
constexpr const char* kToUTF16SwpSurrogateFn = "kyv::Uni::CodePoint_to_UTF16Swp_Surrogate";

// The shifts work on int, so u << 8 keeps bits above the sixteenth until the cast drops them:
// 0x3DD8 becomes 0x3DD83D and then 0xD83D.
inline Unicode Swap16(Unicode u) { return static_cast<Unicode>((u >> 8) | (u << 8)); }
inline UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }
// Takes a value in native byte order; callers with swapped units must swap first. High halves run
// from D800 to DBFF and low halves from DC00 to DFFF.
inline bool IsSurrogate(UInt32 u) { return u >= 0xD800 && u <= 0xDFFF; }

// Decodes one sequence whose first byte is at least 0x80.
inline void DecodeUTF8Multi(const UChar* in, UInt32 len, UInt32* cp, UInt32* consumed) {
  *consumed = 0;
  // An empty input is not malformed: 0 consumed says that more bytes are needed, and *cp is left
  // as it was.
  if (len == 0) return;
  const UInt32 lead = in[0];
  UInt32 bytes_needed = 0;
  // The lead byte announces the length: C0 to DF two bytes, E0 to EF three, F0 to F7 four. A
  // continuation byte 80 to BF, or a byte from F8 up, leaves 0 and throws below.
  if (lead >= 0xC0 && lead <= 0xF7) bytes_needed = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (bytes_needed < 2 || bytes_needed > 4)
    KYV_UNI_FAIL("!((bytesNeeded < 2) || (bytesNeeded > 4))", kUTF8MultiFn,
                 "Invalid UTF8 sequence length");
  // A cut sequence is reported before its trailing bytes are looked at, so E2 82 at the end of the
  // input gives 0 consumed and no exception. The block converters stop on that 0.
  if (len < bytes_needed) return;
  for (UInt32 i = 1; i < bytes_needed; ++i) {
    // Every trailing byte must have the form 10xxxxxx. This catches a new character that starts
    // too early, as in E2 41 AC, where 41 is no continuation byte.
    if ((in[i] & 0xC0u) != 0x80u)
      KYV_UNI_FAIL("(utf8In[i] & UINT32_C(0xC0)) == UINT32_C(0x80)", kUTF8MultiFn,
                   "Invalid UTF8 data");
  }
  UInt32 value;
  switch (bytes_needed) {
    case 2:
      // The mask removes the marker bits of the lead byte: C3 A9 gives 0x30C0 | 0x29 = 0x30E9, and
      // & 0x7FF leaves U+00E9.
      value = ((lead << 6) | (in[1] & 0x3Fu)) & 0x7FFu;
      break;
    case 3:
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
      value = ((lead & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
      // Three bytes can spell D800 to DFFF, but surrogates belong to UTF-16 alone, so ED A0 80,
      // which is 0xD800, throws.
      if (IsSurrogate(value))
        KYV_UNI_FAIL("!((0xD800 <= inUnit) && (inUnit <= 0xDFFF))", kUTF8MultiFn,
                     "Bad UTF8 code point");
      break;
    default:
      // F0 9F 98 80 gives 0x1F000 | 0x600 = U+1F600.
      value = (((lead & 0x07u) << 18) | ((in[1] & 0x3Fu) << 12) | ((in[2] & 0x3Fu) << 6) |
               (in[3] & 0x3Fu)) &
              0x1FFFFFu;
      // Four bytes can carry values up to 0x1FFFFF, beyond the last code point: F4 90 80 80 is
      // 0x110000 and throws.
      if (value > 0x10FFFF)
        KYV_UNI_FAIL("inUnit <= 0x10FFFF", kUTF8MultiFn, "UTF8 codepoint is out of range");
      break;
  }
  *cp = value;
  *consumed = bytes_needed;
}

// Decodes a pair whose first unit (already in native order) is a surrogate.
// A high surrogate must be followed by a low one in both byte orders: taking
// any unit as the low half would swallow a character and invent a code point.
inline void DecodeSurrogatePair(UInt32 hi, const Unicode* next, UInt32 len, bool swapped,
                                const char* function, UInt32* cp, UInt32* consumed) {
  *consumed = 0;
  // hi must already be known as a surrogate; only its upper bound is tested. A value above DBFF is
  // a low half with no high half before it, and it throws even as the last unit.
  if (hi > 0xDBFF) KYV_UNI_FAIL("hiUnit <= 0xDBFF", function, "Bad UTF16 - leading low surrogate");
  // len counts the unit in hi as well, while next points past it, so with len 1 there is nothing
  // to read at next. A high half at the end gives 0 consumed instead of an exception.
  if (len < 2) return;
  // hi arrives in native order, but the second unit is still as stored and needs its own swap
  // before the range test.
  const UInt32 lo = swapped ? Swap16(*next) : *next;
  if (lo < 0xDC00 || lo > 0xDFFF)
    KYV_UNI_FAIL("!((loUnit < 0xDC00) || (0xDFFF < loUnit))", function,
                 "Bad UTF16 - missing low surrogate");
  *cp = (((hi & 0x3FFu) << 10) | (lo & 0x3FFu)) + 0x10000u;
  *consumed = 2;
}

constexpr const char* kFromNatSurrogateFn = "kyv::Uni::CodePoint_from_UTF16Nat_Surrogate";
constexpr const char* kFromSwpSurrogateFn = "kyv::Uni::CodePoint_from_UTF16Swp_Surrogate";

// The limits are the first values that need more than 7, 11 and 16 bits: U+007F takes 1 byte,
// U+07FF takes 2, U+FFFF takes 3 and U+10000 takes 4.
inline UInt32 UTF8Length(UInt32 cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes a pair for a code point above U+FFFF; `out` has room for two units.
inline void WritePair(UInt32 cp, Unicode* out, bool swapped) {
  // Taking off 0x10000 leaves 20 bits, ten for each half. U+1F600 leaves 0xF600, whose upper ten
  // bits are 0x3D, giving D83D. The subtraction would wrap for smaller values, so cp must be above
  // U+FFFF.
  Unicode hi = static_cast<Unicode>(((cp - 0x10000u) >> 10) | 0xD800u);
  // 0x10000 has no bits among the lowest ten, so cp can be used without the subtraction: 0x200 for
  // U+1F600 gives DE00.
  Unicode lo = static_cast<Unicode>((cp & 0x3FFu) | 0xDC00u);
  out[0] = swapped ? Swap16(hi) : hi;
  out[1] = swapped ? Swap16(lo) : lo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Code-point decoders

void CodePoint_from_UTF8(const char* in, UInt32 len, UInt32* cp, UInt32* consumed) {
  // Nothing to decode is reported through *consumed alone; *cp is not set, so a caller must look
  // at the count first.
  if (len == 0) {
    *consumed = 0;
    return;
  }
  const UChar lead = static_cast<UChar>(in[0]);
  // ASCII has to be settled here, because the multi-byte decoder treats a lead byte below C0 as a
  // bad length.
  if (lead < 0x80) {
    *cp = lead;
    *consumed = 1;
    return;
  }
  DecodeUTF8Multi(reinterpret_cast<const UChar*>(in), len, cp, consumed);
}

// For callers that have already seen a first byte of at least 0x80; an ASCII byte throws here.
void CodePoint_from_UTF8_Multi(const char* in, UInt32 len, UInt32* cp, UInt32* consumed) {
  DecodeUTF8Multi(reinterpret_cast<const UChar*>(in), len, cp, consumed);
}

// Decodes the code point that ends the buffer: it walks back to the lead byte and then decodes
// forwards from there. *consumed is the number of bytes to drop from the end.
void CodePoint_from_UTF8_Back(const char* buf, UInt32 len, UInt32* cp, UInt32* consumed) {
  static constexpr const char* kFn = "kyv::Uni::CodePoint_from_UTF8_Back";
  *consumed = 0;
  if (len == 0) return;
  const UChar* bytes = reinterpret_cast<const UChar*>(buf);
  if (bytes[len - 1] < 0x80) {
    *cp = bytes[len - 1];
    *consumed = 1;
    return;
  }
  UInt32 num_bytes = 1;
  // Steps back over continuation bytes. For 61 E2 82 AC it passes AC and 82 and stops at E2 with
  // num_bytes 3. Both limits are tested before the next read, so the index never falls below the
  // start of the buffer.
  while ((bytes[len - num_bytes] & 0xC0u) == 0x80u) {
    ++num_bytes;
    if (num_bytes > 4 || num_bytes > len)
      KYV_UNI_FAIL("num_bytes <= 4 && num_bytes <= utf8_len", kFn, "Invalid UTF8 sequence length");
  }
  // The walk ended on an ASCII byte, so the continuation bytes after it have no lead, as in 61 80.
  if (bytes[len - num_bytes] < 0x80)
    KYV_UNI_FAIL("num_bytes <= 4 && num_bytes <= utf8_len", kFn, "Invalid UTF8 sequence length");
  // Only num_bytes are offered. A lead byte that promises more than that, such as E2 82 at the end
  // of the buffer, gives 0 consumed and no exception.
  DecodeUTF8Multi(bytes + len - num_bytes, num_bytes, cp, consumed);
  // A lead byte that announces a shorter sequence leaves stray continuation
  // bytes at the end: the decoded code point would not be the one that ends
  // the buffer.
  if (*consumed != 0 && *consumed != num_bytes) {
    *consumed = 0;
    // C3 A9 80 is such a case: the walk back counts 3 bytes, but the lead C3 decodes only 2.
    // *consumed is already 0 again, so a caller that catches the exception sees nothing taken.
    KYV_UNI_FAIL("num_bytes <= 4 && num_bytes <= utf8_len", kFn, "Invalid UTF8 sequence length");
  }
}

void CodePoint_from_UTF16Nat(const Unicode* in, UInt32 len, UInt32* cp, UInt32* consumed) {
  if (len == 0) {
    *consumed = 0;
    return;
  }
  // A unit outside the surrogate range is its own code point. Only surrogates go on to the pair
  // decoder, and only there can this routine throw.
  if (!IsSurrogate(in[0])) {
    *cp = in[0];
    *consumed = 1;
    return;
  }
  CodePoint_from_UTF16Nat_Surrogate(in, len, cp, consumed);
}

void CodePoint_from_UTF16Swp(const Unicode* in, UInt32 len, UInt32* cp, UInt32* consumed) {
  if (len == 0) {
    *consumed = 0;
    return;
  }
  // The surrogate test needs native order: the stored unit 0x3DD8 is no surrogate as it stands,
  // but swapped it is D83D.
  const Unicode unit = Swap16(in[0]);
  if (!IsSurrogate(unit)) {
    *cp = unit;
    *consumed = 1;
    return;
  }
  // The input is handed over as stored, because the callee swaps the first unit again by itself.
  CodePoint_from_UTF16Swp_Surrogate(in, len, cp, consumed);
}

void CodePoint_from_UTF16Nat_Surrogate(const Unicode* in, UInt32 len, UInt32* cp,
                                       UInt32* consumed) {
  *consumed = 0;
  // Needed before the next call, whose argument already reads in[0]. The first unit must be a
  // surrogate, since the pair decoder does not test the lower bound.
  if (len == 0) return;
  DecodeSurrogatePair(in[0], in + 1, len, false, kFromNatSurrogateFn, cp, consumed);
}

void CodePoint_from_UTF16Swp_Surrogate(const Unicode* in, UInt32 len, UInt32* cp,
                                       UInt32* consumed) {
  *consumed = 0;
  if (len == 0) return;
  // The first unit is swapped here and the second in the decoder, which is told to do so by the
  // true argument.
  DecodeSurrogatePair(Swap16(in[0]), in + 1, len, true, kFromSwpSurrogateFn, cp, consumed);
}

// ---------------------------------------------------------------------------
// Code-point encoders

void CodePoint_to_UTF16Nat(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written) {
  *written = 0;
  // Room is tested before the value: with capacity 0 the answer is 0 written, whatever cp is.
  if (capacity == 0) return;
  if (cp > 0xFFFF) {
    CodePoint_to_UTF16Nat_Surrogate(cp, out, capacity, written);
    return;
  }
  // A surrogate written as a single unit would make broken UTF-16, so it throws instead.
  if (IsSurrogate(cp))
    KYV_UNI_FAIL("false", "kyv::Uni::CodePoint_to_UTF16Nat", "Bad UTF32 - surrogate code point");
  out[0] = static_cast<Unicode>(cp);
  *written = 1;
}

void CodePoint_to_UTF16Swp(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written) {
  *written = 0;
  if (capacity == 0) return;
  if (cp > 0xFFFF) {
    CodePoint_to_UTF16Swp_Surrogate(cp, out, capacity, written);
    return;
  }
  if (IsSurrogate(cp))
    KYV_UNI_FAIL("false", "kyv::Uni::CodePoint_to_UTF16Swp", "Bad UTF32 - surrogate code point");
  // Swapped last, because the tests above work on the native value.
  out[0] = Swap16(static_cast<Unicode>(cp));
  *written = 1;
}

void CodePoint_to_UTF16Nat_Surrogate(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written) {
  *written = 0;
  // The range is tested before the room, so a value that is too large throws even when nothing
  // could be written. The lower bound is not tested: cp must be above U+FFFF.
  if (cp > 0x10FFFF)
    KYV_UNI_FAIL("cpIn <= 0x10FFFF", kToUTF16NatSurrogateFn, "UTF32 codepoint is out of range");
  // Half a pair is never written. Capacity 1 gives 0 written, and the block converters then leave
  // the code point unread for the next block.
  if (capacity < 2) return;
  WritePair(cp, out, false);
  *written = 2;
}

void CodePoint_to_UTF16Swp_Surrogate(UInt32 cp, Unicode* out, UInt32 capacity, UInt32* written) {
  *written = 0;
  if (cp > 0x10FFFF)
    KYV_UNI_FAIL("cpIn <= 0x10FFFF", kToUTF16SwpSurrogateFn, "Bad UTF32 - out of range");
  if (capacity < 2) return;
  WritePair(cp, out, true);
  *written = 2;
}

void CodePoint_to_UTF8_Multi(UInt32 cp, char* out, UInt32 capacity, UInt32* written) {
  *written = 0;
  if (cp > 0x10FFFF)
    KYV_UNI_FAIL("cpIn <= 0x10FFFF", kToUTF8MultiFn, "UTF32 codepoint is out of range");
  if (IsSurrogate(cp))
    KYV_UNI_FAIL("!((0xD800 <= cpIn) && (cpIn <= 0xDFFF))", kToUTF8MultiFn,
                 "Bad UTF32 codepoint");
  const UInt32 n = UTF8Length(cp);
  // All bytes of a code point are written or none, so output can only break between code points.
  if (capacity < n) return;
  UChar* o = reinterpret_cast<UChar*>(out);
  switch (n) {
    // The block converters copy ASCII in their own loops, so this case serves direct calls.
    case 1:
      o[0] = static_cast<UChar>(cp);
      break;
    case 2:
      // For U+00E9, 0xE9 >> 6 is 3 and gives C3; the low six bits 0x29 give A9.
      o[0] = static_cast<UChar>(0xC0u | (cp >> 6));
      o[1] = static_cast<UChar>(0x80u | (cp & 0x3Fu));
      break;
    case 3:
      // For U+20AC the three parts are 2, 0x02 and 0x2C, which give E2 82 AC.
      o[0] = static_cast<UChar>(0xE0u | (cp >> 12));
      o[1] = static_cast<UChar>(0x80u | ((cp >> 6) & 0x3Fu));
      o[2] = static_cast<UChar>(0x80u | (cp & 0x3Fu));
      break;
    default:
      // For U+1F600 the four parts are 0, 0x1F, 0x18 and 0, which give F0 9F 98 80.
      o[0] = static_cast<UChar>(0xF0u | (cp >> 18));
      o[1] = static_cast<UChar>(0x80u | ((cp >> 12) & 0x3Fu));
      o[2] = static_cast<UChar>(0x80u | ((cp >> 6) & 0x3Fu));
      o[3] = static_cast<UChar>(0x80u | (cp & 0x3Fu));
      break;
  }
  *written = n;
}

// ---------------------------------------------------------------------------
// Block converters

namespace {

// The byte order is a template argument, so it is fixed for each converter and not read from a
// variable inside the loop.
template <bool kSwapOut>
inline Unicode Out16(UInt32 v) {
  return kSwapOut ? Swap16(static_cast<Unicode>(v)) : static_cast<Unicode>(v);
}
// Gives the native value of a stored unit, widened to 32 bits. The range tests in the converters
// must use this value and never the stored one.
template <bool kSwapIn>
inline UInt32 In16(Unicode u) {
  return kSwapIn ? Swap16(u) : u;
}
// Swapping twice restores the value, so one helper serves both reading and writing.
template <bool kSwap>
inline UInt32 Word32(UInt32 v) {
  return kSwap ? Swap32(v) : v;
}

// The block templates share one contract. i counts source units taken and o target units produced,
// and both are reported when the loop ends for lack of input or room. The caller continues at
// *consumed, which stands at the start of a code point if the source did. Malformed input throws
// before the two counts are stored.
template <bool kSwapOut>
void UTF8ToUTF16(const char* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                 UInt32* consumed, UInt32* written) {
  const UChar* in = reinterpret_cast<const UChar*>(src);
  UInt32 i = 0, o = 0;
  // The inner loop copies a run of ASCII bytes without a call. The rest of the body handles one
  // longer sequence and then returns to the fast loop.
  while (i < src_count && o < dst_capacity) {
    while (i < src_count && o < dst_capacity && in[i] < 0x80) dst[o++] = Out16<kSwapOut>(in[i++]);
    // The run may have ended because the target is full; without this test dst[o++] below would
    // write past it.
    if (i == src_count || o == dst_capacity) break;
    UInt32 cp = 0, used = 0;
    DecodeUTF8Multi(in + i, src_count - i, &cp, &used);
    // An incomplete sequence at the end stays unread: 41 E2 82 reports 1 consumed and 1 written.
    if (used == 0) break;
    if (cp > 0xFFFF) {
      UInt32 n = 0;
      if (kSwapOut)
        CodePoint_to_UTF16Swp_Surrogate(cp, dst + o, dst_capacity - o, &n);
      else
        CodePoint_to_UTF16Nat_Surrogate(cp, dst + o, dst_capacity - o, &n);
      // One free unit cannot hold a pair. i has not moved yet, so the same sequence is decoded
      // again in the next block.
      if (n == 0) break;
      o += n;
    } else {
      dst[o++] = Out16<kSwapOut>(cp);
    }
    // Moved only after the output is in place, so *consumed never runs ahead of *written.
    i += used;
  }
  *consumed = i;
  *written = o;
}

template <bool kSwapOut>
void UTF8ToUTF32(const char* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                 UInt32* consumed, UInt32* written) {
  const UChar* in = reinterpret_cast<const UChar*>(src);
  UInt32 i = 0, o = 0;
  while (i < src_count && o < dst_capacity) {
    while (i < src_count && o < dst_capacity && in[i] < 0x80) dst[o++] = Word32<kSwapOut>(in[i++]);
    if (i == src_count || o == dst_capacity) break;
    UInt32 cp = 0, used = 0;
    DecodeUTF8Multi(in + i, src_count - i, &cp, &used);
    // As in the UTF-16 form, a cut sequence ends the block in front of its lead byte and is left
    // to the caller.
    if (used == 0) break;
    // No second room test is needed: a code point is one 32-bit word, and a free word has already
    // been checked for.
    dst[o++] = Word32<kSwapOut>(cp);
    i += used;
  }
  *consumed = i;
  *written = o;
}

template <bool kSwapIn>
void UTF16ToUTF8(const Unicode* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                 UInt32* consumed, UInt32* written) {
  UInt32 i = 0, o = 0;
  while (i < src_count && o < dst_capacity) {
    // The unit is brought to native order for the test, since a swapped "A" is stored as 0x4100
    // and would not look like ASCII.
    while (i < src_count && o < dst_capacity && In16<kSwapIn>(src[i]) < 0x80)
      dst[o++] = static_cast<char>(In16<kSwapIn>(src[i++]));
    if (i == src_count || o == dst_capacity) break;
    UInt32 cp = In16<kSwapIn>(src[i]), used = 1;
    if (IsSurrogate(cp)) {
      // cp is passed by value as the first half and by address for the result. The count src_count
      // - i includes the unit at i, while the pointer already stands one further, as the decoder
      // expects.
      DecodeSurrogatePair(cp, src + i + 1, src_count - i, kSwapIn,
                          kSwapIn ? kFromSwpSurrogateFn : kFromNatSurrogateFn, &cp, &used);
      // A high half is the last unit of the source. It stays unread, so a caller that works in
      // pieces can join it with the low half that follows.
      if (used == 0) break;
    }
    UInt32 n = 0;
    CodePoint_to_UTF8_Multi(cp, dst + o, dst_capacity - o, &n);
    // The sequence does not fit whole. With 2 bytes left, U+20AC needs 3, so the block ends with
    // those 2 bytes unused.
    if (n == 0) break;
    o += n;
    i += used;
  }
  *consumed = i;
  *written = o;
}

template <bool kSwapIn>
void UTF32ToUTF8(const UInt32* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                 UInt32* consumed, UInt32* written) {
  UInt32 i = 0, o = 0;
  while (i < src_count && o < dst_capacity) {
    // The word is swapped to native order for the test and once more for the copy; src itself is
    // not changed.
    while (i < src_count && o < dst_capacity && Word32<kSwapIn>(src[i]) < 0x80)
      dst[o++] = static_cast<char>(Word32<kSwapIn>(src[i++]));
    if (i == src_count || o == dst_capacity) break;
    UInt32 n = 0;
    // Surrogate values and values above U+10FFFF throw in this call. A 32-bit word is always a
    // whole code point, so lack of room is the only cause of n == 0.
    CodePoint_to_UTF8_Multi(Word32<kSwapIn>(src[i]), dst + o, dst_capacity - o, &n);
    if (n == 0) break;
    o += n;
    ++i;
  }
  *consumed = i;
  *written = o;
}

template <bool kSwapIn, bool kSwapOut>
void UTF16ToUTF32(const Unicode* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                  UInt32* consumed, UInt32* written) {
  UInt32 i = 0, o = 0;
  while (i < src_count && o < dst_capacity) {
    // A unit that is not a surrogate is its own code point, so this loop takes every character up
    // to U+FFFF, not just ASCII.
    while (i < src_count && o < dst_capacity && !IsSurrogate(In16<kSwapIn>(src[i])))
      dst[o++] = Word32<kSwapOut>(In16<kSwapIn>(src[i++]));
    if (i == src_count || o == dst_capacity) break;
    UInt32 cp = 0, used = 0;
    // The loop above stops in front of a surrogate, which is what the pair decoder requires of its
    // first argument.
    DecodeSurrogatePair(In16<kSwapIn>(src[i]), src + i + 1, src_count - i, kSwapIn,
                        kSwapIn ? kFromSwpSurrogateFn : kFromNatSurrogateFn, &cp, &used);
    if (used == 0) break;
    dst[o++] = Word32<kSwapOut>(cp);
    i += used;
  }
  *consumed = i;
  *written = o;
}

template <bool kSwapIn, bool kSwapOut>
void UTF32ToUTF16(const UInt32* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                  UInt32* consumed, UInt32* written) {
  UInt32 i = 0, o = 0;
  while (i < src_count && o < dst_capacity) {
    // Only values above U+FFFF get past this loop, and the pair writers below depend on that.
    while (i < src_count && o < dst_capacity && Word32<kSwapIn>(src[i]) <= 0xFFFF)
      dst[o++] = Out16<kSwapOut>(Word32<kSwapIn>(src[i++]));
    if (i == src_count || o == dst_capacity) break;
    UInt32 n = 0;
    if (kSwapOut)
      CodePoint_to_UTF16Swp_Surrogate(Word32<kSwapIn>(src[i]), dst + o, dst_capacity - o, &n);
    else
      CodePoint_to_UTF16Nat_Surrogate(Word32<kSwapIn>(src[i]), dst + o, dst_capacity - o, &n);
    // The target has one unit left and a pair needs two. The word at i stays unread, and *written
    // ends one below the capacity.
    if (n == 0) break;
    o += n;
    ++i;
  }
  *consumed = i;
  *written = o;
}

}  // namespace

// The functions from here on fix the template arguments and give the converter table plain
// functions to point at. With a single flag, true swaps the 16-bit or 32-bit side; UTF-8 consists
// of bytes and has no order to swap.
void ConvertUTF8ToUTF16Nat(const char* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF8ToUTF16<false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF8ToUTF16Swp(const char* src, UInt32 src_count, Unicode* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF8ToUTF16<true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF8ToUTF32Nat(const char* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF8ToUTF32<false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF8ToUTF32Swp(const char* src, UInt32 src_count, UInt32* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF8ToUTF32<true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF16NatToUTF8(const Unicode* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF16ToUTF8<false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF16SwpToUTF8(const Unicode* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF16ToUTF8<true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32NatToUTF8(const UInt32* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF32ToUTF8<false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32SwpToUTF8(const UInt32* src, UInt32 src_count, char* dst, UInt32 dst_capacity,
                           UInt32* consumed, UInt32* written) {
  UTF32ToUTF8<true>(src, src_count, dst, dst_capacity, consumed, written);
}
// With two flags the first belongs to the source and the second to the target. Exchanging them
// would still compile and would only show in the byte order of the result.
void ConvertUTF16NatToUTF32Nat(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF16ToUTF32<false, false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF16NatToUTF32Swp(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF16ToUTF32<false, true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF16SwpToUTF32Nat(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF16ToUTF32<true, false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF16SwpToUTF32Swp(const Unicode* src, UInt32 src_count, UInt32* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF16ToUTF32<true, true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32NatToUTF16Nat(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF32ToUTF16<false, false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32NatToUTF16Swp(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF32ToUTF16<false, true>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32SwpToUTF16Nat(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF32ToUTF16<true, false>(src, src_count, dst, dst_capacity, consumed, written);
}
void ConvertUTF32SwpToUTF16Swp(const UInt32* src, UInt32 src_count, Unicode* dst,
                               UInt32 dst_capacity, UInt32* consumed, UInt32* written) {
  UTF32ToUTF16<true, true>(src, src_count, dst, dst_capacity, consumed, written);
}

// ---------------------------------------------------------------------------
// Converter table

namespace {

// Decided at compile time from the byte order of the target: 1 on a little-endian machine,
// otherwise 0.
constexpr UInt32 SwappedLowHalfIndex() {
  return std::endian::native == std::endian::little ? 1u : 0u;
}

// The initialisers are positional and must follow the member order of ConverterTable. Neighbours
// often share one function type, such as the native and swapped UTF-8 to UTF-16 converters, so an
// exchanged entry compiles and shows only as text in the wrong byte order.
constexpr ConverterTable kConverterTable = {
    ConvertUTF8ToUTF16Nat,     ConvertUTF8ToUTF16Swp,     ConvertUTF8ToUTF32Nat,
    ConvertUTF8ToUTF32Swp,     ConvertUTF16NatToUTF8,     ConvertUTF16SwpToUTF8,
    ConvertUTF32NatToUTF8,     ConvertUTF32SwpToUTF8,     ConvertUTF16NatToUTF32Nat,
    ConvertUTF16NatToUTF32Swp, ConvertUTF16SwpToUTF32Nat, ConvertUTF16SwpToUTF32Swp,
    ConvertUTF32NatToUTF16Nat, ConvertUTF32NatToUTF16Swp, ConvertUTF32SwpToUTF16Nat,
    ConvertUTF32SwpToUTF16Swp, CodePoint_to_UTF16Nat,     CodePoint_to_UTF16Swp,
    CodePoint_from_UTF16Nat,   CodePoint_from_UTF16Swp,   SwappedLowHalfIndex(),
};

}  // namespace

// Constant-initialised, so conversions that run during static initialisation
// (or before the library is initialised) find a complete table.
constinit ConverterTable Converters = kConverterTable;

// Matters only after an entry has been changed, since the table already starts with this content.
void InitConverters() { Converters = kConverterTable; }

// ---------------------------------------------------------------------------
// Whole-string conversions

namespace {

// Runs a block converter until the whole input is used, with buffer as scratch space that append
// copies out after each round. The buffer must hold at least one whole code point, 4 bytes of
// UTF-8 or 2 units of UTF-16; otherwise valid text could write nothing and be reported as
// incomplete.
template <typename In, typename Out, typename Append>
void ConvertWhole(const In* in, UInt32 count, BlockConverter<In, Out> convert, Out* buffer,
                  UInt32 buffer_units, const char* function, Append append) {
  while (count > 0) {
    UInt32 used = 0, write_count = 0;
    convert(in, count, buffer, buffer_units, &used, &write_count);
    // An incomplete end fails one round late. For 41 E2 82 the first round appends 41; the second
    // starts at E2, writes nothing and throws. What was appended before stays in the caller's
    // output.
    if (write_count == 0)
      KYV_UNI_FAIL("writeCount>0", function, "Incomplete Unicode at end of string");
    append(buffer, write_count);
    in += used;
    // used never exceeds count, so the subtraction cannot wrap and the loop ends at exactly 0.
    count -= used;
  }
}

// Size of the stack buffers in bytes; the UTF-16 ones divide it by 2 and hold 8192 units. Longer
// texts simply take more rounds.
constexpr UInt32 kChunkBytes = 16384;

void FromUTF16Impl(const Unicode* in, UInt32 count, std::string& out,
                   BlockConverter<Unicode, char> convert, const char* function) {
  // The output is emptied before the input is read, so in must not point into out.
  out.clear();
  // A middle guess: ASCII needs 1 byte for each unit, units from 0x800 up need 3, and a pair needs
  // 4 for its two units. append grows the string when this is too little.
  out.reserve(2 * static_cast<size_t>(count));
  char buffer[kChunkBytes];
  ConvertWhole<Unicode, char>(in, count, convert, buffer, kChunkBytes, function,
                              [&](const char* b, UInt32 n) { out.append(b, n); });
}

}  // namespace

void FromUTF16(const Unicode* in, UInt32 count, std::string& out, bool swapped) {
  // The converter is taken from the Converters table, so an entry replaced there takes effect
  // here.
  FromUTF16Impl(in, count, out,
                swapped ? Converters.ConvertUTF16SwpToUTF8 : Converters.ConvertUTF16NatToUTF8,
                "kyv::Uni::FromUTF16");
}

void FromUTF16Native(const Unicode* in, UInt32 count, std::string& out) {
  // Calls the native converter directly; the table plays no part.
  FromUTF16Impl(in, count, out, ConvertUTF16NatToUTF8, "kyv::Uni::FromUTF16Native");
}

void FromUTF32(const UInt32* in, UInt32 count, std::string& out, bool swapped) {
  out.clear();
  out.reserve(2 * static_cast<size_t>(count));
  char buffer[kChunkBytes];
  // Each input word is a whole code point and the buffer has room for many, so the incomplete-text
  // failure does not arise here. Bad values throw inside the encoder.
  ConvertWhole<UInt32, char>(
      in, count, swapped ? Converters.ConvertUTF32SwpToUTF8 : Converters.ConvertUTF32NatToUTF8,
      buffer, kChunkBytes, "kyv::Uni::FromUTF32",
      [&](const char* b, UInt32 n) { out.append(b, n); });
}

void ToUTF16Native(const char* utf8, UInt32 count, std::string& out) {
  out.clear();
  // UTF-16 never needs more units than UTF-8 needs bytes: 1, 2 or 3 bytes give one unit and 4
  // bytes give two. Two output bytes for each input byte are therefore enough for any text.
  out.reserve(2 * static_cast<size_t>(count));
  Unicode buffer[kChunkBytes / 2];
  ConvertWhole<char, Unicode>(utf8, count, ConvertUTF8ToUTF16Nat, buffer, kChunkBytes / 2,
                              "kyv::Uni::ToUTF16Native", [&](const Unicode* b, UInt32 n) {
                                // The string receives the raw bytes of the units in native order,
                                // zero bytes included: "A" becomes 41 00 on a little-endian
                                // machine.
                                out.append(reinterpret_cast<const char*>(b),
                                           static_cast<size_t>(n) * sizeof(Unicode));
                              });
}

void ToUTF16Native(const char* utf8, UInt32 count, std::u16string& out) {
  out.clear();
  // Counted in units this time: at most one for each input byte.
  out.reserve(count);
  Unicode buffer[kChunkBytes / 2];
  ConvertWhole<char, Unicode>(utf8, count, ConvertUTF8ToUTF16Nat, buffer, kChunkBytes / 2,
                              "kyv::Uni::ToUTF16Native",
                              [&](const Unicode* b, UInt32 n) { out.append(b, n); });
}

UInt32 CountUTF8BytesFromUTF16Native(const Unicode* in, UInt32 count) {
  UInt32 total = 0;
  // The converted bytes are counted and dropped, so a small buffer will do. It only has to hold
  // one 4-byte sequence for each round to move on.
  char scratch[32];
  // Runs the real conversion, so the count matches what FromUTF16Native produces, and broken
  // surrogates throw here as well.
  ConvertWhole<Unicode, char>(in, count, ConvertUTF16NatToUTF8, scratch, sizeof scratch,
                              "kyv::Uni::CountUTF8BytesFromUTF16Native",
                              [&](const char*, UInt32 n) { total += n; });
  return total;
}

// ---------------------------------------------------------------------------
// Partial conversions

namespace {

// Converts one block into the caller's buffer and says where to continue. Unlike ConvertWhole it
// accepts 0 written, so an incomplete end comes back through rest and rest_count instead of an
// exception. Malformed input still throws.
template <typename In, typename Out>
PartialResult<In, Out> ConvertPartial(const In* in, UInt32 count, Out* out, UInt32 capacity,
                                      BlockConverter<In, Out> convert) {
  PartialResult<In, Out> result;
  // An empty input does not reach the converter; the result is returned as its type initialises
  // it.
  if (count == 0) return result;
  UInt32 used = 0, written = 0;
  convert(in, count, out, capacity, &used, &written);
  // For the units 0041 0042 20AC and a capacity of 4, two bytes are written. U+20AC needs three
  // and only two are free, so rest points at it and rest_count is 1.
  result.rest = in + used;
  result.rest_count = count - used;
  result.out = out;
  result.written = written;
  return result;
}

}  // namespace

PartialResult<Unicode, char> UTF16ToUTF8Partial(const Unicode* in, UInt32 count, char* out,
                                                UInt32 capacity) {
  return ConvertPartial<Unicode, char>(in, count, out, capacity, ConvertUTF16NatToUTF8);
}

PartialResult<UInt32, char> UTF32ToUTF8Partial(const UInt32* in, UInt32 count, char* out,
                                               UInt32 capacity) {
  return ConvertPartial<UInt32, char>(in, count, out, capacity, ConvertUTF32NatToUTF8);
}

PartialResult<UInt32, Unicode> UTF32ToUTF16Partial(const UInt32* in, UInt32 count, Unicode* out,
                                                   UInt32 capacity) {
  return ConvertPartial<UInt32, Unicode>(in, count, out, capacity, ConvertUTF32NatToUTF16Nat);
}

// ---------------------------------------------------------------------------
// Case mapping and mirroring

namespace {

// Runs of code points that share one case offset; `stride` is 1 for a block
// of letters and 2 for the alternating upper/lower pairs of the Latin,
// Cyrillic and other extended blocks. `delta` is subtracted from the code
// point. Generated from the simple case mappings of UnicodeData.txt 7.0.
struct CaseRange {
  // Both bounds belong to the range. With stride 2, last must lie an even distance from first, or
  // the final value would not be mapped.
  UInt32 first;
  UInt32 last;
  // A negative value moves the code point up, because it is subtracted: 0x41 - (-32) = 0x61.
  Int32 delta;
  UInt32 stride;
};

// Mutual Bidi_Mirroring_Glyph pairs of BidiMirroring.txt, sorted.
struct MirrorPair {
  // The search key. 16 bits limit the table to code points up to U+FFFF.
  UInt16 cp;
  UInt16 partner;
};

// Upper to lower case. MapCase needs the ranges in rising order without overlap. A range of one
// code point often has a partner far away: U+0130 minus 199 is U+0069, and U+1E9E minus 7615 is
// U+00DF.
const CaseRange kLowerRanges[] = {
    {0x0041, 0x005A, -32, 1}, {0x00C0, 0x00D6, -32, 1}, {0x00D8, 0x00DE, -32, 1},
    {0x0100, 0x012E, -1, 2}, {0x0130, 0x0130, 199, 1}, {0x0132, 0x0136, -1, 2},
    {0x0139, 0x0147, -1, 2}, {0x014A, 0x0176, -1, 2}, {0x0178, 0x0178, 121, 1},
    {0x0179, 0x017D, -1, 2}, {0x0181, 0x0181, -210, 1}, {0x0182, 0x0184, -1, 2},
    {0x0186, 0x0186, -206, 1}, {0x0187, 0x0187, -1, 1}, {0x0189, 0x018A, -205, 1},
    {0x018B, 0x018B, -1, 1}, {0x018E, 0x018E, -79, 1}, {0x018F, 0x018F, -202, 1},
    {0x0190, 0x0190, -203, 1}, {0x0191, 0x0191, -1, 1}, {0x0193, 0x0193, -205, 1},
    {0x0194, 0x0194, -207, 1}, {0x0196, 0x0196, -211, 1}, {0x0197, 0x0197, -209, 1},
    {0x0198, 0x0198, -1, 1}, {0x019C, 0x019C, -211, 1}, {0x019D, 0x019D, -213, 1},
    {0x019F, 0x019F, -214, 1}, {0x01A0, 0x01A4, -1, 2}, {0x01A6, 0x01A6, -218, 1},
    {0x01A7, 0x01A7, -1, 1}, {0x01A9, 0x01A9, -218, 1}, {0x01AC, 0x01AC, -1, 1},
    {0x01AE, 0x01AE, -218, 1}, {0x01AF, 0x01AF, -1, 1}, {0x01B1, 0x01B2, -217, 1},
    {0x01B3, 0x01B5, -1, 2}, {0x01B7, 0x01B7, -219, 1}, {0x01B8, 0x01B8, -1, 1},
    {0x01BC, 0x01BC, -1, 1}, {0x01C4, 0x01C4, -2, 1}, {0x01C5, 0x01C5, -1, 1},
    {0x01C7, 0x01C7, -2, 1}, {0x01C8, 0x01C8, -1, 1}, {0x01CA, 0x01CA, -2, 1},
    {0x01CB, 0x01DB, -1, 2}, {0x01DE, 0x01EE, -1, 2}, {0x01F1, 0x01F1, -2, 1},
    {0x01F2, 0x01F4, -1, 2}, {0x01F6, 0x01F6, 97, 1}, {0x01F7, 0x01F7, 56, 1},
    {0x01F8, 0x021E, -1, 2}, {0x0220, 0x0220, 130, 1}, {0x0222, 0x0232, -1, 2},
    {0x023A, 0x023A, -10795, 1}, {0x023B, 0x023B, -1, 1}, {0x023D, 0x023D, 163, 1},
    {0x023E, 0x023E, -10792, 1}, {0x0241, 0x0241, -1, 1}, {0x0243, 0x0243, 195, 1},
    {0x0244, 0x0244, -69, 1}, {0x0245, 0x0245, -71, 1}, {0x0246, 0x024E, -1, 2},
    {0x0370, 0x0372, -1, 2}, {0x0376, 0x0376, -1, 1}, {0x037F, 0x037F, -116, 1},
    {0x0386, 0x0386, -38, 1}, {0x0388, 0x038A, -37, 1}, {0x038C, 0x038C, -64, 1},
    {0x038E, 0x038F, -63, 1}, {0x0391, 0x03A1, -32, 1}, {0x03A3, 0x03AB, -32, 1},
    {0x03CF, 0x03CF, -8, 1}, {0x03D8, 0x03EE, -1, 2}, {0x03F4, 0x03F4, 60, 1},
    {0x03F7, 0x03F7, -1, 1}, {0x03F9, 0x03F9, 7, 1}, {0x03FA, 0x03FA, -1, 1},
    {0x03FD, 0x03FF, 130, 1}, {0x0400, 0x040F, -80, 1}, {0x0410, 0x042F, -32, 1},
    {0x0460, 0x0480, -1, 2}, {0x048A, 0x04BE, -1, 2}, {0x04C0, 0x04C0, -15, 1},
    {0x04C1, 0x04CD, -1, 2}, {0x04D0, 0x052E, -1, 2}, {0x0531, 0x0556, -48, 1},
    {0x10A0, 0x10C5, -7264, 1}, {0x10C7, 0x10C7, -7264, 1}, {0x10CD, 0x10CD, -7264, 1},
    {0x1E00, 0x1E94, -1, 2}, {0x1E9E, 0x1E9E, 7615, 1}, {0x1EA0, 0x1EFE, -1, 2},
    {0x1F08, 0x1F0F, 8, 1}, {0x1F18, 0x1F1D, 8, 1}, {0x1F28, 0x1F2F, 8, 1},
    {0x1F38, 0x1F3F, 8, 1}, {0x1F48, 0x1F4D, 8, 1}, {0x1F59, 0x1F5F, 8, 2},
    {0x1F68, 0x1F6F, 8, 1}, {0x1F88, 0x1F8F, 8, 1}, {0x1F98, 0x1F9F, 8, 1},
    {0x1FA8, 0x1FAF, 8, 1}, {0x1FB8, 0x1FB9, 8, 1}, {0x1FBA, 0x1FBB, 74, 1},
    {0x1FBC, 0x1FBC, 9, 1}, {0x1FC8, 0x1FCB, 86, 1}, {0x1FCC, 0x1FCC, 9, 1},
    {0x1FD8, 0x1FD9, 8, 1}, {0x1FDA, 0x1FDB, 100, 1}, {0x1FE8, 0x1FE9, 8, 1},
    {0x1FEA, 0x1FEB, 112, 1}, {0x1FEC, 0x1FEC, 7, 1}, {0x1FF8, 0x1FF9, 128, 1},
    {0x1FFA, 0x1FFB, 126, 1}, {0x1FFC, 0x1FFC, 9, 1}, {0x2126, 0x2126, 7517, 1},
    {0x212A, 0x212A, 8383, 1}, {0x212B, 0x212B, 8262, 1}, {0x2132, 0x2132, -28, 1},
    {0x2160, 0x216F, -16, 1}, {0x2183, 0x2183, -1, 1}, {0x24B6, 0x24CF, -26, 1},
    {0x2C00, 0x2C2E, -48, 1}, {0x2C60, 0x2C60, -1, 1}, {0x2C62, 0x2C62, 10743, 1},
    {0x2C63, 0x2C63, 3814, 1}, {0x2C64, 0x2C64, 10727, 1}, {0x2C67, 0x2C6B, -1, 2},
    {0x2C6D, 0x2C6D, 10780, 1}, {0x2C6E, 0x2C6E, 10749, 1}, {0x2C6F, 0x2C6F, 10783, 1},
    {0x2C70, 0x2C70, 10782, 1}, {0x2C72, 0x2C72, -1, 1}, {0x2C75, 0x2C75, -1, 1},
    {0x2C7E, 0x2C7F, 10815, 1}, {0x2C80, 0x2CE2, -1, 2}, {0x2CEB, 0x2CED, -1, 2},
    {0x2CF2, 0x2CF2, -1, 1}, {0xA640, 0xA66C, -1, 2}, {0xA680, 0xA69A, -1, 2},
    {0xA722, 0xA72E, -1, 2}, {0xA732, 0xA76E, -1, 2}, {0xA779, 0xA77B, -1, 2},
    {0xA77D, 0xA77D, 35332, 1}, {0xA77E, 0xA786, -1, 2}, {0xA78B, 0xA78B, -1, 1},
    {0xA78D, 0xA78D, 42280, 1}, {0xA790, 0xA792, -1, 2}, {0xA796, 0xA7A8, -1, 2},
    {0xA7AA, 0xA7AA, 42308, 1}, {0xA7AB, 0xA7AB, 42319, 1}, {0xA7AC, 0xA7AC, 42315, 1},
    {0xA7AD, 0xA7AD, 42305, 1}, {0xA7B0, 0xA7B0, 42258, 1}, {0xA7B1, 0xA7B1, 42282, 1},
    {0xFF21, 0xFF3A, -32, 1}, {0x10400, 0x10427, -40, 1}, {0x118A0, 0x118BF, -32, 1},
};

// Lower to upper case, and not simply the table above turned round. U+00FF moves up to U+0178 (255
// + 121 = 376) and U+017F goes down to U+0053 (383 - 300 = 83). U+00DF has no entry and stays as
// it is, although U+1E9E maps to it above.
const CaseRange kUpperRanges[] = {
    {0x0061, 0x007A, 32, 1}, {0x00B5, 0x00B5, -743, 1}, {0x00E0, 0x00F6, 32, 1},
    {0x00F8, 0x00FE, 32, 1}, {0x00FF, 0x00FF, -121, 1}, {0x0101, 0x012F, 1, 2},
    {0x0131, 0x0131, 232, 1}, {0x0133, 0x0137, 1, 2}, {0x013A, 0x0148, 1, 2},
    {0x014B, 0x0177, 1, 2}, {0x017A, 0x017E, 1, 2}, {0x017F, 0x017F, 300, 1},
    {0x0180, 0x0180, -195, 1}, {0x0183, 0x0185, 1, 2}, {0x0188, 0x0188, 1, 1},
    {0x018C, 0x018C, 1, 1}, {0x0192, 0x0192, 1, 1}, {0x0195, 0x0195, -97, 1},
    {0x0199, 0x0199, 1, 1}, {0x019A, 0x019A, -163, 1}, {0x019E, 0x019E, -130, 1},
    {0x01A1, 0x01A5, 1, 2}, {0x01A8, 0x01A8, 1, 1}, {0x01AD, 0x01AD, 1, 1},
    {0x01B0, 0x01B0, 1, 1}, {0x01B4, 0x01B6, 1, 2}, {0x01B9, 0x01B9, 1, 1},
    {0x01BD, 0x01BD, 1, 1}, {0x01BF, 0x01BF, -56, 1}, {0x01C5, 0x01C5, 1, 1},
    {0x01C6, 0x01C6, 2, 1}, {0x01C8, 0x01C8, 1, 1}, {0x01C9, 0x01C9, 2, 1},
    {0x01CB, 0x01CB, 1, 1}, {0x01CC, 0x01CC, 2, 1}, {0x01CE, 0x01DC, 1, 2},
    {0x01DD, 0x01DD, 79, 1}, {0x01DF, 0x01EF, 1, 2}, {0x01F2, 0x01F2, 1, 1},
    {0x01F3, 0x01F3, 2, 1}, {0x01F5, 0x01F5, 1, 1}, {0x01F9, 0x021F, 1, 2},
    {0x0223, 0x0233, 1, 2}, {0x023C, 0x023C, 1, 1}, {0x023F, 0x0240, -10815, 1},
    {0x0242, 0x0242, 1, 1}, {0x0247, 0x024F, 1, 2}, {0x0250, 0x0250, -10783, 1},
    {0x0251, 0x0251, -10780, 1}, {0x0252, 0x0252, -10782, 1}, {0x0253, 0x0253, 210, 1},
    {0x0254, 0x0254, 206, 1}, {0x0256, 0x0257, 205, 1}, {0x0259, 0x0259, 202, 1},
    {0x025B, 0x025B, 203, 1}, {0x025C, 0x025C, -42319, 1}, {0x0260, 0x0260, 205, 1},
    {0x0261, 0x0261, -42315, 1}, {0x0263, 0x0263, 207, 1}, {0x0265, 0x0265, -42280, 1},
    {0x0266, 0x0266, -42308, 1}, {0x0268, 0x0268, 209, 1}, {0x0269, 0x0269, 211, 1},
    {0x026B, 0x026B, -10743, 1}, {0x026C, 0x026C, -42305, 1}, {0x026F, 0x026F, 211, 1},
    {0x0271, 0x0271, -10749, 1}, {0x0272, 0x0272, 213, 1}, {0x0275, 0x0275, 214, 1},
    {0x027D, 0x027D, -10727, 1}, {0x0280, 0x0280, 218, 1}, {0x0283, 0x0283, 218, 1},
    {0x0287, 0x0287, -42282, 1}, {0x0288, 0x0288, 218, 1}, {0x0289, 0x0289, 69, 1},
    {0x028A, 0x028B, 217, 1}, {0x028C, 0x028C, 71, 1}, {0x0292, 0x0292, 219, 1},
    {0x029E, 0x029E, -42258, 1}, {0x0345, 0x0345, -84, 1}, {0x0371, 0x0373, 1, 2},
    {0x0377, 0x0377, 1, 1}, {0x037B, 0x037D, -130, 1}, {0x03AC, 0x03AC, 38, 1},
    {0x03AD, 0x03AF, 37, 1}, {0x03B1, 0x03C1, 32, 1}, {0x03C2, 0x03C2, 31, 1},
    {0x03C3, 0x03CB, 32, 1}, {0x03CC, 0x03CC, 64, 1}, {0x03CD, 0x03CE, 63, 1},
    {0x03D0, 0x03D0, 62, 1}, {0x03D1, 0x03D1, 57, 1}, {0x03D5, 0x03D5, 47, 1},
    {0x03D6, 0x03D6, 54, 1}, {0x03D7, 0x03D7, 8, 1}, {0x03D9, 0x03EF, 1, 2},
    {0x03F0, 0x03F0, 86, 1}, {0x03F1, 0x03F1, 80, 1}, {0x03F2, 0x03F2, -7, 1},
    {0x03F3, 0x03F3, 116, 1}, {0x03F5, 0x03F5, 96, 1}, {0x03F8, 0x03F8, 1, 1},
    {0x03FB, 0x03FB, 1, 1}, {0x0430, 0x044F, 32, 1}, {0x0450, 0x045F, 80, 1},
    {0x0461, 0x0481, 1, 2}, {0x048B, 0x04BF, 1, 2}, {0x04C2, 0x04CE, 1, 2},
    {0x04CF, 0x04CF, 15, 1}, {0x04D1, 0x052F, 1, 2}, {0x0561, 0x0586, 48, 1},
    {0x1D79, 0x1D79, -35332, 1}, {0x1D7D, 0x1D7D, -3814, 1}, {0x1E01, 0x1E95, 1, 2},
    {0x1E9B, 0x1E9B, 59, 1}, {0x1EA1, 0x1EFF, 1, 2}, {0x1F00, 0x1F07, -8, 1},
    {0x1F10, 0x1F15, -8, 1}, {0x1F20, 0x1F27, -8, 1}, {0x1F30, 0x1F37, -8, 1},
    {0x1F40, 0x1F45, -8, 1}, {0x1F51, 0x1F57, -8, 2}, {0x1F60, 0x1F67, -8, 1},
    {0x1F70, 0x1F71, -74, 1}, {0x1F72, 0x1F75, -86, 1}, {0x1F76, 0x1F77, -100, 1},
    {0x1F78, 0x1F79, -128, 1}, {0x1F7A, 0x1F7B, -112, 1}, {0x1F7C, 0x1F7D, -126, 1},
    {0x1F80, 0x1F87, -8, 1}, {0x1F90, 0x1F97, -8, 1}, {0x1FA0, 0x1FA7, -8, 1},
    {0x1FB0, 0x1FB1, -8, 1}, {0x1FB3, 0x1FB3, -9, 1}, {0x1FBE, 0x1FBE, 7205, 1},
    {0x1FC3, 0x1FC3, -9, 1}, {0x1FD0, 0x1FD1, -8, 1}, {0x1FE0, 0x1FE1, -8, 1},
    {0x1FE5, 0x1FE5, -7, 1}, {0x1FF3, 0x1FF3, -9, 1}, {0x214E, 0x214E, 28, 1},
    {0x2170, 0x217F, 16, 1}, {0x2184, 0x2184, 1, 1}, {0x24D0, 0x24E9, 26, 1},
    {0x2C30, 0x2C5E, 48, 1}, {0x2C61, 0x2C61, 1, 1}, {0x2C65, 0x2C65, 10795, 1},
    {0x2C66, 0x2C66, 10792, 1}, {0x2C68, 0x2C6C, 1, 2}, {0x2C73, 0x2C73, 1, 1},
    {0x2C76, 0x2C76, 1, 1}, {0x2C81, 0x2CE3, 1, 2}, {0x2CEC, 0x2CEE, 1, 2},
    {0x2CF3, 0x2CF3, 1, 1}, {0x2D00, 0x2D25, 7264, 1}, {0x2D27, 0x2D27, 7264, 1},
    {0x2D2D, 0x2D2D, 7264, 1}, {0xA641, 0xA66D, 1, 2}, {0xA681, 0xA69B, 1, 2},
    {0xA723, 0xA72F, 1, 2}, {0xA733, 0xA76F, 1, 2}, {0xA77A, 0xA77C, 1, 2},
    {0xA77F, 0xA787, 1, 2}, {0xA78C, 0xA78C, 1, 1}, {0xA791, 0xA793, 1, 2},
    {0xA797, 0xA7A9, 1, 2}, {0xFF41, 0xFF5A, 32, 1}, {0x10428, 0x1044F, 40, 1},
    {0x118C0, 0x118DF, 32, 1},
};

// A pair stands twice, once under each member and each at its own place in the order: 2215 leads
// to 29F5, and a much later entry leads back. A new pair needs both entries, or one direction
// finds nothing.
const MirrorPair kMirrorPairs[] = {
    {0x0028, 0x0029}, {0x0029, 0x0028}, {0x003C, 0x003E}, {0x003E, 0x003C}, {0x005B, 0x005D},
    {0x005D, 0x005B}, {0x007B, 0x007D}, {0x007D, 0x007B}, {0x00AB, 0x00BB}, {0x00BB, 0x00AB},
    {0x0F3A, 0x0F3B}, {0x0F3B, 0x0F3A}, {0x0F3C, 0x0F3D}, {0x0F3D, 0x0F3C}, {0x169B, 0x169C},
    {0x169C, 0x169B}, {0x2039, 0x203A}, {0x203A, 0x2039}, {0x2045, 0x2046}, {0x2046, 0x2045},
    {0x207D, 0x207E}, {0x207E, 0x207D}, {0x208D, 0x208E}, {0x208E, 0x208D}, {0x2208, 0x220B},
    {0x2209, 0x220C}, {0x220A, 0x220D}, {0x220B, 0x2208}, {0x220C, 0x2209}, {0x220D, 0x220A},
    {0x2215, 0x29F5}, {0x221F, 0x2BFE}, {0x2220, 0x29A3}, {0x2221, 0x299B}, {0x2222, 0x29A0},
    {0x2224, 0x2AEE}, {0x223C, 0x223D}, {0x223D, 0x223C}, {0x2243, 0x22CD}, {0x2245, 0x224C},
    {0x224C, 0x2245}, {0x2252, 0x2253}, {0x2253, 0x2252}, {0x2254, 0x2255}, {0x2255, 0x2254},
    {0x2264, 0x2265}, {0x2265, 0x2264}, {0x2266, 0x2267}, {0x2267, 0x2266}, {0x2268, 0x2269},
    {0x2269, 0x2268}, {0x226A, 0x226B}, {0x226B, 0x226A}, {0x226E, 0x226F}, {0x226F, 0x226E},
    {0x2270, 0x2271}, {0x2271, 0x2270}, {0x2272, 0x2273}, {0x2273, 0x2272}, {0x2274, 0x2275},
    {0x2275, 0x2274}, {0x2276, 0x2277}, {0x2277, 0x2276}, {0x2278, 0x2279}, {0x2279, 0x2278},
    {0x227A, 0x227B}, {0x227B, 0x227A}, {0x227C, 0x227D}, {0x227D, 0x227C}, {0x227E, 0x227F},
    {0x227F, 0x227E}, {0x2280, 0x2281}, {0x2281, 0x2280}, {0x2282, 0x2283}, {0x2283, 0x2282},
    {0x2284, 0x2285}, {0x2285, 0x2284}, {0x2286, 0x2287}, {0x2287, 0x2286}, {0x2288, 0x2289},
    {0x2289, 0x2288}, {0x228A, 0x228B}, {0x228B, 0x228A}, {0x228F, 0x2290}, {0x2290, 0x228F},
    {0x2291, 0x2292}, {0x2292, 0x2291}, {0x2298, 0x29B8}, {0x22A2, 0x22A3}, {0x22A3, 0x22A2},
    {0x22A6, 0x2ADE}, {0x22A8, 0x2AE4}, {0x22A9, 0x2AE3}, {0x22AB, 0x2AE5}, {0x22B0, 0x22B1},
    {0x22B1, 0x22B0}, {0x22B2, 0x22B3}, {0x22B3, 0x22B2}, {0x22B4, 0x22B5}, {0x22B5, 0x22B4},
    {0x22B6, 0x22B7}, {0x22B7, 0x22B6}, {0x22B8, 0x27DC}, {0x22C9, 0x22CA}, {0x22CA, 0x22C9},
    {0x22CB, 0x22CC}, {0x22CC, 0x22CB}, {0x22CD, 0x2243}, {0x22D0, 0x22D1}, {0x22D1, 0x22D0},
    {0x22D6, 0x22D7}, {0x22D7, 0x22D6}, {0x22D8, 0x22D9}, {0x22D9, 0x22D8}, {0x22DA, 0x22DB},
    {0x22DB, 0x22DA}, {0x22DC, 0x22DD}, {0x22DD, 0x22DC}, {0x22DE, 0x22DF}, {0x22DF, 0x22DE},
    {0x22E0, 0x22E1}, {0x22E1, 0x22E0}, {0x22E2, 0x22E3}, {0x22E3, 0x22E2}, {0x22E4, 0x22E5},
    {0x22E5, 0x22E4}, {0x22E6, 0x22E7}, {0x22E7, 0x22E6}, {0x22E8, 0x22E9}, {0x22E9, 0x22E8},
    {0x22EA, 0x22EB}, {0x22EB, 0x22EA}, {0x22EC, 0x22ED}, {0x22ED, 0x22EC}, {0x22F0, 0x22F1},
    {0x22F1, 0x22F0}, {0x22F2, 0x22FA}, {0x22F3, 0x22FB}, {0x22F4, 0x22FC}, {0x22F6, 0x22FD},
    {0x22F7, 0x22FE}, {0x22FA, 0x22F2}, {0x22FB, 0x22F3}, {0x22FC, 0x22F4}, {0x22FD, 0x22F6},
    {0x22FE, 0x22F7}, {0x2308, 0x2309}, {0x2309, 0x2308}, {0x230A, 0x230B}, {0x230B, 0x230A},
    {0x2329, 0x232A}, {0x232A, 0x2329}, {0x2768, 0x2769}, {0x2769, 0x2768}, {0x276A, 0x276B},
    {0x276B, 0x276A}, {0x276C, 0x276D}, {0x276D, 0x276C}, {0x276E, 0x276F}, {0x276F, 0x276E},
    {0x2770, 0x2771}, {0x2771, 0x2770}, {0x2772, 0x2773}, {0x2773, 0x2772}, {0x2774, 0x2775},
    {0x2775, 0x2774}, {0x27C3, 0x27C4}, {0x27C4, 0x27C3}, {0x27C5, 0x27C6}, {0x27C6, 0x27C5},
    {0x27C8, 0x27C9}, {0x27C9, 0x27C8}, {0x27CB, 0x27CD}, {0x27CD, 0x27CB}, {0x27D5, 0x27D6},
    {0x27D6, 0x27D5}, {0x27DC, 0x22B8}, {0x27DD, 0x27DE}, {0x27DE, 0x27DD}, {0x27E2, 0x27E3},
    {0x27E3, 0x27E2}, {0x27E4, 0x27E5}, {0x27E5, 0x27E4}, {0x27E6, 0x27E7}, {0x27E7, 0x27E6},
    {0x27E8, 0x27E9}, {0x27E9, 0x27E8}, {0x27EA, 0x27EB}, {0x27EB, 0x27EA}, {0x27EC, 0x27ED},
    {0x27ED, 0x27EC}, {0x27EE, 0x27EF}, {0x27EF, 0x27EE}, {0x2983, 0x2984}, {0x2984, 0x2983},
    {0x2985, 0x2986}, {0x2986, 0x2985}, {0x2987, 0x2988}, {0x2988, 0x2987}, {0x2989, 0x298A},
    {0x298A, 0x2989}, {0x298B, 0x298C}, {0x298C, 0x298B}, {0x298D, 0x2990}, {0x298E, 0x298F},
    {0x298F, 0x298E}, {0x2990, 0x298D}, {0x2991, 0x2992}, {0x2992, 0x2991}, {0x2993, 0x2994},
    {0x2994, 0x2993}, {0x2995, 0x2996}, {0x2996, 0x2995}, {0x2997, 0x2998}, {0x2998, 0x2997},
    {0x299B, 0x2221}, {0x29A0, 0x2222}, {0x29A3, 0x2220}, {0x29A4, 0x29A5}, {0x29A5, 0x29A4},
    {0x29A8, 0x29A9}, {0x29A9, 0x29A8}, {0x29AA, 0x29AB}, {0x29AB, 0x29AA}, {0x29AC, 0x29AD},
    {0x29AD, 0x29AC}, {0x29AE, 0x29AF}, {0x29AF, 0x29AE}, {0x29B8, 0x2298}, {0x29C0, 0x29C1},
    {0x29C1, 0x29C0}, {0x29C4, 0x29C5}, {0x29C5, 0x29C4}, {0x29CF, 0x29D0}, {0x29D0, 0x29CF},
    {0x29D1, 0x29D2}, {0x29D2, 0x29D1}, {0x29D4, 0x29D5}, {0x29D5, 0x29D4}, {0x29D8, 0x29D9},
    {0x29D9, 0x29D8}, {0x29DA, 0x29DB}, {0x29DB, 0x29DA}, {0x29E8, 0x29E9}, {0x29E9, 0x29E8},
    {0x29F5, 0x2215}, {0x29F8, 0x29F9}, {0x29F9, 0x29F8}, {0x29FC, 0x29FD}, {0x29FD, 0x29FC},
    {0x2A2B, 0x2A2C}, {0x2A2C, 0x2A2B}, {0x2A2D, 0x2A2E}, {0x2A2E, 0x2A2D}, {0x2A34, 0x2A35},
    {0x2A35, 0x2A34}, {0x2A3C, 0x2A3D}, {0x2A3D, 0x2A3C}, {0x2A64, 0x2A65}, {0x2A65, 0x2A64},
    {0x2A79, 0x2A7A}, {0x2A7A, 0x2A79}, {0x2A7B, 0x2A7C}, {0x2A7C, 0x2A7B}, {0x2A7D, 0x2A7E},
    {0x2A7E, 0x2A7D}, {0x2A7F, 0x2A80}, {0x2A80, 0x2A7F}, {0x2A81, 0x2A82}, {0x2A82, 0x2A81},
    {0x2A83, 0x2A84}, {0x2A84, 0x2A83}, {0x2A85, 0x2A86}, {0x2A86, 0x2A85}, {0x2A87, 0x2A88},
    {0x2A88, 0x2A87}, {0x2A89, 0x2A8A}, {0x2A8A, 0x2A89}, {0x2A8B, 0x2A8C}, {0x2A8C, 0x2A8B},
    {0x2A8D, 0x2A8E}, {0x2A8E, 0x2A8D}, {0x2A8F, 0x2A90}, {0x2A90, 0x2A8F}, {0x2A91, 0x2A92},
    {0x2A92, 0x2A91}, {0x2A93, 0x2A94}, {0x2A94, 0x2A93}, {0x2A95, 0x2A96}, {0x2A96, 0x2A95},
    {0x2A97, 0x2A98}, {0x2A98, 0x2A97}, {0x2A99, 0x2A9A}, {0x2A9A, 0x2A99}, {0x2A9B, 0x2A9C},
    {0x2A9C, 0x2A9B}, {0x2A9D, 0x2A9E}, {0x2A9E, 0x2A9D}, {0x2A9F, 0x2AA0}, {0x2AA0, 0x2A9F},
    {0x2AA1, 0x2AA2}, {0x2AA2, 0x2AA1}, {0x2AA6, 0x2AA7}, {0x2AA7, 0x2AA6}, {0x2AA8, 0x2AA9},
    {0x2AA9, 0x2AA8}, {0x2AAA, 0x2AAB}, {0x2AAB, 0x2AAA}, {0x2AAC, 0x2AAD}, {0x2AAD, 0x2AAC},
    {0x2AAF, 0x2AB0}, {0x2AB0, 0x2AAF}, {0x2AB1, 0x2AB2}, {0x2AB2, 0x2AB1}, {0x2AB3, 0x2AB4},
    {0x2AB4, 0x2AB3}, {0x2AB5, 0x2AB6}, {0x2AB6, 0x2AB5}, {0x2AB7, 0x2AB8}, {0x2AB8, 0x2AB7},
    {0x2AB9, 0x2ABA}, {0x2ABA, 0x2AB9}, {0x2ABB, 0x2ABC}, {0x2ABC, 0x2ABB}, {0x2ABD, 0x2ABE},
    {0x2ABE, 0x2ABD}, {0x2ABF, 0x2AC0}, {0x2AC0, 0x2ABF}, {0x2AC1, 0x2AC2}, {0x2AC2, 0x2AC1},
    {0x2AC3, 0x2AC4}, {0x2AC4, 0x2AC3}, {0x2AC5, 0x2AC6}, {0x2AC6, 0x2AC5}, {0x2AC7, 0x2AC8},
    {0x2AC8, 0x2AC7}, {0x2AC9, 0x2ACA}, {0x2ACA, 0x2AC9}, {0x2ACB, 0x2ACC}, {0x2ACC, 0x2ACB},
    {0x2ACD, 0x2ACE}, {0x2ACE, 0x2ACD}, {0x2ACF, 0x2AD0}, {0x2AD0, 0x2ACF}, {0x2AD1, 0x2AD2},
    {0x2AD2, 0x2AD1}, {0x2AD3, 0x2AD4}, {0x2AD4, 0x2AD3}, {0x2AD5, 0x2AD6}, {0x2AD6, 0x2AD5},
    {0x2ADE, 0x22A6}, {0x2AE3, 0x22A9}, {0x2AE4, 0x22A8}, {0x2AE5, 0x22AB}, {0x2AEC, 0x2AED},
    {0x2AED, 0x2AEC}, {0x2AEE, 0x2224}, {0x2AF7, 0x2AF8}, {0x2AF8, 0x2AF7}, {0x2AF9, 0x2AFA},
    {0x2AFA, 0x2AF9}, {0x2BFE, 0x221F}, {0x2E02, 0x2E03}, {0x2E03, 0x2E02}, {0x2E04, 0x2E05},
    {0x2E05, 0x2E04}, {0x2E09, 0x2E0A}, {0x2E0A, 0x2E09}, {0x2E0C, 0x2E0D}, {0x2E0D, 0x2E0C},
    {0x2E1C, 0x2E1D}, {0x2E1D, 0x2E1C}, {0x2E20, 0x2E21}, {0x2E21, 0x2E20}, {0x2E22, 0x2E23},
    {0x2E23, 0x2E22}, {0x2E24, 0x2E25}, {0x2E25, 0x2E24}, {0x2E26, 0x2E27}, {0x2E27, 0x2E26},
    {0x2E28, 0x2E29}, {0x2E29, 0x2E28}, {0x3008, 0x3009}, {0x3009, 0x3008}, {0x300A, 0x300B},
    {0x300B, 0x300A}, {0x300C, 0x300D}, {0x300D, 0x300C}, {0x300E, 0x300F}, {0x300F, 0x300E},
    {0x3010, 0x3011}, {0x3011, 0x3010}, {0x3014, 0x3015}, {0x3015, 0x3014}, {0x3016, 0x3017},
    {0x3017, 0x3016}, {0x3018, 0x3019}, {0x3019, 0x3018}, {0x301A, 0x301B}, {0x301B, 0x301A},
    {0xFE59, 0xFE5A}, {0xFE5A, 0xFE59}, {0xFE5B, 0xFE5C}, {0xFE5C, 0xFE5B}, {0xFE5D, 0xFE5E},
    {0xFE5E, 0xFE5D}, {0xFE64, 0xFE65}, {0xFE65, 0xFE64}, {0xFF08, 0xFF09}, {0xFF09, 0xFF08},
    {0xFF1C, 0xFF1E}, {0xFF1E, 0xFF1C}, {0xFF3B, 0xFF3D}, {0xFF3D, 0xFF3B}, {0xFF5B, 0xFF5D},
    {0xFF5D, 0xFF5B}, {0xFF5F, 0xFF60}, {0xFF60, 0xFF5F}, {0xFF62, 0xFF63}, {0xFF63, 0xFF62},
};

// One lookup for both directions; the table decides which. A code point without a mapping comes
// back unchanged, so a caller can tell by comparing the result with its argument.
template <size_t N>
UInt32 MapCase(const CaseRange (&ranges)[N], UInt32 cp) {
  const CaseRange* end = ranges + N;
  // Finds the first range whose last value is not below cp. As the ranges are sorted and do not
  // overlap, no other range can contain cp.
  const CaseRange* it = std::lower_bound(
      ranges, end, cp, [](const CaseRange& r, UInt32 value) { return r.last < value; });
  // cp may lie in the gap before the range found: U+0040 lands on 0041 to 005A and is returned as
  // it is.
  if (it == end || cp < it->first) return cp;
  // With stride 2 only every other value has a mapping. In 0100 to 012E, U+0100 becomes U+0101,
  // while U+0101 lies at distance 1 and is returned unchanged, being lower case already.
  if ((cp - it->first) % it->stride != 0) return cp;
  // Computed as signed numbers because delta can be negative.
  return static_cast<UInt32>(static_cast<Int32>(cp) - it->delta);
}

}  // namespace

// Title-case letters have an entry in both tables: U+01C5 becomes U+01C6 here and U+01C4 in
// ToUpper.
UInt32 ToLower(UInt32 cp) { return MapCase(kLowerRanges, cp); }

UInt32 ToUpper(UInt32 cp) { return MapCase(kUpperRanges, cp); }

UInt32 GetMirroredChar(UInt32 cp) {
  const MirrorPair* end = kMirrorPairs + std::size(kMirrorPairs);
  const MirrorPair* it = std::lower_bound(
      kMirrorPairs, end, cp, [](const MirrorPair& p, UInt32 value) { return p.cp < value; });
  // The search stops at the first entry not below cp, so equality still has to be tested. 0 means
  // that there is no partner, and the caller has to keep its own character then.
  return it != end && it->cp == cp ? it->partner : 0;
}

// ---------------------------------------------------------------------------
// Character-set classification

const UnicodeBlock kUnicodeBlocks[kUnicodeBlockCount] = {
    {0x0000, 0x007F}, {0x0080, 0x00FF}, {0x0100, 0x017F}, {0x0180, 0x024F}, {0x0250, 0x02AF}, {0x02B0, 0x02FF},
    {0x0300, 0x036F}, {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x0500, 0x052F}, {0x0530, 0x058F}, {0x0590, 0x05FF},
    {0x0600, 0x06FF}, {0x0700, 0x074F}, {0x0780, 0x07BF}, {0x0900, 0x097F}, {0x0980, 0x09FF}, {0x0A00, 0x0A7F},
    {0x0A80, 0x0AFF}, {0x0B00, 0x0B7F}, {0x0B80, 0x0BFF}, {0x0C00, 0x0C7F}, {0x0C80, 0x0CFF}, {0x0D00, 0x0D7F},
    {0x0D80, 0x0DFF}, {0x0E00, 0x0E7F}, {0x0E80, 0x0EFF}, {0x0F00, 0x0FFF}, {0x1000, 0x109F}, {0x10A0, 0x10FF},
    {0x1100, 0x11FF}, {0x1200, 0x137F}, {0x13A0, 0x13FF}, {0x1400, 0x167F}, {0x1680, 0x169F}, {0x16A0, 0x16FF},
    {0x1700, 0x171F}, {0x1720, 0x173F}, {0x1740, 0x175F}, {0x1760, 0x177F}, {0x1780, 0x17FF}, {0x1800, 0x18AF},
    {0x1900, 0x194F}, {0x1950, 0x197F}, {0x19E0, 0x19FF}, {0x1D00, 0x1D7F}, {0x1E00, 0x1EFF}, {0x1F00, 0x1FFF},
    {0x2000, 0x206F}, {0x2070, 0x209F}, {0x20A0, 0x20CF}, {0x20D0, 0x20FF}, {0x2100, 0x214F}, {0x2150, 0x218F},
    {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2300, 0x23FF}, {0x2400, 0x243F}, {0x2440, 0x245F}, {0x2460, 0x24FF},
    {0x2500, 0x257F}, {0x2580, 0x259F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF}, {0x2700, 0x27BF}, {0x27C0, 0x27EF},
    {0x27F0, 0x27FF}, {0x2800, 0x28FF}, {0x2900, 0x297F}, {0x2980, 0x29FF}, {0x2A00, 0x2AFF}, {0x2B00, 0x2BFF},
    {0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}, {0x2FF0, 0x2FFF}, {0x3000, 0x303F}, {0x3040, 0x309F}, {0x30A0, 0x30FF},
    {0x3100, 0x312F}, {0x3130, 0x318F}, {0x3190, 0x319F}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF}, {0x3200, 0x32FF},
    {0x3300, 0x33FF}, {0x3400, 0x4DBF}, {0x4DC0, 0x4DFF}, {0x4E00, 0x9FFF}, {0xA000, 0xA48F}, {0xA490, 0xA4CF},
    {0xAC00, 0xD7AF}, {0xD800, 0xDB7F}, {0xDB80, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xF8FF}, {0xF900, 0xFAFF},
    {0xFB00, 0xFB4F}, {0xFB50, 0xFDFF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFE30, 0xFE4F}, {0xFE50, 0xFE6F},
    {0xFE70, 0xFEFF}, {0xFF00, 0xFFEF}, {0xFFF0, 0xFFFF},
};

namespace {

// Windows GDI character-set identifiers.
constexpr Int32 kAnsiCharset = 0;
constexpr Int32 kDefaultCharset = 1;
constexpr Int32 kShiftJisCharset = 128;
constexpr Int32 kHangulCharset = 129;
constexpr Int32 kChineseBig5Charset = 136;
constexpr Int32 kGreekCharset = 161;
constexpr Int32 kTurkishCharset = 162;
constexpr Int32 kVietnameseCharset = 163;
constexpr Int32 kHebrewCharset = 177;
constexpr Int32 kArabicCharset = 178;
constexpr Int32 kBalticCharset = 186;
constexpr Int32 kRussianCharset = 204;
constexpr Int32 kThaiCharset = 222;
constexpr Int32 kEastEuropeCharset = 238;

// Returns the position in the block table, which ClassifyCharset uses as a plain number. Inserting
// or removing a block would shift the later positions and change what those numbers mean. A unit
// in a gap between blocks, such as U+0750, gives -1.
Int32 FindBlock(UInt32 unit) {
  const UnicodeBlock* end = kUnicodeBlocks + kUnicodeBlockCount;
  const UnicodeBlock* it = std::lower_bound(
      kUnicodeBlocks, end, unit, [](const UnicodeBlock& b, UInt32 value) { return b.last < value; });
  if (it == end || unit < it->first) return -1;
  return static_cast<Int32>(it - kUnicodeBlocks);
}

// Compares every unit of the text with every entry of the set until one matches, which is why the
// classifier calls it only after a block test. Taking the array by reference lets the compiler
// supply N.
template <size_t N>
bool ContainsAnyOf(const Unicode* units, Int32 count, const Unicode (&set)[N]) {
  for (Int32 i = 0; i < count; ++i) {
    if (std::find(set, set + N, units[i]) != set + N) return true;
  }
  return false;
}

// Letters with a horn and combining tone marks. All of them lie in block 3 (0180 to 024F) or block
// 6 (0300 to 036F), the two the classifier tests before it scans for them.
constexpr Unicode kVietnameseUnits[] = {0x01A0, 0x01A1, 0x01AF, 0x01B0, 0x0300,
                                        0x0301, 0x0303, 0x0309, 0x0323};
// U+015E and U+015F are also in the Turkish list, and U+015A and U+015B in the Baltic one.
// ClassifyCharset asks this list first, so those letters count as East European.
constexpr Unicode kEastEuropeUnits[] = {
    0x010E, 0x010F, 0x011A, 0x011B, 0x0139, 0x013A, 0x013D, 0x013E, 0x0147, 0x0148,
    0x0150, 0x0151, 0x0154, 0x0155, 0x0158, 0x0159, 0x015A, 0x015B, 0x015E, 0x015F,
    0x0162, 0x0163, 0x0164, 0x0165, 0x016E, 0x016F, 0x0170, 0x0171};
constexpr Unicode kTurkishUnits[] = {0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F};
// Like the East European and Turkish lists, this one stays within block 2 (0100 to 017F). A letter
// added from another block would be missed unless the block test in ClassifyCharset is widened
// too.
constexpr Unicode kBalticUnits[] = {
    0x0100, 0x0101, 0x0112, 0x0113, 0x0116, 0x0117, 0x0122, 0x0123, 0x012A, 0x012B,
    0x012E, 0x012F, 0x0136, 0x0137, 0x013B, 0x013C, 0x0145, 0x0146, 0x014C, 0x014D,
    0x0156, 0x0157, 0x015A, 0x015B, 0x016A, 0x016B, 0x0172, 0x0173};

}  // namespace

CharsetInfo ClassifyCharset(const Unicode* units, Int32 count) {
  CharsetInfo info{};
  // Null, zero and negative counts return before any block is marked.
  if (units == nullptr || count <= 0) return info;
  // Records only whether a block occurs, not how often, so a single Hangul syllable in a long
  // Latin text is enough to give the Hangul charset.
  for (Int32 i = 0; i < count; ++i) {
    // Works on units, so a character above U+FFFF marks the surrogate blocks 91 to 93, which no
    // test below asks for.
    const Int32 block = FindBlock(units[i]);
    if (block >= 0) info.block_present[block] = 1;
  }
  // The numbers passed in are positions in kUnicodeBlocks, counted from 0; one present block is
  // enough.
  auto has = [&](std::initializer_list<int> blocks) {
    for (int b : blocks)
      if (info.block_present[b]) return true;
    return false;
  };

  // The first match wins, so the order of the branches is their priority. Block 94 is the private
  // use area E000 to F8FF and block 104 is FFF0 to FFFF; either one gives charset 0, whatever else
  // the text contains.
  if (has({94, 104})) {
    info.charset = kAnsiCharset;
  } else if (has({90, 79})) {
    // Block 90 holds the Hangul syllables and 79 the compatibility jamo. This has to come before
    // the ideograph test, because Korean text can contain ideographs too.
    info.charset = kHangulCharset;
  } else if (has({78, 81})) {
    // Blocks 78 and 81 are Bopomofo, which can also stand beside ideographs and so must be asked
    // for first.
    info.charset = kChineseBig5Charset;
  } else if (has({73, 75, 76, 77, 82, 83, 84, 85, 87, 95, 100})) {
    // Kana, ideographs and CJK symbols. Block 87 is 4E00 to 9FFF, so ideographs without Hangul or
    // Bopomofo give 128.
    info.charset = kShiftJisCharset;
  } else if (has({11})) {
    // From here on one block stands for one script, and the order settles mixed text: Hebrew with
    // Arabic gives 177, Cyrillic with Arabic gives 204.
    info.charset = kHebrewCharset;
  } else if (has({8})) {
    info.charset = kRussianCharset;
  } else if (has({12})) {
    info.charset = kArabicCharset;
  } else if (has({7})) {
    info.charset = kGreekCharset;
  } else if (has({25})) {
    info.charset = kThaiCharset;
  } else if (has({3, 6}) && ContainsAnyOf(units, count, kVietnameseUnits)) {
    // The block test is a quick filter and the listed units decide. U+01A1 passes both and gives
    // 163; U+0180 lies in block 3 too but is not listed, so the chain goes on.
    info.charset = kVietnameseCharset;
  } else if (has({2}) && ContainsAnyOf(units, count, kEastEuropeUnits)) {
    info.charset = kEastEuropeCharset;
  } else if (has({2}) && ContainsAnyOf(units, count, kTurkishUnits)) {
    // Reached only when no East European unit is present. U+011F alone gives 162, but with U+015F
    // beside it the branch above has already answered 238.
    info.charset = kTurkishCharset;
  } else if (has({2}) && ContainsAnyOf(units, count, kBalticUnits)) {
    info.charset = kBalticCharset;
  } else if (has({0, 1, 2, 5, 48, 50, 52})) {
    // Latin text and common symbols without any of the listed letters: "abc" gives 1.
    info.charset = kDefaultCharset;
  } else {
    // Text whose blocks no branch asks for, such as Devanagari (block 15) without a single space,
    // since a space would mark block 0 and give 1.
    info.charset = 0;
  }
  return info;
}

// ---------------------------------------------------------------------------
// Encoding detection, integer form

Int32 DetectBOM(const UChar* bytes, UInt32 len) {
  // This and the next functions only forward to the detector, for callers that keep the encoding
  // as an integer; the result converts to Int32 implicitly.
  return Common::UTFEncodingDetector::DetectBOM(bytes, len);
}
Int32 DetectEncoding(const UChar* bytes, UInt32 len) {
  return Common::UTFEncodingDetector::DetectEncoding(bytes, len);
}
Int32 ValidateUTF8(const UChar* bytes, UInt32 len) {
  return Common::UTFEncodingDetector::ValidateUTF8(bytes, len);
}
bool IsBigEndianEncoding(Int32 encoding) {
  return Common::UTFEncodingDetector::IsBigEndianEncoding(encoding);
}
bool IsUTF8Encoding(Int32 encoding) { return Common::UTFEncodingDetector::IsUTF8Encoding(encoding); }
bool IsUTF16Encoding(Int32 encoding) {
  return Common::UTFEncodingDetector::IsUTF16Encoding(encoding);
}
bool IsUTF32Encoding(Int32 encoding) {
  return Common::UTFEncodingDetector::IsUTF32Encoding(encoding);
}

}  // namespace Uni

namespace Common {

using Encoding = UTFEncodingDetector::Encoding;

Encoding UTFEncodingDetector::DetectBOM(const UInt8* data, UInt32 len) {
  if (data == nullptr) return eUnknown;
  if (len >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return eUTF8BOM;
  if (len >= 4) {
    // FF FE 00 00 begins with FF FE, the UTF-16 mark. The four-byte marks must therefore be tried
    // first, or marked UTF-32 text would be taken for UTF-16.
    if (data[0] == 0xFF && data[1] == 0xFE && data[2] == 0x00 && data[3] == 0x00)
      return eUTF32LEBOM;
    if (data[0] == 0x00 && data[1] == 0x00 && data[2] == 0xFE && data[3] == 0xFF)
      return eUTF32BEBOM;
  }
  // Also serves buffers of 2 or 3 bytes, which are too short for the four-byte tests.
  if (len >= 2) {
    if (data[0] == 0xFF && data[1] == 0xFE) return eUTF16LEBOM;
    if (data[0] == 0xFE && data[1] == 0xFF) return eUTF16BEBOM;
  }
  return eUnknown;
}

Encoding UTFEncodingDetector::ValidateUTF8(const UInt8* data, UInt32 len) {
  // An empty buffer gives no evidence and is not called UTF-8.
  if (data == nullptr || len == 0) return eUnknown;
  UInt32 i = 0;
  while (i < len) {
    const UInt8 b = data[i];
    // A zero byte rules UTF-8 out. Otherwise UTF-16 text such as 41 00 would pass as two ASCII
    // bytes and never reach the tests for zero bytes in DetectEncoding.
    if (b == 0) return eUnknown;
    if (b < 0x80) {
      ++i;
      continue;
    }
    UInt32 trail;
    // C0 and C1 could only begin overlong forms of ASCII, and leads from F5 up would exceed
    // U+10FFFF, so these bytes end the test, as does a continuation byte in lead position.
    if (b >= 0xC2 && b <= 0xDF)
      trail = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      trail = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      trail = 3;
    else
      return eUnknown;
    // i is below len, so the subtraction cannot wrap. A sequence cut off at the end counts as a
    // failure, so a piece of UTF-8 text split inside a character gives eUnknown.
    if (len - i - 1 < trail) return eUnknown;
    for (UInt32 k = 1; k <= trail; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return eUnknown;
    }
    i += trail + 1;
  }
  // Pure ASCII arrives here too and is reported as UTF-8.
  return eUTF8;
}

Encoding UTFEncodingDetector::DetectEncoding(const UInt8* data, UInt32 len) {
  // A byte-order mark settles the question before any guessing starts.
  const Encoding bom = DetectBOM(data, len);
  if (bom != eUnknown) return bom;
  if (data == nullptr || len == 0) return eUnknown;
  // Must come before the zero-byte counts: text that passes has no zero byte, so they could say
  // nothing about it.
  if (ValidateUTF8(data, len) == eUTF8) return eUTF8;

  bool has_zero_unit = false;
  // Looks at aligned pairs only. "A" in UTF-32 is 41 00 00 00 and holds a 00 00 pair, while UTF-16
  // holds one only for U+0000. In 41 00 00 42 the two zeros belong to different units and do not
  // count.
  for (UInt32 i = 0; i + 1 < len; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) {
      has_zero_unit = true;
      break;
    }
  }
  if (!has_zero_unit) {
    // In UTF-16 the high byte of a Latin unit is zero. 41 00 42 00 has its zeros at odd offsets
    // and gives eUTF16LE; 00 41 00 42 has them at even offsets and gives eUTF16BE. A tie decides
    // nothing and falls through.
    UInt32 even_zeros = 0, odd_zeros = 0;
    for (UInt32 i = 0; i < len; ++i) {
      if (data[i] == 0) ++((i & 1) ? odd_zeros : even_zeros);
    }
    if (even_zeros > odd_zeros) return eUTF16BE;
    if (odd_zeros > even_zeros) return eUTF16LE;
  }

  // UTF-32 text always comes in whole groups of four bytes; a buffer that
  // ends in a partial group is not UTF-32.
  if (len < 4 || len % 4 != 0) return eUnknown;
  // Both orders start as possible, and each group of four can only rule one out. The top byte of a
  // word must be zero: 41 00 00 00 begins with 41, which excludes big-endian and leaves
  // little-endian.
  bool big_endian = true, little_endian = true;
  for (UInt32 i = 0; i < len; i += 4) {
    if (!(data[i] == 0 && data[i + 1] <= 0x80)) big_endian = false;
    if (!(data[i + 3] == 0 && data[i + 2] <= 0x80)) little_endian = false;
  }
  // A buffer can fit both orders, as 00 00 41 00 does; big-endian is asked first and wins.
  if (big_endian) return eUTF32BE;
  if (little_endian) return eUTF32LE;
  return eUnknown;
}

bool UTFEncodingDetector::IsBigEndianEncoding(Int32 encoding) {
  // Any other number, eUnknown and UTF-8 included, gives false, so false does not mean
  // little-endian.
  return encoding == eUTF16BEBOM || encoding == eUTF16BE || encoding == eUTF32BEBOM ||
         encoding == eUTF32BE;
}

bool UTFEncodingDetector::IsUTF16Encoding(Int32 encoding) {
  // Relies on the UTF-16 enumerators standing together from eUTF16LEBOM to eUTF16BE; another
  // enumerator placed between them would count as UTF-16.
  return encoding >= eUTF16LEBOM && encoding <= eUTF16BE;
}

bool UTFEncodingDetector::IsUTF32Encoding(Int32 encoding) {
  // Depends on the enumerator order in the same way, from eUTF32LEBOM to eUTF32BE.
  return encoding >= eUTF32LEBOM && encoding <= eUTF32BE;
}

bool UTFEncodingDetector::IsUTF8Encoding(Int32 encoding) {
  return encoding == eUTF8BOM || encoding == eUTF8;
}

}  // namespace Common
}  // namespace kyv
