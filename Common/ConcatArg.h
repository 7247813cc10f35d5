#pragma once
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

class iStringStream;

// One piece of a text built in a single expression without temporaries:
//   (ConcatArg("page ") + page + " of " + count).ToStringRef(sink)
// Each link points to the one before it; the links live until the end of the
// full expression, so the chain must be written within it.
struct ConcatArgAccess;

class ConcatArg {
public:
  enum Kind : UInt32 {
    kDouble = 1,
    kInt32 = 2,
    kUInt32 = 3,
    kHex32 = 4,
    kColor = 5,
    kInt64 = 6,
    kUInt64 = 7,
    kHex64 = 8,
    kText = 9,
    kHexBytes = 10,
    kArray = 11,
    kFormat = 13,
  };

  struct Hex32 { UInt32 value; };
  struct Hex64 { UInt64 value; };
  struct Color { UInt32 value; };
  struct HexBytes { const UInt8* data; UInt32 count; };
  struct Format { const char* format; UInt32 kind; };
  struct Array { const ConcatArg* links; UInt32 count; };

  ConcatArg(const char* text);
  ConcatArg(const std::string& text);
  ConcatArg(StringRef text);
  explicit ConcatArg(Format format);

  ConcatArg(double value, const ConcatArg* previous);
  ConcatArg(Int32 value, const ConcatArg* previous);
  ConcatArg(UInt32 value, const ConcatArg* previous);
  ConcatArg(Hex32 value, const ConcatArg* previous);
  ConcatArg(Color value, const ConcatArg* previous);
  ConcatArg(Int64 value, const ConcatArg* previous);
  ConcatArg(UInt64 value, const ConcatArg* previous);
  ConcatArg(Hex64 value, const ConcatArg* previous);
  ConcatArg(StringRef text, const ConcatArg* previous);
  ConcatArg(HexBytes bytes, const ConcatArg* previous);
  ConcatArg(Format format, const ConcatArg* previous);
  ConcatArg(Array links, const ConcatArg* previous);

  ConcatArg operator+(Int32 v) const { return ConcatArg(v, this); }
  ConcatArg operator+(UInt32 v) const { return ConcatArg(v, this); }
  ConcatArg operator+(double v) const { return ConcatArg(v, this); }
  ConcatArg operator+(const char* v) const { return ConcatArg(StringRef(v), this); }
  ConcatArg operator+(StringRef v) const { return ConcatArg(v, this); }
  ConcatArg operator+(const std::string& v) const { return ConcatArg(StringRef(v), this); }
  ConcatArg operator+(Hex32 v) const { return ConcatArg(v, this); }
  ConcatArg operator+(Hex64 v) const { return ConcatArg(v, this); }
  ConcatArg operator+(Color v) const { return ConcatArg(v, this); }
  ConcatArg operator+(HexBytes v) const { return ConcatArg(v, this); }
  ConcatArg operator+(Format v) const { return ConcatArg(v, this); }
  ConcatArg operator+(Int64 v) const { return ConcatArg(v, this); }
  ConcatArg operator+(UInt64 v) const { return ConcatArg(v, this); }

  // Appends the chain's text to the sink; returns the sink's whole content.
  StringRef WriteTo(iStringStream& sink) const;
  // Replaces the sink's content by the chain's text.
  StringRef ToStringRef(iStringStream& sink) const;
  const char* ToCString(iStringStream& sink) const;
  std::string ToStdString() const;
  StackBackedString<256, char> ToSmallString() const;

  UInt32 GetKind() const { return m_kind; }

private:
  union Value {
    double d;
    Int32 i32;
    UInt32 u32;
    Int64 i64;
    UInt64 u64;
    struct { const void* data; UInt32 count; } span;
  };

  struct KindTag { UInt32 kind; };
  ConcatArg(KindTag tag, const ConcatArg* previous) : m_previous(previous), m_kind(tag.kind) {}
  friend struct ConcatArgAccess;

  Value m_value{};
  const ConcatArg* m_previous = nullptr;
  UInt32 m_kind = 0;
};

// Writes `value` as 'u' unsigned decimal, 'x' lower-case hex or else signed
// decimal; copies at most `size` characters and a zero; returns the count copied.
UInt32 FormatInteger64(char* buffer, UInt32 size, char format, Int64 value);
// Two hex digits per byte for min(count, size / 2) bytes; returns {buffer, 2 * count}.
StringRef HexEncode(const UInt8* bytes, UInt32 count, char* buffer, UInt32 size, bool upper);

}  // namespace kyv
