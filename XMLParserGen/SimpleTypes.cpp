/*
 * Turns XML text into typed member values and back, each operation being a switch on the kind held
 * in a type descriptor. Parse fills a holder, IsSet tells whether it has a value, Assign copies
 * one holder to another and WriteValue puts its text on a writer. Holders arrive as untyped
 * pointers and are cast by kind, so a holder must always be paired with the descriptor it was made
 * for. Unions recurse into members stored inside the union's own holder, and a selector shared by
 * all four operations names the active one. Numeric and binary text that cannot be read leaves its
 * holder unset and reports no error.
 */
#include "XMLParserGen/SimpleTypes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Common/NumberFormat.h"
#include "Common/StringStream.h"
#include "Filters/FilterWriter.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace XML {

namespace {

// The cast is unchecked: T must be the number type that the holder was built with, which each
// caller derives from the descriptor's kind.
template <typename T>
ST::NumberBase<T>& Num(void* holder) {
  return *static_cast<ST::NumberBase<T>*>(holder);
}
template <typename T>
const ST::NumberBase<T>& Num(const void* holder) {
  return *static_cast<const ST::NumberBase<T>*>(holder);
}

// A value outside the member's width is not set: keeping its low bits
// would turn an outline level of 300 into 44.
template <typename T>
void ParseUnsigned(void* holder, StringRef text) {
  UInt32 v = 0;
  auto& h = Num<T>(holder);
  // The range is tested on the full 32-bit value, before the cast narrows it. Failure also resets
  // the value to 0, so nothing from an earlier parse of the same holder stays behind.
  h.m_present = !text.IsEmpty() && text.ToUInt32(&v) && v <= std::numeric_limits<T>::max() ? 1 : 0;
  h.m_value = h.m_present ? static_cast<T>(v) : 0;
}

// Plain decimals of up to nine digits, as documents write them, read in
// place; the general reading takes a copy and the C library's conversion,
// which gives them the same value. A leading zero is left to it, as it
// reads "010" as octal.
bool ReadShortDecimal(StringRef text, Int32* value) {
  const UInt32 n = text.Size();
  const UInt32 sign = n > 0 && text[0] == '-' ? 1 : 0;
  // Refuses an empty text and a lone "-" (n equals sign), but takes "0" and "-0", which have a
  // single digit. Nine digits reach at most 999999999, which fits an Int32, so the loop needs no
  // overflow test.
  if (n == sign || n - sign > 9 || (text[sign] == '0' && n - sign > 1)) return false;
  Int32 v = 0;
  for (UInt32 i = sign; i < n; ++i) {
    // In unsigned arithmetic a character below '0' wraps to a huge number, so the one comparison
    // with 9 rejects characters on both sides of the digits.
    const unsigned d = static_cast<unsigned char>(text[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<Int32>(d);
  }
  *value = sign ? -v : v;
  return true;
}

// Reads through 32 bits and then checks the width of T: for Int8, "-128" is kept and "128" leaves
// the member unset. The short reading writes v only when it succeeds, so the general one starts
// from an untouched v.
template <typename T>
void ParseSigned(void* holder, StringRef text) {
  Int32 v = 0;
  auto& h = Num<T>(holder);
  h.m_present = !text.IsEmpty() && (ReadShortDecimal(text, &v) || text.ToInt32(&v)) &&
                        v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()
                    ? 1
                    : 0;
  h.m_value = h.m_present ? static_cast<T>(v) : 0;
}

void ParseDouble(void* holder, StringRef text) {
  double v = 0;
  auto& h = Num<double>(holder);
  h.m_present = text.ToDouble(&v) ? 1 : 0;
  h.m_value = h.m_present ? v : 0;
}

// 64-bit integers: an integer text is taken exactly; any other number goes
// through the double and is truncated, but only when the result fits (NaN,
// infinities and 1e30 leave the member unset).
template <typename T>
void ParseWide(void* holder, StringRef text) {
  auto& h = Num<T>(holder);
  // Cleared before any reading, so that every early return below leaves the member unset.
  h.m_present = 0;
  h.m_value = 0;
  StringRef t = text;
  while (!t.IsEmpty() && (t[0] == ' ' || t[0] == '\t' || t[0] == '\n' || t[0] == '\r')) t = t.SubStr(1);
  // std::from_chars skips no white space, and the test for a full match below would fail on
  // trailing blanks, so both ends are trimmed first.
  while (!t.IsEmpty() && (t[t.Size() - 1] == ' ' || t[t.Size() - 1] == '\t' || t[t.Size() - 1] == '\n' ||
                          t[t.Size() - 1] == '\r')) {
    t = t.SubStr(0, t.Size() - 1);
  }
  const char* first = t.Data();
  const char* last = t.Data() + t.Size();
  // std::from_chars does not accept a leading plus sign.
  if (first != last && *first == '+') ++first;
  T exact = 0;
  if (first != last) {
    const auto result = std::from_chars(first, last, exact);
    // The whole text must be consumed. "12.5" stops at the point and goes on to the double, which
    // gives 12; an integer too large for T also falls through and is then turned away by the range
    // test.
    if (result.ec == std::errc() && result.ptr == last) {
      h.m_value = exact;
      h.m_present = 1;
      return;
    }
  }
  double v = 0;
  if (!text.ToDouble(&v) || !std::isfinite(v)) return;
  // Both limits are powers of two, which doubles hold exactly.
  constexpr bool kUnsigned = std::numeric_limits<T>::min() == 0;
  constexpr double kHigh = kUnsigned ? 18446744073709551616.0 : 9223372036854775808.0;
  // Converting a double that is out of range is undefined behaviour, so the test must come before
  // the cast. The upper limit is exclusive, as 2^64 or 2^63 is one more than T can hold. For
  // unsigned types -0.5 passes and truncates to 0, while -1 is refused.
  const bool fits = kUnsigned ? (v > -1.0 && v < kHigh) : (v >= -kHigh && v < kHigh);
  if (!fits) return;
  h.m_value = static_cast<T>(v);
  h.m_present = 1;
}

// Accepts an optional leading '#', so "#FF" and "FF" both give 255; a lone "#" is empty after the
// cut and leaves the member unset. For UInt8, "1FF" is 511 and is refused, not cut down to its low
// byte.
template <typename T>
void ParseHex(void* holder, StringRef text) {
  if (text.StartsWith('#')) text = text.SubStr(1);
  UInt32 v = 0;
  auto& h = Num<T>(holder);
  h.m_present = !text.IsEmpty() && text.HexToUInt32(&v) && v <= std::numeric_limits<T>::max() ? 1 : 0;
  h.m_value = h.m_present ? static_cast<T>(v) : 0;
}

// Gives -1 for anything but a hexadecimal digit, which callers must test before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text that is not whole hexadecimal pairs leaves no bytes behind.
void ParseHexBinary(ST::BinaryBase& h, StringRef text) {
  h.m_bytes.Clear();
  h.m_present = 0;
  h.m_base64 = 0;
  // The even length is also what keeps the read of text[i + 1] in the loop within the text. An
  // empty text passes and ends as a present value of no bytes.
  if (text.Size() % 2 != 0) return;
  for (UInt32 i = 0; i < text.Size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      h.m_bytes.Clear();
      return;
    }
    // The first digit of a pair is the high half: "1f" gives 1 * 16 + 15 = 31.
    h.m_bytes.PushBack(static_cast<UInt8>(hi * 16 + lo));
  }
  h.m_present = 1;
}

void ParseBase64Binary(ST::BinaryBase& h, StringRef text) {
  h.m_bytes.Clear();
  h.m_present = 0;
  h.m_base64 = 1;
  // Any exception from decoding or from growing the byte array ends here as an unset value. The
  // present flag is raised only after the bytes are stored, so a failure part-way cannot leave it
  // on.
  try {
    FlexStringStream<0> sink;
    const StringRef decoded = text.Base64Decoded(sink);
    h.m_bytes.Append(reinterpret_cast<const UInt8*>(decoded.Data()),
                     reinterpret_cast<const UInt8*>(decoded.Data()) + decoded.Size());
    h.m_present = 1;
  } catch (...) {
    h.m_bytes.Clear();
  }
}

// Writes the low `bytes` bytes of the value, most significant first: 0x1A2B3C with a count of 3
// gives 1A, 2B, 3C. The buffer limits the count to 4.
template <typename T>
void WriteHexValue(Filters::FilterWriter& out, T value, int bytes) {
  UInt8 buf[4];
  for (int i = 0; i < bytes; ++i) buf[i] = static_cast<UInt8>(static_cast<UInt64>(value) >> (8 * (bytes - 1 - i)));
  out.WriteHexBuffer(buf, static_cast<UInt32>(bytes));
}

void WriteText(Filters::FilterWriter& out, const std::string& text) {
  out.WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
}

}  // namespace

// Kinds 1 and 2 need their own descriptors and are given as kind 0 here;
// kind 3 is the string type without a transform.
const SimpleTypeInfo* PlainType(SimpleKind kind) {
  if (kind == kKindString) return &kStringType;
  if (kind == kKindUnion || kind == kKindEnum) kind = kKindNone;
  // Each entry's kind equals its index, so the lookup below is direct. Static storage lets callers
  // keep the returned pointer.
  static const SimpleTypeInfo kTypes[20] = {{0},  {1},  {2},  {3},  {4},  {5},  {6},
                                            {7},  {8},  {9},  {10}, {11}, {12}, {13},
                                            {14}, {15}, {16}, {17}, {18}, {19}};
  // The cast to unsigned turns a negative kind into a large one, so any value outside the table
  // yields entry 0.
  return &kTypes[static_cast<UInt32>(kind) < 20 ? static_cast<UInt32>(kind) : 0u];
}

namespace ST {
// The descriptor must really be an EnumTypeInfo. Its parse function receives a length with the
// text, and its result is stored as it comes, so that function alone decides what unknown text
// becomes.
void EnumBase::SetFromText(const SimpleTypeInfo* type, StringRef text) {
  m_value = static_cast<const EnumTypeInfo*>(type)->parse(text.Data(), text.Size());
}
}  // namespace ST

// Overwrites whatever the holder had. The root is used to copy strings into its storage and may be
// null.
void Parse(const SimpleTypeInfo* type, void* holder, StringRef text, ParserRootBase* root) {
  switch (type->kind) {
    case kKindUnion: {
      const auto* u = static_cast<const UnionTypeInfo*>(type);
      auto& h = *static_cast<ST::UnionBase*>(holder);
      // 255 stands for no member chosen; it remains when no member accepts the text.
      h.m_selector = 255;
      for (UInt8 i = 0; i < u->member_count; ++i) {
        void* member = static_cast<char*>(holder) + u->members[i].offset;
        // Every member is parsed, even after one has matched, so none keeps a value from an
        // earlier text. The first that reads as set wins, so the order in the table matters: with
        // Int32 before a string, "12" selects index 0, and text that is no integer selects the
        // string at index 1.
        Parse(u->members[i].type, member, text, root);
        if (h.m_selector == 255 && IsSet(u->members[i].type, member)) h.m_selector = i;
      }
      return;
    }
    case kKindEnum:
      static_cast<ST::EnumBase*>(holder)->SetFromText(type, text);
      return;
    case kKindString: {
      auto& h = *static_cast<ST::StringBase*>(holder);
      const auto* s = static_cast<const StringTypeInfo*>(type);
      // Absence is marked by the address of AbsentString's data, not by length. Any value stored
      // here counts as present, so one that happens to carry that address is replaced by an
      // ordinary empty reference.
      auto store = [&](StringRef value) {
        if (root) {
          h.m_value = root->CopyString(value);
          // A copy of an empty text must still read as present.
          if (h.m_value.Data() == ST::AbsentString().Data()) h.m_value = StringRef();
        } else {
          h.m_value = value.Data() == ST::AbsentString().Data() ? StringRef() : value;
        }
      };
      // The scratch stream only for a transform: most strings are copied as
      // they stand, once per attribute of every element. It starts small,
      // as it is cleared when made and most transforms leave it unused.
      // An empty value may have no storage at all, and memchr takes none.
      const bool may_change =
          !s->decode_trigger ||
          (text.Size() != 0 && std::memchr(text.Data(), s->decode_trigger, text.Size()) != nullptr);
      // A decode_trigger of 0 means that the transform runs on every text; otherwise it runs only
      // when the trigger character occurs in it.
      if (s->transform && may_change) {
        FlexStringStream<16> scratch;
        store(s->transform(text, scratch));
      } else {
        store(text);
      }
      return;
    }
    case kKindBool: {
      UInt8& v = static_cast<ST::BoolBase*>(holder)->m_value;
      if (text == "true" || text == "True" || text == "1" || text == "On" || text == "on") {
        v = 1;
      } else if (text == "false" || text == "False" || text == "0" || text == "Off" || text == "off") {
        v = 0;
      } else {
        // Neither true nor false. The spellings are matched exactly, so "TRUE" ends here too.
        v = 255;
      }
      return;
    }
    case kKindUInt8: return ParseUnsigned<UInt8>(holder, text);
    case kKindUInt16: return ParseUnsigned<UInt16>(holder, text);
    case kKindUInt32: return ParseUnsigned<UInt32>(holder, text);
    case kKindUInt64: return ParseWide<UInt64>(holder, text);
    case kKindInt8: return ParseSigned<Int8>(holder, text);
    case kKindInt16: return ParseSigned<Int16>(holder, text);
    case kKindInt32: return ParseSigned<Int32>(holder, text);
    case kKindInt64: return ParseWide<Int64>(holder, text);
    case kKindDouble: return ParseDouble(holder, text);
    case kKindHex1: return ParseHex<UInt8>(holder, text);
    case kKindHex2: return ParseHex<UInt16>(holder, text);
    case kKindHex3: {
      ParseHex<UInt32>(holder, text);
      auto& h = Num<UInt32>(holder);
      // There is no three-byte integer type, so the value is read as 32 bits and the width checked
      // afterwards: "FF8000" stays, while "1000000" exceeds 0xFFFFFF and the holder is reset.
      if (h.m_value > 0xFFFFFF) h = ST::NumberBase<UInt32>();
      return;
    }
    case kKindHex4: return ParseHex<UInt32>(holder, text);
    case kKindHexBinary: return ParseHexBinary(*static_cast<ST::BinaryBase*>(holder), text);
    case kKindBase64Binary: return ParseBase64Binary(*static_cast<ST::BinaryBase*>(holder), text);
    default:
      return;
  }
}

// The grouped kinds share a storage type: hexadecimal kinds live in the unsigned integer of their
// width, the three-byte one in a UInt32. A kind not listed reads as unset, so Parse never selects
// such a union member.
bool IsSet(const SimpleTypeInfo* type, const void* holder) {
  switch (type->kind) {
    case kKindUnion: return static_cast<const ST::UnionBase*>(holder)->IsSet();
    case kKindEnum: return static_cast<const ST::EnumBase*>(holder)->IsSet();
    case kKindString: return static_cast<const ST::StringBase*>(holder)->IsSet();
    case kKindBool: return static_cast<const ST::BoolBase*>(holder)->IsSet();
    case kKindUInt8: case kKindHex1: return Num<UInt8>(holder).IsSet();
    case kKindUInt16: case kKindHex2: return Num<UInt16>(holder).IsSet();
    case kKindUInt32: case kKindHex3: case kKindHex4: return Num<UInt32>(holder).IsSet();
    case kKindUInt64: return Num<UInt64>(holder).IsSet();
    case kKindInt8: return Num<Int8>(holder).IsSet();
    case kKindInt16: return Num<Int16>(holder).IsSet();
    case kKindInt32: return Num<Int32>(holder).IsSet();
    case kKindInt64: return Num<Int64>(holder).IsSet();
    case kKindDouble: return Num<double>(holder).IsSet();
    case kKindHexBinary: case kKindBase64Binary: return static_cast<const ST::BinaryBase*>(holder)->IsSet();
    default: return false;
  }
}

// Both holders must belong to the same descriptor, since the one kind decides how each is cast.
void Assign(const SimpleTypeInfo* type, void* target, const void* source, ParserRootBase* root) {
  switch (type->kind) {
    case kKindUnion: {
      const auto* u = static_cast<const UnionTypeInfo*>(type);
      const UInt8 sel = static_cast<const ST::UnionBase*>(source)->m_selector;
      static_cast<ST::UnionBase*>(target)->m_selector = sel;
      // Only the selected member is copied. The target's other members keep their old contents,
      // which do not show, as WriteValue follows the selector.
      if (sel < u->member_count) {
        const UInt32 off = u->members[sel].offset;
        Assign(u->members[sel].type, static_cast<char*>(target) + off,
               static_cast<const char*>(source) + off, root);
      }
      return;
    }
    case kKindEnum: *static_cast<ST::EnumBase*>(target) = *static_cast<const ST::EnumBase*>(source); return;
    case kKindString: {
      const auto& s = *static_cast<const ST::StringBase*>(source);
      auto& t = *static_cast<ST::StringBase*>(target);
      // Absence has to be carried over explicitly: the copying branch below makes its result read
      // as present, which would turn a missing string into an empty one.
      if (!s.IsSet()) {
        t.m_value = ST::AbsentString();
      } else if (root) {
        t.m_value = root->CopyString(s.m_value);
        if (t.m_value.Data() == ST::AbsentString().Data()) t.m_value = StringRef();
      } else {
        t.m_value = s.m_value;
      }
      return;
    }
    case kKindBool: *static_cast<ST::BoolBase*>(target) = *static_cast<const ST::BoolBase*>(source); return;
    case kKindUInt8: case kKindHex1: Num<UInt8>(target) = Num<UInt8>(source); return;
    case kKindUInt16: case kKindHex2: Num<UInt16>(target) = Num<UInt16>(source); return;
    case kKindUInt32: case kKindHex3: case kKindHex4: Num<UInt32>(target) = Num<UInt32>(source); return;
    case kKindUInt64: Num<UInt64>(target) = Num<UInt64>(source); return;
    case kKindInt8: Num<Int8>(target) = Num<Int8>(source); return;
    case kKindInt16: Num<Int16>(target) = Num<Int16>(source); return;
    case kKindInt32: Num<Int32>(target) = Num<Int32>(source); return;
    case kKindInt64: Num<Int64>(target) = Num<Int64>(source); return;
    case kKindDouble: Num<double>(target) = Num<double>(source); return;
    case kKindHexBinary:
    case kKindBase64Binary: {
      const auto& s = *static_cast<const ST::BinaryBase*>(source);
      auto& t = *static_cast<ST::BinaryBase*>(target);
      // Without this, assigning a holder to itself would clear the bytes before they are copied.
      if (&s == &t) return;
      t.m_bytes.Clear();
      t.m_bytes.Append(s.m_bytes.Data(), s.m_bytes.Data() + s.m_bytes.Size());
      t.m_present = s.m_present;
      t.m_base64 = s.m_base64;
      return;
    }
    default:
      return;
  }
}

// Writes the stored value without asking whether it is set: an unset number left by a failed parse
// would come out as 0. Whoever wants to omit unset values must call IsSet first.
void WriteValue(const SimpleTypeInfo* type, const void* holder, Filters::FilterWriter& out,
                bool in_attribute) {
  switch (type->kind) {
    case kKindUnion: {
      const auto* u = static_cast<const UnionTypeInfo*>(type);
      const UInt8 sel = static_cast<const ST::UnionBase*>(holder)->m_selector;
      if (sel < u->member_count) {
        WriteValue(u->members[sel].type, static_cast<const char*>(holder) + u->members[sel].offset, out,
                   in_attribute);
      }
      return;
    }
    case kKindEnum: {
      const auto* e = static_cast<const EnumTypeInfo*>(type);
      const UInt16 value = static_cast<const ST::EnumBase*>(holder)->m_value;
      // A value set by a caller beyond the table has no text to write.
      if (e->value_count != 0 && value >= e->value_count) return;
      out.WriteString(e->value_names[value]);
      return;
    }
    case kKindString: {
      const auto* s = static_cast<const StringTypeInfo*>(type);
      const StringRef value = static_cast<const ST::StringBase*>(holder)->m_value;
      // Encoding comes before escaping, so that markup characters in the encoded text are escaped
      // as well.
      if (s->encode) {
        FlexStringStream<16> scratch;  // small, as above
        WriteEscaped(out, s->encode(value, scratch), in_attribute);
      } else {
        WriteEscaped(out, value, in_attribute);
      }
      return;
    }
    case kKindBool: {
      const bool v = static_cast<const ST::BoolBase*>(holder)->IsTrue();
      // Parse reads both spellings, so a value survives the round trip in either place.
      out.WriteString(in_attribute ? (v ? "1" : "0") : (v ? "true" : "false"));
      return;
    }
    case kKindUInt8: out.WriteInt(static_cast<UInt32>(Num<UInt8>(holder).m_value)); return;
    case kKindUInt16: out.WriteInt(static_cast<UInt32>(Num<UInt16>(holder).m_value)); return;
    case kKindUInt32: out.WriteInt(Num<UInt32>(holder).m_value); return;
    case kKindUInt64: out.WriteInt(Num<UInt64>(holder).m_value); return;
    case kKindInt8: out.WriteInt(static_cast<Int32>(Num<Int8>(holder).m_value)); return;
    case kKindInt16: out.WriteInt(static_cast<Int32>(Num<Int16>(holder).m_value)); return;
    case kKindInt32: out.WriteInt(Num<Int32>(holder).m_value); return;
    case kKindInt64: out.WriteInt(Num<Int64>(holder).m_value); return;
    case kKindDouble: {
      // The short form unless it would read back as another number.
      const double v = Num<double>(holder).m_value;
      // The schema's own spellings, which the C library does not write.
      if (std::isnan(v)) return WriteText(out, "NaN");
      if (std::isinf(v)) return WriteText(out, v > 0 ? "INF" : "-INF");
      std::string text = FormatDouble(v);
      if (text.empty()) text.push_back('0');
      // Reading the text back shows whether digits were lost. If 0.30000000000000004 had been
      // formatted as 0.3, strtod would return a different double and the text would be replaced.
      if (std::isfinite(v) && std::strtod(text.c_str(), nullptr) != v) {
        char buf[32];
        // This overload writes the shortest text that reads back as exactly v, at most 24
        // characters for a double, so the buffer suffices. It adds no terminator, hence the
        // assignment up to r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        text.assign(buf, r.ptr);
      }
      WriteText(out, text);
      return;
    }
    // Hexadecimal numbers are written at their full width, leading zeros included: a two-byte 10
    // becomes the bytes 00 and 0A, four digits. The '#' that ParseHex accepts is not written.
    case kKindHex1: WriteHexValue(out, Num<UInt8>(holder).m_value, 1); return;
    case kKindHex2: WriteHexValue(out, Num<UInt16>(holder).m_value, 2); return;
    case kKindHex3: WriteHexValue(out, Num<UInt32>(holder).m_value, 3); return;
    case kKindHex4: WriteHexValue(out, Num<UInt32>(holder).m_value, 4); return;
    case kKindHexBinary:
    case kKindBase64Binary: {
      const auto& h = *static_cast<const ST::BinaryBase*>(holder);
      // The holder's own flag chooses the notation, not the descriptor's kind; parsing sets it and
      // Assign carries it along.
      if (h.m_base64) {
        out.WriteBase64(h.m_bytes.Data(), h.m_bytes.Size());
      } else {
        out.WriteHexBuffer(h.m_bytes.Data(), h.m_bytes.Size());
      }
      return;
    }
    default:
      return;
  }
}

void WriteEscaped(Filters::FilterWriter& out, StringRef text, bool in_attribute) {
  // Start of the plain characters not yet written. They go out in one call when an entity
  // interrupts them: for "a<b", "a" and the entity are written at i = 1, run becomes 2, and "b"
  // follows after the loop.
  UInt32 run = 0;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '<': entity = "&lt;"; break;
      case '&': entity = "&amp;"; break;
      // Escaped in content because "]]>" may not appear there literally; in an attribute value it
      // has no special meaning.
      case '>': entity = in_attribute ? nullptr : "&gt;"; break;
      case '"': entity = in_attribute ? "&quot;" : nullptr; break;
      // A parser normalises a literal line feed or tab in an attribute value to a space; a
      // character reference preserves it.
      case '\n': entity = in_attribute ? "&#xA;" : nullptr; break;
      case '\t': entity = in_attribute ? "&#x9;" : nullptr; break;
      default: break;
    }
    if (!entity) continue;
    // Skips the empty write when two escaped characters stand side by side or the text begins with
    // one.
    if (i > run) out.WriteBuffer(text.Data() + run, i - run);
    out.WriteString(entity);
    run = i + 1;
  }
  if (text.Size() > run) out.WriteBuffer(text.Data() + run, text.Size() - run);
}

// Unions and enumerations carry their own tables, so only the same descriptor object counts as the
// same type. Other kinds compare by kind alone, so two string descriptors with different
// transforms are equal here.
bool SameType(const SimpleTypeInfo* a, const SimpleTypeInfo* b) {
  if (a->kind == kKindUnion || a->kind == kKindEnum) return a == b;
  return a->kind == b->kind;
}

}  // namespace XML
}  // namespace kyv
