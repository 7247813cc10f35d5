#pragma once
// The library's non-owning view of bytes (most often UTF-8 text) and its
// operations. Views never own their bytes: the caller keeps them alive.
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "Common/UStringRef.h"

namespace kyv {

class iStringStream;

class StringRef {
public:
  // What every search returns when nothing is found.
  static constexpr UInt32 npos = 0xFFFFFFFFu;

  constexpr StringRef() noexcept = default;

  // A null pointer always pairs with size 0 and size 0 with a null pointer.
  constexpr StringRef(const char* data, UInt32 size) noexcept
      : m_data(size != 0 ? data : nullptr), m_size(data != nullptr ? size : 0) {}

  // [begin, end); a template so that StringRef(p, 0) stays the (data, size) form.
  template <typename P, typename = std::enable_if_t<std::is_same_v<P, const char*> ||
                                                    std::is_same_v<P, char*>>>
  constexpr StringRef(P begin, P end) noexcept
      : m_data(begin), m_size(static_cast<UInt32>(end - begin)) {}

  StringRef(const std::string& text) noexcept
      : m_data(text.data()), m_size(static_cast<UInt32>(text.size())) {}

  constexpr StringRef(std::string_view text) noexcept
      : StringRef(text.data(), static_cast<UInt32>(text.size())) {}

  // A NUL-terminated text; null gives the empty view.
  constexpr StringRef(const char* text) noexcept
      : StringRef(text, text != nullptr ? static_cast<UInt32>(std::char_traits<char>::length(text))
                                        : 0u) {}

  // ---- Access ----
  constexpr const char* Data() const noexcept { return m_data; }
  constexpr const char* End() const noexcept { return m_data + m_size; }
  constexpr const char* begin() const noexcept { return m_data; }
  constexpr const char* end() const noexcept { return m_data + m_size; }
  constexpr UInt32 Size() const noexcept { return m_size; }
  constexpr UInt32 size() const noexcept { return m_size; }
  constexpr bool IsEmpty() const noexcept { return m_size == 0; }
  constexpr bool empty() const noexcept { return m_size == 0; }
  const char* DataOrEmpty() const noexcept { return m_size != 0 ? m_data : ""; }
  constexpr char Front() const noexcept { return m_size != 0 ? m_data[0] : '\0'; }
  constexpr char Back() const noexcept { return m_size != 0 ? m_data[m_size - 1] : '\0'; }
  constexpr char operator[](UInt32 index) const noexcept { return m_data[index]; }

  std::string ToStdString() const { return m_size != 0 ? std::string(m_data, m_size) : std::string(); }
  constexpr std::string_view ToStringView() const noexcept {
    return m_size != 0 ? std::string_view(m_data, m_size) : std::string_view();
  }

  // A negative pos counts from the end; pos at or past the end gives an empty
  // view; count is clamped to what remains.
  constexpr StringRef SubStr(Int32 pos, UInt32 count = npos) const noexcept {
    Int64 start = pos < 0 ? static_cast<Int64>(pos) + m_size : pos;
    if (start < 0) start = 0;
    if (start >= static_cast<Int64>(m_size)) return StringRef();
    UInt32 rest = m_size - static_cast<UInt32>(start);
    return StringRef(m_data + start, count < rest ? count : rest);
  }

  // ---- Comparison ----
  bool Equals(const char* data, UInt32 size) const noexcept;
  bool Equals(StringRef other) const noexcept { return Equals(other.m_data, other.m_size); }
  Int32 CompareLengthFirst(const char* data, UInt32 size) const noexcept;
  Int32 CompareLengthFirst(StringRef other) const noexcept {
    return CompareLengthFirst(other.m_data, other.m_size);
  }
  UInt32 CommonPrefixLength(const char* data, UInt32 size) const noexcept;
  UInt32 CommonPrefixLength(StringRef other) const noexcept {
    return CommonPrefixLength(other.m_data, other.m_size);
  }
  bool StartsWith(char c) const noexcept { return m_size != 0 && m_data[0] == c; }
  bool StartsWith(StringRef prefix) const noexcept;
  bool EndsWith(char c) const noexcept { return m_size != 0 && m_data[m_size - 1] == c; }
  bool EndsWith(StringRef suffix) const noexcept;
  bool StartsWithAnyOf(StringRef set) const noexcept;
  // Case-insensitive by code point; malformed tails are compared exactly.
  bool EqualsNoCase(const char* data, UInt32 size) const;
  bool EqualsNoCase(StringRef other) const { return EqualsNoCase(other.m_data, other.m_size); }
  bool EqualsIgnoringChars(StringRef other, StringRef set) const noexcept;

  friend bool operator==(StringRef a, StringRef b) noexcept { return a.Equals(b); }
  friend bool operator!=(StringRef a, StringRef b) noexcept { return !a.Equals(b); }
  friend bool operator<(StringRef a, StringRef b) noexcept { return Compare(a, b) < 0; }
  friend bool operator<=(StringRef a, StringRef b) noexcept { return Compare(a, b) <= 0; }
  friend bool operator>(StringRef a, StringRef b) noexcept { return Compare(a, b) > 0; }
  friend bool operator>=(StringRef a, StringRef b) noexcept { return Compare(a, b) >= 0; }

  // ---- Search (positions are offsets from the start of the view) ----
  UInt32 Find(char c) const noexcept;
  UInt32 Find(char c, UInt32 pos) const noexcept;
  UInt32 Find(StringRef needle) const noexcept;
  UInt32 Find(StringRef needle, UInt32 pos) const noexcept;
  // Searches the limit bytes from pos (SubStr(pos, limit)); npos when limit < pos.
  UInt32 Find(StringRef needle, UInt32 pos, UInt32 limit) const noexcept;
  UInt32 FindFirstOf(StringRef set) const { return FindFirstOf(set, 0); }
  UInt32 FindFirstOf(StringRef set, UInt32 pos) const;
  // Index of the last occurrence, or -1.
  Int32 ReverseFind(char c) const noexcept;
  bool Contains(char c) const noexcept { return Find(c) != npos; }
  bool Contains(StringRef needle) const noexcept { return Find(needle) != npos; }
  bool ContainsAnyOf(StringRef set) const { return FindFirstOf(set) != npos; }
  UInt32 CountChar(char c) const noexcept;

  // ---- Trimming and splitting (new views; this one is unchanged) ----
  StringRef TrimLeft(StringRef set) const noexcept;
  StringRef TrimRight(StringRef set) const noexcept;
  StringRef Trim(StringRef set) const noexcept { return TrimLeft(set).TrimRight(set); }
  StringRef Trim(char c) const noexcept;
  std::pair<StringRef, StringRef> SplitAtFirst(char c) const noexcept;
  std::pair<StringRef, StringRef> SplitAtFirst(StringRef separator) const noexcept;
  std::pair<StringRef, StringRef> SplitAtFirstOf(StringRef set) const;
  std::pair<StringRef, StringRef> SplitAtCaseChange() const noexcept;
  std::vector<StringRef> Split(char separator) const;
  StringRef ExtractBetween(StringRef open, StringRef close, StringRef trim) const noexcept;

  // ---- Consuming (modify this view, report what was consumed) ----
  // n larger than the size is clamped so that a view never runs past its bytes.
  void RemovePrefix(UInt32 n) noexcept;
  void RemoveSuffix(UInt32 n) noexcept;
  void RemoveSuffixClamped(UInt32 n) noexcept { RemoveSuffix(n); }
  StringRef ConsumeFront(UInt32 n) noexcept;
  char ConsumeFrontByte() noexcept;
  bool ConsumeChar(char c) noexcept;
  bool ConsumePrefix(StringRef prefix) noexcept;
  bool ConsumeSuffix(StringRef suffix) noexcept;
  bool ConsumePrefixNoCase(StringRef prefix);
  StringRef ConsumeUntil(char c) noexcept;
  StringRef ConsumeUntilAnyOf(StringRef set);
  // UTF-8 stepping; malformed sequences throw kyv::Uni::UnicodeException.
  StringRef ConsumeCodePoint(UInt32* cp);
  UInt32 PopFrontCodePoint();
  UInt32 PopFrontCodePoint(UInt32* cp);
  UInt32 PopBackCodePoint();
  UInt32 PopBackCodePoint(UInt32* cp);
  // {last code point decoded, byte offset after it} after n + 1 code points.
  std::pair<UInt32, UInt32> AdvanceCodePoints(UInt32 n) const;
  UInt32 CountCodePoints() const;
  bool ConsumeUInt32(UInt32* value) noexcept;
  bool ConsumeDouble(double* value) noexcept;

  // ---- Number parsing: true on success; the output is written only then ----
  bool ToUInt32(UInt32* value) const noexcept;
  bool HexToUInt32(UInt32* value) const noexcept;
  bool ToInt32(Int32* value) const noexcept;
  bool ToHexInt32(Int32* value) const noexcept;
  bool ToDouble(double* value) const noexcept;
  bool ToBool(bool* value) const noexcept;

  // ---- Transformations into a sink; each returns a view of what it wrote ----
  StringRef ToUpper(iStringStream& sink) const;
  StringRef ToLower(iStringStream& sink) const;
  StringRef Transformed(iStringStream& sink, UInt32 (*fn)(UInt32)) const;
  StringRef Base64Decoded(iStringStream& sink) const;
  StringRef Base64DecodedIgnoringNewlines(iStringStream& sink) const;
  StringRef PercentDecoded(iStringStream& sink) const;

  // Levenshtein distance over bytes; without substitution only insertions and
  // deletions count.
  UInt32 EditDistance(StringRef other, bool allow_substitution) const;

private:
  // strncmp over the common length, then the sizes.
  static int Compare(StringRef a, StringRef b) noexcept;

  const char* m_data = nullptr;
  UInt32 m_size = 0;
};

inline StringRef MakeStringRef(const char* data, UInt32 size) noexcept {
  return StringRef(data, size);
}

std::ostream& operator<<(std::ostream& os, StringRef ref);

// XXH32 of the bytes with the library's seed; 0 for an empty view.
UInt32 HashStringRef(StringRef ref) noexcept;

inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

struct StringRefHash {
  size_t operator()(StringRef ref) const noexcept { return HashStringRef(ref); }
};

namespace Uni {

// The UTF-8 form of one code point, written into the caller's buffer.
StringRef CodePoint_to_UTF8(UInt32 cp, char buf[8]);

struct UTF8ToUTF32Result {
  StringRef rest;
  UInt32* out;
  UInt32 written;
};

// Converts as much of utf8 as fits into out.
UTF8ToUTF32Result UTF8ToUTF32Partial(StringRef utf8, UInt32* out, UInt32 capacity);

}  // namespace Uni
}  // namespace kyv
