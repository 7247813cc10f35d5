#pragma once
// Value holders of attributes and simple element content in data-binding
// trees, each with an explicit absent state, and the four operations the
// runtime performs on any holder through its type descriptor.
#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
class iStringStream;
namespace Filters {
class FilterWriter;
}
namespace XML {
class ParserRootBase;

enum SimpleKind : UInt32 {
  kKindNone = 0,
  kKindUnion = 1,
  kKindEnum = 2,
  kKindString = 3,
  kKindBool = 4,
  kKindUInt8 = 5,
  kKindUInt16 = 6,
  kKindUInt32 = 7,
  kKindUInt64 = 8,
  kKindInt8 = 9,
  kKindInt16 = 10,
  kKindInt32 = 11,
  kKindInt64 = 12,
  kKindDouble = 13,
  kKindHex1 = 14,
  kKindHex2 = 15,
  kKindHex3 = 16,
  kKindHex4 = 17,
  kKindHexBinary = 18,
  kKindBase64Binary = 19,
};

// The descriptor of a simple type; kinds 1 to 3 use the derived records.
struct SimpleTypeInfo {
  UInt32 kind;
};

struct UnionMember {
  const SimpleTypeInfo* type;
  UInt32 offset;  // of the member's holder inside the union holder
};

struct UnionTypeInfo : SimpleTypeInfo {
  const UnionMember* members;
  UInt8 member_count;
};

struct EnumTypeInfo : SimpleTypeInfo {
  UInt16 (*parse)(const char* text, UInt32 length);  // 0: not a value
  const char* const* value_names;                   // by value
  UInt32 value_count = 0;                           // 0: not known
};

struct StringTypeInfo : SimpleTypeInfo {
  StringRef (*transform)(StringRef text, iStringStream& scratch);  // may be null
  // The inverse, applied when the value is written; may be null.
  StringRef (*encode)(StringRef text, iStringStream& scratch) = nullptr;
  // When not 0, the transform leaves every text without this byte as it
  // stands, so reading such a text skips it and its scratch stream.
  char decode_trigger = 0;
};

// Descriptors of the kinds without further fields, one per kind.
const SimpleTypeInfo* PlainType(SimpleKind kind);

// Ready descriptors for the common schema types, usable as template
// arguments.
inline constexpr StringTypeInfo kStringType{{kKindString}, nullptr, nullptr};
inline constexpr SimpleTypeInfo kBoolType{kKindBool};
inline constexpr SimpleTypeInfo kUInt32Type{kKindUInt32};
inline constexpr SimpleTypeInfo kInt32Type{kKindInt32};
inline constexpr SimpleTypeInfo kDoubleType{kKindDouble};
inline constexpr SimpleTypeInfo kUInt8Type{kKindUInt8};
inline constexpr SimpleTypeInfo kUInt16Type{kKindUInt16};
inline constexpr SimpleTypeInfo kUInt64Type{kKindUInt64};
inline constexpr SimpleTypeInfo kInt8Type{kKindInt8};
inline constexpr SimpleTypeInfo kInt16Type{kKindInt16};
inline constexpr SimpleTypeInfo kInt64Type{kKindInt64};
inline constexpr SimpleTypeInfo kHex1Type{kKindHex1};
inline constexpr SimpleTypeInfo kHex2Type{kKindHex2};
inline constexpr SimpleTypeInfo kHex3Type{kKindHex3};
inline constexpr SimpleTypeInfo kHex4Type{kKindHex4};
inline constexpr SimpleTypeInfo kHexBinaryType{kKindHexBinary};
inline constexpr SimpleTypeInfo kBase64Type{kKindBase64Binary};

namespace ST {

// The absent string: a zero-length view at a fixed address. An empty string
// that was read is present. Inline, as every string member of every element
// is constructed and tested against it.
inline constexpr char kAbsentSentinel[1] = {0};
inline StringRef AbsentString() { return StringRef(kAbsentSentinel + 0, kAbsentSentinel + 0); }

struct StringBase {
  StringBase() : m_value(AbsentString()) {}
  StringBase(const char* text, UInt32 length) : m_value(text, length) {}
  bool IsSet() const { return m_value.Data() != kAbsentSentinel; }
  StringRef Get() const { return m_value; }
  StringRef m_value;
};

struct EnumBase {
  EnumBase() = default;
  explicit EnumBase(UInt16 value) : m_value(value) {}
  bool IsSet() const { return m_value != 0; }
  UInt16 Get() const { return m_value; }
  void SetFromText(const SimpleTypeInfo* type, StringRef text);
  UInt16 m_value = 0;
};

struct BoolBase {
  BoolBase() = default;
  explicit BoolBase(bool value) : m_value(value ? 1 : 0) {}
  bool IsSet() const { return m_value != 255; }
  UInt8 Get() const { return m_value; }
  bool IsTrue() const { return m_value == 1; }
  UInt8 m_value = 255;
};

template <typename T>
struct NumberBase {
  NumberBase() = default;
  explicit NumberBase(T value) : m_value(value), m_present(1) {}
  bool IsSet() const { return m_present != 0; }
  T Get() const { return m_value; }
  T m_value = 0;
  UInt8 m_present = 0;
};

struct BinaryBase {
  BinaryBase() = default;
  BinaryBase(const UInt8* data, UInt32 size, bool base64) : m_present(1), m_base64(base64 ? 1 : 0) {
    m_bytes.Append(data, data + size);
  }
  bool IsSet() const { return m_present != 0; }
  FlexVector<UInt8, 128> m_bytes;
  UInt8 m_present = 0;
  UInt8 m_base64 = 0;
};

// Generated unions place their members' holders after the selector.
struct UnionBase {
  bool IsSet() const { return m_selector != 255; }
  UInt8 m_selector = 255;
};

}  // namespace ST

// Parsing never throws for bad text: the holder is left absent.
void Parse(const SimpleTypeInfo* type, void* holder, StringRef text, ParserRootBase* root);
bool IsSet(const SimpleTypeInfo* type, const void* holder);
// Strings are copied into the root's string storage when a root is given.
void Assign(const SimpleTypeInfo* type, void* target, const void* source, ParserRootBase* root);
// Only for present values.
void WriteValue(const SimpleTypeInfo* type, const void* holder, Filters::FilterWriter& out,
                bool in_attribute);
// In an attribute: < & " LF TAB are replaced; in element text: < & >.
void WriteEscaped(Filters::FilterWriter& out, StringRef text, bool in_attribute);
bool SameType(const SimpleTypeInfo* a, const SimpleTypeInfo* b);

}  // namespace XML
}  // namespace kyv
