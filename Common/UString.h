#pragma once
// The text value of the library's interfaces: UTF-16 units on the heap and a
// flag byte recording ownership and the byte encoding the text came from.
#include <iosfwd>
#include <string>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/TextEncoding.h"
#include "Common/Types.h"
#include "Common/UStringRef.h"

namespace kyv {

class iStringStream;
namespace Uni {
struct CharsetInfo;
}

class UString {
public:
  // Flag byte: bit 7 the buffer is owned, bit 0 an encoding was recorded,
  // bits 1-3 the recorded TextEncoding.
  static constexpr UInt8 kOwnsBuffer = 0x80;
  static constexpr UInt8 kHasEncoding = 0x01;

  UString();
  UString(const UString& other);
  UString(UString&& other);
  UString(const std::u16string& units);
  UString(const Unicode* units);               // up to the first zero unit
  UString(const Unicode* units, Int32 len);    // len units, len >= 0
  explicit UString(Unicode unit);
  // From code points; a negative len means up to the first zero value.
  UString(const UInt32* cps, Int32 len);
  // Bytes in the given encoding; a negative len means up to the first zero byte.
  UString(const char* bytes, Int32 len, TextEncoding enc);
  UString(const std::string& bytes, TextEncoding enc);
  // UTF-8 text; the null view gives the empty string.
  explicit UString(StringRef utf8);
  // Runs UString operations on a buffer the caller owns and keeps alive.
  explicit UString(std::u16string* buffer);
  ~UString();

  UString& operator=(const UString& other);
  UString& operator=(UString&& other);
  UString& Assign(const char* ascii);
  UString& Assign(const char* bytes, Int32 len, TextEncoding enc);
  // len units; a negative len means up to the first zero unit.
  UString& Assign(const Unicode* units, Int32 len);

  // ---- Access ----
  UInt32 GetLength() const { return static_cast<UInt32>(m_rep->size()); }
  bool Empty() const { return m_rep->empty(); }
  Unicode GetAt(Int32 index) const { return (*m_rep)[static_cast<size_t>(index)]; }
  // Valid until the next change.
  const Unicode* GetBuffer() const { return m_rep->data(); }
  UStringRef GetRef() const { return UStringRef(m_rep->data(), GetLength()); }
  UInt8 GetFlags() const { return m_flags; }
  // The UTF-16 buffer itself, for the byte decoders and encoders.
  std::u16string& GetRep() { return *m_rep; }
  const std::u16string& GetRep() const { return *m_rep; }

  // Walks the code points; a step that decodes nothing ends the walk.
  class CodePointIterator {
  public:
    CodePointIterator(const Unicode* pos, const Unicode* end);
    UInt32 operator*() const { return m_cp; }
    CodePointIterator& operator++();
    bool operator==(const CodePointIterator& other) const { return m_pos == other.m_pos; }
    bool operator!=(const CodePointIterator& other) const { return m_pos != other.m_pos; }

  private:
    void Decode();
    const Unicode* m_pos;
    const Unicode* m_end;
    UInt32 m_cp = 0;
    UInt32 m_units = 0;
  };
  CodePointIterator begin() const;
  CodePointIterator end() const;

  // ---- Editing ----
  void PushBack(Unicode unit) { m_rep->push_back(unit); }
  void PushBackCodePoint(UInt32 cp);
  UString& Append(const UString& other);
  UString& operator+=(const UString& other) { return Append(other); }
  UString operator+(const UString& other) const;
  void Swap(UString& other) noexcept;
  // Writes len units at index, first extending the text with zero units when needed.
  void CopyAt(UInt32 index, const Unicode* units, UInt32 len);
  void ReplaceChar(Unicode old_unit, Unicode new_unit);
  void Reserve(UInt32 n) { m_rep->reserve(n); }
  void Resize(UInt32 n, Unicode fill = 0) { m_rep->resize(n, fill); }
  void TrimTrailing(Unicode unit);
  // Throws std::out_of_range for an offset past the length.
  UString SubStr(UInt32 offset, UInt32 count = 0xFFFFFFFFu) const;
  void ToLowerInPlace();
  UString ToLower() const;

  // ---- Comparison ----
  // -1, 0 or 1 by unit values, a proper prefix first. With n > 0 only the
  // first n units of this string take part (so Compare(other,
  // other.GetLength()) is 0 exactly when this string starts with other).
  Int32 Compare(const UString& other, Int32 n = 0) const;
  bool EqualsIgnoringLineEndings(const UString& other) const;
  friend bool operator==(const UString& a, const UString& b) { return *a.m_rep == *b.m_rep; }
  friend bool operator!=(const UString& a, const UString& b) { return *a.m_rep != *b.m_rep; }
  friend bool operator<(const UString& a, const UString& b) { return a.Compare(b) < 0; }

  // ---- Conversions ----
  // Malformed UTF-16 (a broken surrogate) throws kyv::Uni::UnicodeException.
  std::string ConvertToUtf8() const;
  // Clears the sink, writes the UTF-8 form, returns the sink's content.
  StringRef ConvertToUtf8(iStringStream& sink) const;
  // With a null out the size needed; otherwise the bytes written (terminator
  // included). A cut falls on a code-point boundary.
  Int32 ConvertToUtf8(char* out, Int32 capacity, bool terminate) const;
  std::basic_string<UInt32> ConvertToUtf32() const;
  // The platform's wide form is UTF-16 here.
  std::u16string ConvertToNativeWString() const { return *m_rep; }
  // Units above 127 (255 with latin1) as "\U" and four hex digits.
  std::string ConvertToAscii(bool latin1 = false) const;
  // PDFDocEncoding bytes when every unit has one, otherwise FE FF and UTF-16BE.
  FlexVector<UInt8, 128> ConvertToPDFText(bool force_unicode = false) const;
  // Into a caller buffer; with a null out the size needed.
  Int32 ConvertToPDFText(char* out, Int32 capacity, bool force_unicode = false) const;
  // True when every unit has a single-byte PDFDocEncoding code.
  bool IsPDFDocEncodable() const;
  // The name form back to its bytes, appended to the sink.
  StringRef ConvertToName(iStringStream& sink) const;

private:
  std::u16string* m_rep;
  UInt8 m_flags;
};

// Writes the ASCII form (units above 127 as "\U" and four hex digits).
std::ostream& operator<<(std::ostream& os, const UString& text);

// CR LF becomes LF, then every remaining CR becomes LF; in place.
void NormalizeLineEndings(std::string& text);
bool EqualsIgnoringLineEndings(std::string& a, std::string& b);

namespace Uni {

// Whether the first strongly directional letter is Latin or right-to-left.
bool FirstDirectionalIsLatin(const UString& text);
bool FirstDirectionalIsRTL(const UString& text);
CharsetInfo ClassifyCharset(const UInt32* cps, Int32 count);

}  // namespace Uni
}  // namespace kyv
