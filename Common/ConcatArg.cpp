/*
 * Turns a backward-linked chain of numbers, strings, hex bytes and format changes into text in a
 * sink. The constructors record a kind, a value or borrowed pointer, and the link before;
 * formatting waits until WriteTo runs. WriteTo collects the links, sums an upper bound of their
 * widths, reserves that many characters in one request, formats the pieces into the area and gives
 * back the surplus. Width and Format must therefore agree on each kind, and both passes go in text
 * order because a format piece changes how later numbers come out.
 */
#include "Common/ConcatArg.h"

#include <cstring>

#include "Common/FlexVector.h"
#include "Common/StbSprintf.h"
#include "Common/StringStream.h"

namespace kyv {

namespace {

const char* const kDefaultFormats[5] = {nullptr, "%g", "%i", "%u", "%x"};

// Upper bounds for the default formats: -2147483648 takes 11 characters, 4294967295 takes 10 and
// 18446744073709551615 takes 20. A kind without an entry gives 0, so it must be measured in Width
// or write nothing.
UInt32 FixedWidth(UInt32 kind) {
  switch (kind) {
    case ConcatArg::kDouble: return 16;
    case ConcatArg::kInt32: return 11;
    case ConcatArg::kUInt32: return 10;
    case ConcatArg::kHex32: return 8;
    case ConcatArg::kColor: return 8;
    case ConcatArg::kInt64: return 21;
    case ConcatArg::kUInt64: return 20;
    case ConcatArg::kHex64: return 16;
    default: return 0;
  }
}

}  // namespace

// Access to the private value for the writer below.
struct ConcatArgAccess {
  static UInt32 Width(const ConcatArg& a, const char* const* formats);
  static UInt32 Format(const ConcatArg& a, char* out, UInt32 room, const char** formats);
  static const ConcatArg* Previous(const ConcatArg& a) { return a.m_previous; }
  // Meaningful for a kArray link alone; the other kinds keep text, bytes, a format string or a
  // number in the same union.
  static const ConcatArg* ArrayLinks(const ConcatArg& a) {
    return static_cast<const ConcatArg*>(a.m_value.span.data);
  }
  static UInt32 Count(const ConcatArg& a) { return a.m_value.span.count; }
};

// A null pointer counts as empty text.
ConcatArg::ConcatArg(const char* text) : ConcatArg(StringRef(text ? text : "")) {}
ConcatArg::ConcatArg(const std::string& text) : ConcatArg(StringRef(text)) {}
ConcatArg::ConcatArg(StringRef text) : ConcatArg(text, nullptr) {}
ConcatArg::ConcatArg(Format format) : ConcatArg(format, nullptr) {}

// The delegated constructor sets link and kind; the body then stores the union member that Width
// and Format read for that kind, so the two must match.
ConcatArg::ConcatArg(double v, const ConcatArg* p) : ConcatArg(KindTag{kDouble}, p) { m_value.d = v; }
ConcatArg::ConcatArg(Int32 v, const ConcatArg* p) : ConcatArg(KindTag{kInt32}, p) { m_value.i32 = v; }
ConcatArg::ConcatArg(UInt32 v, const ConcatArg* p) : ConcatArg(KindTag{kUInt32}, p) { m_value.u32 = v; }
ConcatArg::ConcatArg(Hex32 v, const ConcatArg* p) : ConcatArg(KindTag{kHex32}, p) { m_value.u32 = v.value; }
ConcatArg::ConcatArg(Color v, const ConcatArg* p) : ConcatArg(KindTag{kColor}, p) { m_value.u32 = v.value; }
ConcatArg::ConcatArg(Int64 v, const ConcatArg* p) : ConcatArg(KindTag{kInt64}, p) { m_value.i64 = v; }
ConcatArg::ConcatArg(UInt64 v, const ConcatArg* p) : ConcatArg(KindTag{kUInt64}, p) { m_value.u64 = v; }
ConcatArg::ConcatArg(Hex64 v, const ConcatArg* p) : ConcatArg(KindTag{kHex64}, p) { m_value.u64 = v.value; }
ConcatArg::ConcatArg(StringRef text, const ConcatArg* p) : ConcatArg(KindTag{kText}, p) {
  // Just the pointer and length are kept, so the characters must live until the chain has been
  // written.
  m_value.span = {text.Data(), text.Size()};
}
ConcatArg::ConcatArg(HexBytes bytes, const ConcatArg* p) : ConcatArg(KindTag{kHexBytes}, p) {
  m_value.span = {bytes.data, bytes.count};
}
ConcatArg::ConcatArg(Format format, const ConcatArg* p) : ConcatArg(KindTag{kFormat}, p) {
  // The count slot holds the number of the kind whose format is replaced, not a length.
  m_value.span = {format.format, format.kind};
}
ConcatArg::ConcatArg(Array links, const ConcatArg* p) : ConcatArg(KindTag{kArray}, p) {
  m_value.span = {links.links, links.count};
}

UInt32 ConcatArgAccess::Width(const ConcatArg& a, const char* const* formats) {
  const UInt32 kind = a.m_kind;
  // Formats are compared by pointer, so an override is measured even when its characters equal the
  // default's.
  if (kind >= ConcatArg::kDouble && kind <= ConcatArg::kHex32 && formats[kind] != kDefaultFormats[kind]) {
    // An overriding format may write more than the kind's fixed width, so its
    // output is measured rather than trusted.
    int n = 0;
    switch (kind) {
      case ConcatArg::kDouble: n = stbsp_snprintf(nullptr, 0, formats[kind], a.m_value.d); break;
      case ConcatArg::kInt32: n = stbsp_snprintf(nullptr, 0, formats[kind], a.m_value.i32); break;
      default: n = stbsp_snprintf(nullptr, 0, formats[kind], a.m_value.u32); break;
    }
    return n > 0 ? static_cast<UInt32>(n) : 0;
  }
  if (kind == ConcatArg::kText) return a.m_value.span.count;
  if (kind == ConcatArg::kHexBytes) return 2 * a.m_value.span.count;
  return FixedWidth(kind);
}

UInt32 ConcatArgAccess::Format(const ConcatArg& a, char* out, UInt32 room, const char** formats) {
  const ConcatArg::Value& v = a.m_value;
  int n = 0;
  switch (a.m_kind) {
    case ConcatArg::kDouble: n = stbsp_snprintf(out, static_cast<int>(room), formats[1], v.d); break;
    case ConcatArg::kInt32:
      // The engine mis-negates the smallest Int32, and plain decimal is faster here.
      if (formats[2] == kDefaultFormats[2]) return FormatInteger64(out, room, 'd', v.i32);
      n = stbsp_snprintf(out, static_cast<int>(room), formats[2], v.i32);
      break;
    case ConcatArg::kUInt32:
      if (formats[3] == kDefaultFormats[3]) return FormatInteger64(out, room, 'u', v.u32);
      n = stbsp_snprintf(out, static_cast<int>(room), formats[3], v.u32);
      break;
    case ConcatArg::kHex32: n = stbsp_snprintf(out, static_cast<int>(room), formats[4], v.u32); break;
    case ConcatArg::kColor: {
      // The lowest byte comes first and a top byte of 0xFF is left out: 0xFF332211 gives 112233,
      // while 0x80332211 gives 11223380.
      UInt8 bytes[4] = {UInt8(v.u32), UInt8(v.u32 >> 8), UInt8(v.u32 >> 16), UInt8(v.u32 >> 24)};
      return HexEncode(bytes, bytes[3] == 0xFF ? 3 : 4, out, room, false).Size();
    }
    case ConcatArg::kInt64: return FormatInteger64(out, room, 'd', v.i64);
    case ConcatArg::kUInt64: return FormatInteger64(out, room, 'u', static_cast<Int64>(v.u64));
    case ConcatArg::kHex64: return FormatInteger64(out, room, 'x', static_cast<Int64>(v.u64));
    case ConcatArg::kText: {
      UInt32 count = v.span.count < room ? v.span.count : room;
      if (count) std::memcpy(out, v.span.data, count);
      if (count < room) out[count] = '\0';
      return count;
    }
    case ConcatArg::kHexBytes:
      return HexEncode(static_cast<const UInt8*>(v.span.data), v.span.count, out, room, false).Size();
    case ConcatArg::kFormat:
      // Kinds 1 to 4 have a replaceable format, and a null string brings the default back. The
      // change is made in the caller's array, so it lasts for the pieces after this one.
      if (v.span.count >= 1 && v.span.count <= 4) {
        formats[v.span.count] = v.span.data ? static_cast<const char*>(v.span.data)
                                            : kDefaultFormats[v.span.count];
      }
      return 0;
    default:
      return 0;
  }
  // A bounded write reports what it would have written: never step past the room.
  if (n < 0) return 0;
  return static_cast<UInt32>(n) < room ? static_cast<UInt32>(n) : (room ? room - 1 : 0);
}

StringRef ConcatArg::WriteTo(iStringStream& sink) const {
  FlexVector<const ConcatArg*, 32> pieces;
  for (const ConcatArg* link = this; link; link = ConcatArgAccess::Previous(*link)) {
    if (link->m_kind == kArray) {
      const ConcatArg* items = ConcatArgAccess::ArrayLinks(*link);
      // Links run from last to first, so array items are pushed backwards too: a, an array of x
      // and y, then b are collected as b, y, x, a and read from the end as a, x, y, b. An item's
      // own previous link is not followed, and an array inside an array adds no text.
      for (UInt32 i = ConcatArgAccess::Count(*link); i > 0; --i) pieces.PushBack(&items[i - 1]);
    } else {
      pieces.PushBack(link);
    }
  }
  const UInt32 count = pieces.Size();

  // Widths in chain order, following the format overrides as they come.
  const char* formats[5] = {kDefaultFormats[0], kDefaultFormats[1], kDefaultFormats[2],
                            kDefaultFormats[3], kDefaultFormats[4]};
  // Summed in 64 bits so that the total of many long pieces does not wrap round to a small
  // reservation.
  UInt64 total = 0;
  for (UInt32 i = count; i > 0; --i) {
    const ConcatArg& piece = *pieces[i - 1];
    total += ConcatArgAccess::Width(piece, formats);
    // The measuring pass applies format pieces as well; otherwise a later number would be measured
    // with one format and written with another.
    if (piece.m_kind == kFormat) ConcatArgAccess::Format(piece, nullptr, 0, formats);
  }
  if (total > 0xFFFFF000u) total = 0xFFFFF000u;  // the sink refuses it with its own exception

  MutableChars area = sink.GetWriteChars(static_cast<UInt32>(total));
  char* out = area.Data();
  UInt32 used = 0;
  // Writing starts again from the defaults, since the first array now holds the state after the
  // last piece.
  const char* current[5] = {kDefaultFormats[0], kDefaultFormats[1], kDefaultFormats[2],
                            kDefaultFormats[3], kDefaultFormats[4]};
  for (UInt32 i = count; i > 0; --i) {
    const UInt32 left = static_cast<UInt32>(total) - used;
    // The sinks keep one byte after the content for the terminating zero.
    used += ConcatArgAccess::Format(*pieces[i - 1], left ? out + used : nullptr, left ? left + 1 : 0, current);
  }
  // For "page " followed by the Int32 7, 5 + 11 = 16 characters are reserved and 6 are used, so 10
  // go back.
  sink.Unwrite(static_cast<UInt32>(total) - used);
  return sink.GetString();
}

StringRef ConcatArg::ToStringRef(iStringStream& sink) const {
  sink.Clear();
  return WriteTo(sink);
}

const char* ConcatArg::ToCString(iStringStream& sink) const { return ToStringRef(sink).Data(); }

std::string ConcatArg::ToStdString() const {
  StdStringStream sink;
  // The sink dies with this call, so the text has to move into an owning string first.
  return WriteTo(sink).ToStdString();
}

StackBackedString<256, char> ConcatArg::ToSmallString() const {
  FlexStringStream<256> sink;
  return StackBackedString<256, char>(ToStringRef(sink));
}

UInt32 FormatInteger64(char* buffer, UInt32 size, char format, Int64 value) {
  // The longest result has 20 characters: 20 unsigned digits, or a sign and 19 digits.
  char digits[24];
  UInt32 n = 0;
  bool negative = false;
  UInt64 u;
  UInt32 base = 10;
  if (format == 'u') {
    u = static_cast<UInt64>(value);
  } else if (format == 'x') {
    u = static_cast<UInt64>(value);
    base = 16;
  } else {
    negative = value < 0;
    // Negating in unsigned arithmetic also covers the smallest Int64, whose magnitude 2^63 does
    // not fit a signed value.
    u = negative ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  }
  // Digits come out lowest first and are reversed when copied. Testing at the end makes zero yield
  // one digit.
  do {
    digits[n++] = "0123456789abcdef"[u % base];
    u /= base;
  } while (u != 0);
  if (negative) digits[n++] = '-';
  if (size == 0 || !buffer) return 0;
  // A short buffer keeps the leading characters: -123 with size 3 gives -12 and no terminating
  // zero.
  UInt32 copy = n < size ? n : size;
  for (UInt32 i = 0; i < copy; ++i) buffer[i] = digits[n - 1 - i];
  if (copy < size) buffer[copy] = '\0';
  return copy;
}

StringRef HexEncode(const UInt8* bytes, UInt32 count, char* buffer, UInt32 size, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Bytes are written as whole pairs, so size 9 holds the digits of four bytes and its last place
  // stays untouched. No terminating zero is added.
  UInt32 n = count < size / 2 ? count : size / 2;
  for (UInt32 i = 0; i < n; ++i) {
    buffer[2 * i] = digits[bytes[i] >> 4];
    buffer[2 * i + 1] = digits[bytes[i] & 15];
  }
  return StringRef(buffer, 2 * count);
}

}  // namespace kyv
