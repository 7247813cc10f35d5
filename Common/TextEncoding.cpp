/*
 * Converts between encoded bytes and UTF-16 units. DecodeText picks a decoder by encoding, and the
 * single-byte encodings share one loop that takes a mapping function. The encoders either measure
 * (null output) or write within a capacity, so a caller can run the same function twice, first for
 * the size and then for the bytes. DecodeName and ConvertToName form a pair: the escapes written
 * by the first must be exactly those undone by the second, so a change to one needs the matching
 * change in the other.
 */
#include "Common/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/StringStream.h"
#include "Common/UString.h"
#include "Common/UnicodeUtils.h"

namespace kyv {

namespace {

// Being non-zero, this does not end DecodeSingleBytes, so the text after an undefined code is
// kept.
constexpr Unicode kBad = 0xFFFD;

// PDFDocEncoding: byte 0 decodes to 0, undefined codes to U+FFFD.
constexpr Unicode kPDFDocTable[256] = {
    0x0000, kBad,   kBad,   kBad,   kBad,   kBad,   kBad,   kBad,    // 00
    kBad,   0x0009, 0x000A, kBad,   kBad,   0x000D, kBad,   kBad,    // 08
    kBad,   kBad,   kBad,   kBad,   kBad,   kBad,   kBad,   kBad,    // 10
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, kBad,    // 78
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kBad,    // 98
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, kBad,   0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Windows code page 1252 from 0x80 to 0x9F; the rest is Latin-1.
constexpr Unicode kWinAnsiHigh[32] = {
    0x20AC, kBad,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kBad,   0x017D, kBad,    // 88
    kBad,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kBad,   0x017E, 0x0178,  // 98
};

// The PDFDocEncoding codes of the units outside the identity ranges, sorted
// by unit.
struct PDFDocCode {
  Unicode unit;
  UInt8 byte;
};
// UnicodeToPDFDocEncoding finds rows by binary search, so a row out of unit order could be missed.
// Each row mirrors an entry of kPDFDocTable: 0x20AC stands at index 0xA0 there and maps to 0xA0
// here.
constexpr PDFDocCode kPDFDocCodes[] = {
    {0x0131, 0x9A}, {0x0141, 0x95}, {0x0142, 0x9B}, {0x0152, 0x96}, {0x0153, 0x9C},
    {0x0160, 0x97}, {0x0161, 0x9D}, {0x0178, 0x98}, {0x017D, 0x99}, {0x017E, 0x9E},
    {0x0192, 0x86}, {0x02C6, 0x1A}, {0x02C7, 0x19}, {0x02D8, 0x18}, {0x02D9, 0x1B},
    {0x02DA, 0x1E}, {0x02DB, 0x1D}, {0x02DC, 0x1F}, {0x02DD, 0x1C}, {0x2013, 0x85},
    {0x2014, 0x84}, {0x2018, 0x8F}, {0x2019, 0x90}, {0x201A, 0x91}, {0x201C, 0x8D},
    {0x201D, 0x8E}, {0x201E, 0x8C}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2022, 0x80},
    {0x2026, 0x83}, {0x2030, 0x8B}, {0x2039, 0x88}, {0x203A, 0x89}, {0x2044, 0x87},
    {0x20AC, 0xA0}, {0x2122, 0x92}, {0x2212, 0x8A}, {0xFB01, 0x93}, {0xFB02, 0x94},
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Needs p < end, since p[0] is read unchecked. A backslash that is the last byte does not count.
bool IsBackslashX(const char* p, const char* end) {
  return p[0] == '\\' && p + 1 < end && p[1] == 'x';
}

// Single-byte encodings: one unit a byte, ending at the first byte that
// decodes to 0; the units after it stay zero so the length is len.
template <typename Decode>
void DecodeSingleBytes(std::u16string& out, const UChar* bytes, UInt32 len, Decode decode) {
  out.assign(len, 0);
  for (UInt32 i = 0; i < len; ++i) {
    const Unicode unit = decode(bytes[i]);
    if (unit == 0) break;
    out[i] = unit;
  }
}

// UTF-16 byte pairs into a text already sized to their count; stops at a
// zero unit, which leaves the rest zero.
void DecodeUTF16Pairs(std::u16string& out, const UChar* bytes, UInt32 byte_count,
                      bool big_endian) {
  // An odd last byte is dropped: 5 bytes give 2 units, and the loop bound keeps bytes[i + 1]
  // inside the input.
  out.assign(byte_count / 2, 0);
  for (UInt32 i = 0; i + 1 < byte_count; i += 2) {
    // The bytes 20 AC give U+20AC in big-endian order; little-endian text holds the same unit as
    // AC 20.
    const Unicode unit = big_endian ? static_cast<Unicode>((bytes[i] << 8) | bytes[i + 1])
                                    : static_cast<Unicode>((bytes[i + 1] << 8) | bytes[i]);
    if (unit == 0) break;
    out[i / 2] = unit;
  }
}

void DecodeUTF8(std::u16string& out, const char* bytes, UInt32 len) {
  Uni::ToUTF16Native(bytes, len, out);
}

// Well-formed UTF-8 without zero bytes, in its shortest form and without
// encoded surrogates or values above U+10FFFF: exactly the bytes that come
// back unchanged from their UTF-16 form. The general validator lets overlong
// forms and surrogates through, which would throw or change a name's bytes.
bool IsStrictUTF8(const UChar* bytes, UInt32 len) {
  if (Uni::ValidateUTF8(bytes, len) != Common::UTFEncodingDetector::eUTF8) return false;
  for (UInt32 i = 0; i < len;) {
    const UChar b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The validator has checked the lead bytes and continuation bytes.
    const UChar next = bytes[i + 1];
    // Examples of what is refused here: E0 80 80 is an overlong form, ED A0 80 would be the
    // surrogate U+D800, and F4 90 80 80 would be U+110000.
    if ((b == 0xE0 && next < 0xA0) || (b == 0xED && next > 0x9F) || (b == 0xF0 && next < 0x90) ||
        (b == 0xF4 && next > 0x8F))
      return false;
    // The lead byte gives the sequence length: below E0 two bytes, below F0 three, otherwise four.
    i += b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  }
  return true;
}

// Decides once for the whole name: if all bytes are strict UTF-8 they are decoded as characters,
// otherwise every byte from 0x80 is escaped, even those that belong to a valid sequence. The
// second form appends to `out`, so the text must arrive empty, as DecodeText ensures.
void DecodeName(std::u16string& out, const char* bytes, UInt32 len) {
  const char* end = bytes + len;
  const UChar* ubytes = reinterpret_cast<const UChar*>(bytes);
  if (IsStrictUTF8(ubytes, len)) {
    UInt32 escapes = 0;
    for (const char* p = bytes; p < end; ++p) escapes += IsBackslashX(p, end) ? 1 : 0;
    if (escapes == 0) {
      DecodeUTF8(out, bytes, len);
      return;
    }
    // Double every backslash that precedes an 'x' so that the text cannot be
    // mistaken for an escaped byte.
    const UInt64 copy_len = static_cast<UInt64>(len) + escapes;
    // Copies of up to 128 bytes stay on the stack; a longer one lives in heap_copy, which frees it
    // on return and also when the decoder throws.
    char inline_copy[128];
    std::unique_ptr<char[]> heap_copy;
    char* copy = inline_copy;
    if (copy_len > sizeof inline_copy) {
      heap_copy.reset(new char[copy_len]);
      copy = heap_copy.get();
    }
    char* o = copy;
    for (const char* p = bytes; p < end; ++p) {
      if (IsBackslashX(p, end)) *o++ = '\\';
      *o++ = *p;
    }
    DecodeUTF8(out, copy, static_cast<UInt32>(copy_len));
    return;
  }

  auto append_escape = [&out](UChar b) {
    out += u'\\';
    out += u'x';
    out += static_cast<Unicode>(kHexDigits[b >> 4]);
    out += static_cast<Unicode>(kHexDigits[b & 0x0F]);
  };
  // Four units is the longest form of a byte, so the appends below stay within this reservation.
  out.reserve(static_cast<size_t>(len) * 4);
  for (const char* p = bytes; p < end; ++p) {
    const UChar b = static_cast<UChar>(*p);
    if (b >= 0x80) {
      append_escape(b);
    } else if (b == '\\') {
      // A plain backslash just before an escape would read back as the first
      // half of a doubled backslash, so a run of backslashes that ends at a
      // byte from 0x80 is written as escapes too.
      const char* run_end = p;
      while (run_end < end && *run_end == '\\') ++run_end;
      // For the bytes 5C FF, a plain backslash followed by \xFF would look like a doubled
      // backslash before 'x'. Escaping both gives \x5C\xFF, which ConvertToName turns back into 5C
      // FF.
      const bool escape_run = run_end < end && static_cast<UChar>(*run_end) >= 0x80;
      for (; p < run_end; ++p) {
        if (escape_run) {
          append_escape('\\');
        } else {
          out += u'\\';
          // Only the last backslash of a run can stand before an 'x', so a run grows by at most
          // one.
          if (IsBackslashX(p, end)) out += u'\\';
        }
      }
      --p;  // the loop steps onto the byte after the run
    } else {
      out += static_cast<Unicode>(b);
    }
  }
}

// Takes the line from the caller so that the exception tells which check failed.
[[noreturn]] void ThrowBadName(Int32 line) {
  throw Common::Exception("!bad_name_encoding", line, __FILE__, "kyv::UString::ConvertToName",
                          "%s", "UString does not represent a name");
}

}  // namespace

Unicode PDFDocEncodingToUnicode(UInt8 byte) { return kPDFDocTable[byte]; }

Unicode WinAnsiToUnicode(UInt8 byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWinAnsiHigh[byte - 0x80] : static_cast<Unicode>(byte);
}

// Units in the identity ranges keep their value as the byte; the rest are looked up. U+00A0 is
// outside the ranges because byte 0xA0 holds U+20AC, and U+00AD because byte 0xAD is undefined.
// When the result is false, *byte has not been written.
bool UnicodeToPDFDocEncoding(Unicode unit, UInt8* byte) {
  if (unit == 0x09 || unit == 0x0A || unit == 0x0D || (unit >= 0x20 && unit <= 0x7E) ||
      (unit >= 0xA1 && unit <= 0xAC) || (unit >= 0xAE && unit <= 0xFF)) {
    *byte = static_cast<UInt8>(unit);
    return true;
  }
  const PDFDocCode* end = kPDFDocCodes + std::size(kPDFDocCodes);
  // Finds the first row whose unit is not below the wanted one; that row may belong to a larger
  // unit, hence the equality test after it.
  const PDFDocCode* it = std::lower_bound(
      kPDFDocCodes, end, unit, [](const PDFDocCode& c, Unicode u) { return c.unit < u; });
  if (it == end || it->unit != unit) return false;
  *byte = it->byte;
  return true;
}

void DecodeText(std::u16string& out, const char* bytes, Int32 len, TextEncoding enc) {
  // Cleared before the null check, so `out` is empty when that exception leaves. DecodeName and
  // the early return for a zero count rely on it too.
  out.clear();
  if (bytes == nullptr)
    throw Common::Exception("buf", __LINE__, __FILE__, "kyv::IMPL_KYV_UStringAssignAscii", "%s",
                            "");
  const UInt32 count = len < 0 ? static_cast<UInt32>(std::strlen(bytes)) : static_cast<UInt32>(len);
  if (count == 0) return;
  const UChar* ubytes = reinterpret_cast<const UChar*>(bytes);

  switch (enc) {
    case TextEncoding::kAscii:
    case TextEncoding::kRaw:
      DecodeSingleBytes(out, ubytes, count, [](UChar b) { return static_cast<Unicode>(b); });
      return;
    case TextEncoding::kPDFDocEncoding:
      DecodeSingleBytes(out, ubytes, count, PDFDocEncodingToUnicode);
      return;
    case TextEncoding::kWinAnsi:
      DecodeSingleBytes(out, ubytes, count, WinAnsiToUnicode);
      return;
    case TextEncoding::kPDFText:
      // The mark decides the form and is not part of the text: FE FF 00 41 gives "A". Without a
      // known mark the bytes are read as PDFDocEncoding.
      if (count >= 2 && ubytes[0] == 0xFE && ubytes[1] == 0xFF) {
        DecodeUTF16Pairs(out, ubytes + 2, count - 2, true);
      } else if (count >= 2 && ubytes[0] == 0xFF && ubytes[1] == 0xFE) {
        DecodeUTF16Pairs(out, ubytes + 2, count - 2, false);
      } else if (count >= 3 && ubytes[0] == 0xEF && ubytes[1] == 0xBB && ubytes[2] == 0xBF) {
        DecodeUTF8(out, bytes + 3, count - 3);
      } else {
        DecodeSingleBytes(out, ubytes, count, PDFDocEncodingToUnicode);
      }
      return;
    case TextEncoding::kUTF16BE:
      // Only FE FF is dropped here. A leading FF FE is not a sign of the other byte order and
      // decodes to the unit U+FFFE.
      if (count >= 2 && ubytes[0] == 0xFE && ubytes[1] == 0xFF)
        DecodeUTF16Pairs(out, ubytes + 2, count - 2, true);
      else
        DecodeUTF16Pairs(out, ubytes, count, true);
      return;
    case TextEncoding::kUTF8:
      DecodeUTF8(out, bytes, count);
      return;
    case TextEncoding::kName:
      DecodeName(out, bytes, count);
      return;
  }
  // Any other value decodes to the empty text.
}

void IMPL_KYV_UStringAssignAscii(UString* target, const char* bytes, Int32 len, TextEncoding enc) {
  DecodeText(target->GetRep(), bytes, len, enc);
}

// Chooses one form for the whole text before writing anything, so the measuring call and the
// writing call agree on it. When the buffer is too small the text is cut, and the result is the
// smaller count actually written.
Int32 EncodePDFText(const Unicode* units, Int32 count, char* out, Int32 capacity,
                    bool force_unicode) {
  if (count < 0) count = 0;
  bool single_byte = !force_unicode;
  // Stops at the first unit without a byte; that one unit turns the whole text into UTF-16.
  for (Int32 i = 0; single_byte && i < count; ++i) {
    UInt8 byte;
    single_byte = UnicodeToPDFDocEncoding(units[i], &byte);
  }
  if (single_byte) {
    if (out == nullptr) return count;
    // A negative capacity counts as 0, so nothing is written.
    const Int32 n = std::min(count, std::max(capacity, 0));
    for (Int32 i = 0; i < n; ++i) {
      UInt8 byte = 0;
      // The result can be ignored because the scan above has already converted each of these
      // units.
      UnicodeToPDFDocEncoding(units[i], &byte);
      out[i] = static_cast<char>(byte);
    }
    return n;
  }

  // Two bytes a unit plus the mark. The sum is 64-bit because a count of 1073741823 already needs
  // 2147483648, one more than Int32 holds; the reported size is capped there.
  const Int64 needed = 2 * static_cast<Int64>(count) + 2;
  if (out == nullptr) return static_cast<Int32>(std::min<Int64>(needed, 0x7FFFFFFF));
  if (capacity < 2) return 0;
  out[0] = static_cast<char>(0xFE);
  out[1] = static_cast<char>(0xFF);
  Int32 pos = 2;
  // Writes whole units only: with capacity 5 and three units, the mark and one unit go out and 4
  // is returned.
  for (Int32 i = 0; i < count && pos + 2 <= capacity; ++i) {
    out[pos++] = static_cast<char>(units[i] >> 8);
    out[pos++] = static_cast<char>(units[i] & 0xFF);
  }
  return pos;
}

Int32 EncodeAscii(const Unicode* units, Int32 count, char* out, Int32 capacity, bool terminate,
                  bool latin1) {
  if (count < 0) count = 0;
  const Unicode limit = latin1 ? 255 : 127;
  if (out == nullptr) {
    Int64 needed = count + (terminate ? 1 : 0);
    // An escape takes six bytes instead of the one already counted. U+20AC with a terminator needs
    // 1 + 1 + 5 = 7.
    for (Int32 i = 0; i < count; ++i)
      if (units[i] > limit) needed += 5;
    return static_cast<Int32>(std::min<Int64>(needed, 0x7FFFFFFF));
  }
  if (capacity <= 0) return 0;

  // With a terminator a form must leave one byte free after it.
  const Int32 room = terminate ? capacity - 1 : capacity;
  Int32 pos = 0;
  for (Int32 i = 0; i < count; ++i) {
    const Unicode unit = units[i];
    if (unit <= limit) {
      if (pos + 1 > room) break;
      out[pos++] = static_cast<char>(unit);
    } else {
      // An escape is written whole or not at all, and the first form that does not fit ends the
      // text. For "A" and U+20AC with capacity 7 and a terminator, room is 6, so only "A" and the
      // zero byte are written.
      if (pos + 6 > room) break;
      out[pos++] = '\\';
      out[pos++] = 'U';
      // Four bits a digit, highest first: U+20AC is written as \U20AC.
      out[pos++] = kHexDigits[(unit >> 12) & 0x0F];
      out[pos++] = kHexDigits[(unit >> 8) & 0x0F];
      out[pos++] = kHexDigits[(unit >> 4) & 0x0F];
      out[pos++] = kHexDigits[unit & 0x0F];
    }
  }
  // Fits, because pos is at most room, which is one less than capacity.
  if (terminate) out[pos++] = '\0';
  return pos;
}

void WriteUtf8(iStringStream& sink, const Unicode* units, UInt32 count) {
  if (count == 0) {
    sink.GetWriteChars(0);
    return;
  }
  // Measured first, because the sink must hand out an area of exactly the size the conversion
  // fills.
  const UInt32 size = Uni::CountUTF8BytesFromUTF16Native(units, count);
  MutableChars area = sink.GetWriteChars(size);
  Uni::UTF16ToUTF8Partial(units, count, area.Data(), size);
}

// Copies the stretches between escapes as UTF-8 and each escape as one raw byte: the units A\xFFB
// give the bytes 41 FF 42. The raw byte must not pass through WriteUtf8, which would turn U+00FF
// into two bytes. Stretches before a broken escape are already in the sink when the exception
// leaves.
StringRef ConvertToName(const Unicode* units, UInt32 count, iStringStream& sink) {
  if (count == 0) {
    sink.GetWriteChars(0);
    return sink.GetString();
  }
  auto is_escape = [&](UInt32 i) { return units[i] == u'\\' && i + 1 < count && units[i + 1] == u'x'; };

  UInt32 run_start = 0;
  UInt32 i = 0;
  while (i < count) {
    if (!is_escape(i)) {
      ++i;
      continue;
    }
    WriteUtf8(sink, units + run_start, i - run_start);
    // For \\x the first backslash is not an escape start and was written with the stretch above.
    // The second is skipped and the next stretch begins at the 'x', which gives the two bytes \x.
    if (i > 0 && units[i - 1] == u'\\') {
      // The second half of a doubled backslash: the text "\x" itself.
      run_start = i + 1;
      i += 2;
      continue;
    }
    // Both digits must exist: the last index read is i + 3.
    if (i + 3 >= count) ThrowBadName(__LINE__);
    const char digits[2] = {static_cast<char>(units[i + 2] & 0xFF),
                            static_cast<char>(units[i + 3] & 0xFF)};
    UInt32 value = 0;
    // \x00 is refused like a bad digit, since a PDF name cannot hold a zero byte.
    if (!StringRef(digits, 2).HexToUInt32(&value) || value == 0) ThrowBadName(__LINE__);
    sink.GetWriteChars(1).Data()[0] = static_cast<char>(value);
    i += 4;
    run_start = i;
  }
  // Writes what follows the last escape, or the whole text when there was none.
  WriteUtf8(sink, units + run_start, count - run_start);
  return sink.GetString();
}

StringRef ConvertToName(const UString& text, iStringStream& sink) {
  return ConvertToName(text.GetBuffer(), text.GetLength(), sink);
}

}  // namespace kyv
