#include "Common/StringRef.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <new>
#include <ostream>

#include "Common/Exception.h"
#include "Common/NumberFormat.h"
#include "Common/StringStream.h"
#include "Common/UnicodeUtils.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kyv {

namespace {

constexpr UInt32 kHashSeed = 0x0B3F21C0u;

inline UInt8 U8(char c) { return static_cast<UInt8>(c); }

inline bool InSet(char c, StringRef set) {
  return set.Size() != 0 && std::memchr(set.Data(), c, set.Size()) != nullptr;
}

inline bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The sink's content grows by n bytes; the caller gives back what it leaves unused.
inline char* TakeChars(iStringStream& sink, UInt32 n) { return sink.GetWriteChars(n).Data(); }

// Decodes one code point at the start of [p, p + len): the bytes used, 0 when
// the text ends inside a sequence. Malformed sequences throw.
inline UInt32 DecodeFront(const char* p, UInt32 len, UInt32* cp) {
  if (len == 0) return 0;
  if (U8(p[0]) < 0x80) {
    *cp = U8(p[0]);
    return 1;
  }
  UInt32 consumed = 0;
  Uni::CodePoint_from_UTF8_Multi(p, len, cp, &consumed);
  return consumed;
}

[[noreturn]] void ThrowIncompleteSequence(const char* function) {
  throw Uni::UnicodeException("consumed > 0", __LINE__, __FILE__, function,
                              "Incomplete Unicode at end of string", 0);
}

// Byte search for needles of two to four bytes: look for the last byte, then
// compare the whole needle at the implied start.
UInt32 FindShort(const char* text, UInt32 size, const char* needle, UInt32 n) {
  const char last = needle[n - 1];
  const char* scan = text + n - 1;
  const char* const end = text + size;
  while (scan < end) {
    const void* hit = std::memchr(scan, last, static_cast<size_t>(end - scan));
    if (hit == nullptr) return StringRef::npos;
    const char* p = static_cast<const char*>(hit);
    const char* start = p - (n - 1);
    if (std::memcmp(start, needle, n - 1) == 0) return static_cast<UInt32>(start - text);
    scan = p + 1;
  }
  return StringRef::npos;
}

// Longer needles: a window slides over the text keeping the difference of its
// byte sum to the needle's; only a zero difference is worth a full compare.
UInt32 FindLong(const char* text, UInt32 size, const char* needle, UInt32 n) {
  const void* hit = std::memchr(text, needle[0], size);
  if (hit == nullptr) return StringRef::npos;
  UInt32 i = static_cast<UInt32>(static_cast<const char*>(hit) - text);
  if (size - i < n) return StringRef::npos;
  Int64 diff = 0;
  for (UInt32 k = 0; k < n; ++k) diff += static_cast<Int64>(U8(text[i + k])) - U8(needle[k]);
  for (;;) {
    if (diff == 0 && text[i] == needle[0] && std::memcmp(text + i, needle, n) == 0) return i;
    if (size - i <= n) return StringRef::npos;
    diff += static_cast<Int64>(U8(text[i + n])) - U8(text[i]);
    ++i;
  }
}

// The copy is NUL-terminated for the C library's number readers.
template <size_t N>
bool CopyForParse(StringRef ref, char (&buf)[N]) {
  if (ref.Size() >= N) return false;
  if (ref.Size() != 0) std::memcpy(buf, ref.Data(), ref.Size());
  buf[ref.Size()] = '\0';
  return true;
}

bool ParseInt32(const char* text, UInt32 length, Int32* value) {
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 0);
  if (end != text + length) return false;
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  *value = static_cast<Int32>(parsed);
  return true;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

StringRef TailFrom(StringRef ref, UInt32 pos) {
  return pos >= ref.Size() ? StringRef() : StringRef(ref.Data() + pos, ref.Size() - pos);
}

StringRef Head(StringRef ref, UInt32 count) {
  return StringRef(ref.Data(), std::min(count, ref.Size()));
}

// Reads the code points of src block by block through fn and writes them as
// UTF-8 into the sink.
StringRef DoTransform(StringRef src, iStringStream& sink, UInt32 (*fn)(UInt32)) {
  constexpr UInt32 kBlock = 16;
  const UInt32 start = sink.GetString().Size();
  UInt32 cps[kBlock];
  while (!src.IsEmpty()) {
    const UInt32 last_size = src.Size();
    UInt32 count = 0;
    while (count < kBlock && !src.IsEmpty()) {
      UInt32 cp = 0;
      UInt32 used = DecodeFront(src.Data(), src.Size(), &cp);
      if (used == 0) break;
      cps[count++] = fn(cp);
      src.RemovePrefix(used);
    }
    if (last_size == src.Size()) {
      throw Common::Exception("last_size != src.size()", __LINE__, __FILE__,
                              "kyv::stringref_detail::do_transform", "string not valid utf8", 0);
    }
    const UInt32 room = count * 4;
    char* out = TakeChars(sink, room);
    UInt32 written = 0;
    try {
      written = Uni::UTF32ToUTF8Partial(cps, count, out, room).written;
    } catch (...) {
      sink.Unwrite(room);
      throw;
    }
    sink.Unwrite(room - written);
  }
  return TailFrom(sink.GetString(), start);
}

}  // namespace

// ---------------------------------------------------------------- comparison

bool StringRef::Equals(const char* data, UInt32 size) const noexcept {
  if (size != m_size) return false;
  if (data == m_data || size == 0) return true;
  return std::memcmp(m_data, data, size) == 0;
}

int StringRef::Compare(StringRef a, StringRef b) noexcept {
  const UInt32 common = std::min(a.m_size, b.m_size);
  if (common != 0) {
    int r = std::strncmp(a.m_data, b.m_data, common);
    if (r != 0) return r;
  }
  if (a.m_size == b.m_size) return 0;
  return a.m_size < b.m_size ? -1 : 1;
}

Int32 StringRef::CompareLengthFirst(const char* data, UInt32 size) const noexcept {
  if (m_size != size) return m_size < size ? -1 : 1;
  if (size == 0 || data == m_data) return 0;
  int r = std::memcmp(m_data, data, size);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

UInt32 StringRef::CommonPrefixLength(const char* data, UInt32 size) const noexcept {
  const UInt32 common = std::min(m_size, size);
  UInt32 i = 0;
  while (i < common && m_data[i] == data[i]) ++i;
  return i;
}

bool StringRef::StartsWith(StringRef prefix) const noexcept {
  return prefix.m_size <= m_size &&
         (prefix.m_size == 0 || std::memcmp(m_data, prefix.m_data, prefix.m_size) == 0);
}

bool StringRef::EndsWith(StringRef suffix) const noexcept {
  return suffix.m_size <= m_size &&
         (suffix.m_size == 0 ||
          std::memcmp(End() - suffix.m_size, suffix.m_data, suffix.m_size) == 0);
}

bool StringRef::StartsWithAnyOf(StringRef set) const noexcept {
  return m_size != 0 && InSet(m_data[0], set);
}

bool StringRef::EqualsNoCase(const char* data, UInt32 size) const {
  if (size != m_size) return false;
  if (data == m_data || size == 0) return true;
  UInt32 i = 0;
  UInt32 j = 0;
  while (i < m_size && j < size) {
    UInt32 a = 0;
    UInt32 b = 0;
    UInt32 used_a = 0;
    UInt32 used_b = 0;
    try {
      used_a = DecodeFront(m_data + i, m_size - i, &a);
      if (used_a != 0) used_b = DecodeFront(data + j, size - j, &b);
    } catch (const Uni::UnicodeException&) {
      used_a = 0;
    }
    if (used_a == 0 || used_b == 0) {
      // What cannot be decoded is compared byte for byte.
      return StringRef(m_data + i, m_size - i).Equals(data + j, size - j);
    }
    if (Uni::ToLower(a) != Uni::ToLower(b)) return false;
    i += used_a;
    j += used_b;
  }
  return i == m_size && j == size;
}

bool StringRef::EqualsIgnoringChars(StringRef other, StringRef set) const noexcept {
  StringRef a = Trim(set);
  StringRef b = other.Trim(set);
  UInt32 i = 0;
  UInt32 j = 0;
  while (i < a.m_size && j < b.m_size) {
    if (a.m_data[i] == b.m_data[j]) {
      ++i;
      ++j;
      continue;
    }
    bool skipped = false;
    if (InSet(b.m_data[j], set)) {
      ++j;
      skipped = true;
    }
    if (InSet(a.m_data[i], set)) {
      ++i;
      skipped = true;
    }
    if (!skipped) return false;
  }
  // Whatever is left on one side must consist of ignored bytes only.
  while (i < a.m_size && InSet(a.m_data[i], set)) ++i;
  while (j < b.m_size && InSet(b.m_data[j], set)) ++j;
  return i == a.m_size && j == b.m_size;
}

// -------------------------------------------------------------------- search

UInt32 StringRef::Find(char c) const noexcept {
  if (m_size == 0) return npos;
  const void* hit = std::memchr(m_data, c, m_size);
  return hit != nullptr ? static_cast<UInt32>(static_cast<const char*>(hit) - m_data) : npos;
}

UInt32 StringRef::Find(char c, UInt32 pos) const noexcept {
  if (pos >= m_size) return npos;
  const void* hit = std::memchr(m_data + pos, c, m_size - pos);
  return hit != nullptr ? static_cast<UInt32>(static_cast<const char*>(hit) - m_data) : npos;
}

UInt32 StringRef::Find(StringRef needle) const noexcept {
  const UInt32 n = needle.m_size;
  if (n == 0) return 0;
  if (n > m_size) return npos;
  if (n == 1) return Find(needle.m_data[0]);
  if (n <= 4) return FindShort(m_data, m_size, needle.m_data, n);
  return FindLong(m_data, m_size, needle.m_data, n);
}

UInt32 StringRef::Find(StringRef needle, UInt32 pos) const noexcept {
  if (pos > m_size) return npos;
  UInt32 r = TailFrom(*this, pos).Find(needle);
  return r == npos ? npos : r + pos;
}

UInt32 StringRef::Find(StringRef needle, UInt32 pos, UInt32 limit) const noexcept {
  if (limit < pos || pos > m_size) return npos;
  UInt32 r = Head(TailFrom(*this, pos), limit).Find(needle);
  return r == npos ? npos : r + pos;
}

UInt32 StringRef::FindFirstOf(StringRef set, UInt32 pos) const {
  if (pos >= m_size || set.m_size == 0) return npos;
  if (set.m_size <= 8) {
    for (UInt32 i = pos; i < m_size; ++i) {
      for (UInt32 k = 0; k < set.m_size; ++k) {
        if (m_data[i] == set.m_data[k]) return i;
      }
    }
    return npos;
  }
  // A sorted copy for bisection; the OR of all set bytes rejects most bytes at once.
  char inline_buf[128];
  std::string heap_buf;
  char* sorted = inline_buf;
  if (set.m_size > sizeof(inline_buf)) {
    heap_buf.assign(set.m_data, set.m_size);
    sorted = heap_buf.data();
  } else {
    std::memcpy(sorted, set.m_data, set.m_size);
  }
  auto* first = reinterpret_cast<UInt8*>(sorted);
  auto* last = first + set.m_size;
  std::sort(first, last);
  UInt8 mask = 0;
  for (UInt8* p = first; p != last; ++p) mask |= *p;
  for (UInt32 i = pos; i < m_size; ++i) {
    const UInt8 c = U8(m_data[i]);
    if ((c & ~mask) != 0) continue;
    if (std::binary_search(first, last, c)) return i;
  }
  return npos;
}

Int32 StringRef::ReverseFind(char c) const noexcept {
  for (UInt32 i = m_size; i > 0; --i) {
    if (m_data[i - 1] == c) return static_cast<Int32>(i - 1);
  }
  return -1;
}

UInt32 StringRef::CountChar(char c) const noexcept {
  UInt32 count = 0;
  for (UInt32 i = 0; i < m_size; ++i) count += m_data[i] == c ? 1 : 0;
  return count;
}

// --------------------------------------------------------- trimming, splitting

StringRef StringRef::TrimLeft(StringRef set) const noexcept {
  UInt32 i = 0;
  while (i < m_size && InSet(m_data[i], set)) ++i;
  return TailFrom(*this, i);
}

StringRef StringRef::TrimRight(StringRef set) const noexcept {
  UInt32 n = m_size;
  while (n > 0 && InSet(m_data[n - 1], set)) --n;
  return StringRef(m_data, n);
}

StringRef StringRef::Trim(char c) const noexcept {
  return Trim(StringRef(&c, 1));
}

std::pair<StringRef, StringRef> StringRef::SplitAtFirst(char c) const noexcept {
  UInt32 p = Find(c);
  if (p == npos) return {*this, StringRef()};
  return {StringRef(m_data, p), TailFrom(*this, p + 1)};
}

std::pair<StringRef, StringRef> StringRef::SplitAtFirst(StringRef separator) const noexcept {
  UInt32 p = Find(separator);
  if (p == npos) return {*this, StringRef()};
  return {StringRef(m_data, p), TailFrom(*this, p + separator.m_size)};
}

std::pair<StringRef, StringRef> StringRef::SplitAtFirstOf(StringRef set) const {
  StringRef trimmed = TrimLeft(set);
  UInt32 p = trimmed.FindFirstOf(set);
  if (p == npos) return {trimmed, StringRef()};
  return {StringRef(trimmed.m_data, p), TailFrom(trimmed, p).TrimLeft(set)};
}

std::pair<StringRef, StringRef> StringRef::SplitAtCaseChange() const noexcept {
  for (UInt32 i = 1; i < m_size; ++i) {
    const bool lower_to_upper = IsAsciiLower(m_data[i - 1]) && IsAsciiUpper(m_data[i]);
    const bool upper_before_lower =
        IsAsciiUpper(m_data[i]) && i + 1 < m_size && IsAsciiLower(m_data[i + 1]);
    if (lower_to_upper || upper_before_lower) return {StringRef(m_data, i), TailFrom(*this, i)};
  }
  return {*this, StringRef()};
}

std::vector<StringRef> StringRef::Split(char separator) const {
  std::vector<StringRef> pieces;
  UInt32 start = 0;
  for (;;) {
    UInt32 p = Find(separator, start);
    if (p == npos) {
      if (start < m_size || pieces.empty()) pieces.push_back(TailFrom(*this, start));
      return pieces;
    }
    pieces.push_back(StringRef(m_data + start, p - start));
    start = p + 1;
  }
}

StringRef StringRef::ExtractBetween(StringRef open, StringRef close,
                                    StringRef trim) const noexcept {
  UInt32 p = Find(open);
  if (p == npos) return StringRef();
  StringRef after = TailFrom(*this, p + open.m_size);
  if (after.IsEmpty()) return StringRef();
  if (close.IsEmpty()) return after;
  UInt32 q = after.Find(close);
  if (q == npos) return StringRef();
  return StringRef(after.m_data, q).Trim(trim);
}

// ----------------------------------------------------------------- consuming

void StringRef::RemovePrefix(UInt32 n) noexcept {
  *this = TailFrom(*this, n);
}

void StringRef::RemoveSuffix(UInt32 n) noexcept {
  *this = StringRef(m_data, n >= m_size ? 0 : m_size - n);
}

StringRef StringRef::ConsumeFront(UInt32 n) noexcept {
  StringRef front = Head(*this, n);
  RemovePrefix(front.m_size);
  return front;
}

char StringRef::ConsumeFrontByte() noexcept {
  if (m_size == 0) return '\0';
  char c = m_data[0];
  RemovePrefix(1);
  return c;
}

bool StringRef::ConsumeChar(char c) noexcept {
  if (!StartsWith(c)) return false;
  RemovePrefix(1);
  return true;
}

bool StringRef::ConsumePrefix(StringRef prefix) noexcept {
  if (!StartsWith(prefix)) return false;
  RemovePrefix(prefix.m_size);
  return true;
}

bool StringRef::ConsumeSuffix(StringRef suffix) noexcept {
  if (!EndsWith(suffix)) return false;
  RemoveSuffix(suffix.m_size);
  return true;
}

bool StringRef::ConsumePrefixNoCase(StringRef prefix) {
  if (m_size < prefix.m_size || !Head(*this, prefix.m_size).EqualsNoCase(prefix)) return false;
  // The two may differ in byte length per code point (U+212A against 'k'),
  // so the view loses as many code points as the prefix holds.
  StringRef rest = *this;
  for (UInt32 n = prefix.CountCodePoints(); n > 0 && !rest.IsEmpty(); --n) {
    UInt32 cp = 0;
    UInt32 used = DecodeFront(rest.m_data, rest.m_size, &cp);
    rest.RemovePrefix(used != 0 ? used : rest.m_size);
  }
  *this = rest;
  return true;
}

StringRef StringRef::ConsumeUntil(char c) noexcept {
  return ConsumeFront(Find(c));
}

StringRef StringRef::ConsumeUntilAnyOf(StringRef set) {
  return ConsumeFront(FindFirstOf(set));
}

StringRef StringRef::ConsumeCodePoint(UInt32* cp) {
  if (m_size == 0) return StringRef();
  UInt32 value = 0;
  UInt32 used = DecodeFront(m_data, m_size, &value);
  // A cut sequence would otherwise consume nothing and stall every loop
  // that steps through the text.
  if (used == 0) ThrowIncompleteSequence("kyv::StringRef::ConsumeCodePoint");
  if (cp != nullptr) *cp = value;
  return ConsumeFront(used);
}

UInt32 StringRef::PopFrontCodePoint() {
  UInt32 cp = 0;
  PopFrontCodePoint(&cp);
  return cp;
}

UInt32 StringRef::PopFrontCodePoint(UInt32* cp) {
  if (m_size == 0) return 0;
  return ConsumeCodePoint(cp).m_size;
}

UInt32 StringRef::PopBackCodePoint() {
  UInt32 cp = 0;
  PopBackCodePoint(&cp);
  return cp;
}

UInt32 StringRef::PopBackCodePoint(UInt32* cp) {
  if (m_size == 0) return 0;
  UInt32 value = 0;
  UInt32 used = 0;
  Uni::CodePoint_from_UTF8_Back(m_data, m_size, &value, &used);
  if (used == 0 || used > m_size) ThrowIncompleteSequence("kyv::StringRef::PopBackCodePoint");
  if (cp != nullptr) *cp = value;
  RemoveSuffix(used);
  return used;
}

std::pair<UInt32, UInt32> StringRef::AdvanceCodePoints(UInt32 n) const {
  UInt32 cp = 0;
  UInt32 offset = 0;
  for (UInt64 k = 0; k <= n && offset < m_size; ++k) {
    UInt32 value = 0;
    UInt32 used = DecodeFront(m_data + offset, m_size - offset, &value);
    if (used == 0) break;
    cp = value;
    offset += used;
  }
  return {cp, offset};
}

UInt32 StringRef::CountCodePoints() const {
  UInt32 count = 0;
  UInt32 offset = 0;
  while (offset < m_size) {
    UInt32 cp = 0;
    UInt32 used = DecodeFront(m_data + offset, m_size - offset, &cp);
    ++count;
    if (used == 0) break;  // a cut sequence at the end counts as one
    offset += used;
  }
  return count;
}

bool StringRef::ConsumeUInt32(UInt32* value) noexcept {
  UInt32 run = 0;
  while (run < m_size && IsDigit(m_data[run])) ++run;
  if (!StringRef(m_data, run).ToUInt32(value)) return false;
  RemovePrefix(run);
  return true;
}

bool StringRef::ConsumeDouble(double* value) noexcept {
  if (m_size == 0) return false;
  switch (m_data[0]) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
      return false;
    default:
      break;
  }
  char buf[64];
  CopyForParse(Head(*this, 63), buf);
  char* end = nullptr;
  double parsed = std::strtod(buf, &end);
  const UInt32 used = static_cast<UInt32>(end - buf);
  if (used == 0) return false;
  *value = parsed;
  RemovePrefix(used);
  return true;
}

// ------------------------------------------------------------ number parsing

bool StringRef::ToUInt32(UInt32* value) const noexcept {
  if (m_size == 0) return false;
  if (m_size == 1 && m_data[0] == '0') {
    *value = 0;
    return true;
  }
  UInt32 i = 0;
  while (i < m_size && (m_data[i] == ' ' || m_data[i] == '0')) ++i;
  if (i == m_size || m_data[i] < '1' || m_data[i] > '9') return false;
  const UInt32 first = i;
  while (i < m_size && m_data[i] != ' ') {
    if (!IsDigit(m_data[i]) || i - first == 10) return false;
    ++i;
  }
  const UInt32 digits = i - first;
  if (digits == 10 && std::memcmp(m_data + first, "4294967296", 10) >= 0) return false;
  UInt32 result = 0;
  for (UInt32 k = first; k < i; ++k) result = result * 10 + static_cast<UInt32>(m_data[k] - '0');
  *value = result;
  return true;
}

bool StringRef::HexToUInt32(UInt32* value) const noexcept {
  if (m_size == 0) return false;
  UInt32 i = 0;
  while (i < m_size && m_data[i] == ' ') ++i;
  while (i < m_size && m_data[i] == '0') ++i;
  UInt32 result = 0;
  UInt32 digits = 0;
  for (; i < m_size && m_data[i] != ' '; ++i) {
    const int v = HexValue(m_data[i]);
    if (v < 0 || digits == 8) return false;
    result = (result << 4) | static_cast<UInt32>(v);
    ++digits;
  }
  *value = result;
  return true;
}

bool StringRef::ToInt32(Int32* value) const noexcept {
  // An empty text holds no number, though strtol would read it as 0.
  if (m_size == 0 || m_size > 32) return false;
  char buf[33];
  CopyForParse(*this, buf);
  return ParseInt32(buf, m_size, value);
}

bool StringRef::ToHexInt32(Int32* value) const noexcept {
  if (m_size == 0 || m_size > 30) return false;
  char buf[33] = {'0', 'x'};
  std::memcpy(buf + 2, m_data, m_size);
  buf[m_size + 2] = '\0';
  return ParseInt32(buf, m_size + 2, value);
}

bool StringRef::ToDouble(double* value) const noexcept {
  if (m_size == 0) return false;
  // Plain decimal texts, as documents write their numbers, read without a
  // copy or a locale: both conversions round correctly, so the value is the
  // same. Signs, spaces, hexadecimal and values out of range take strtod.
  char buf[512];
  double fast = 0;
  if (m_size < sizeof buf) {
    const std::from_chars_result r = std::from_chars(m_data, m_data + m_size, fast, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == m_data + m_size) {
      *value = fast;
      return true;
    }
  }
  if (!CopyForParse(*this, buf)) return false;
  // The "C" conversion, whatever the process locale: documents always write
  // '.' as the decimal separator.
  double parsed = 0;
  if (ParseDouble(buf, &parsed) != static_cast<Int32>(m_size)) return false;
  *value = parsed;
  return true;
}

bool StringRef::ToBool(bool* value) const noexcept {
  StringRef word = Trim(' ').SplitAtFirst(' ').first;
  try {
    if (word.EqualsNoCase("false") || word.EqualsNoCase("f")) {
      *value = false;
      return true;
    }
    if (word.EqualsNoCase("true") || word.EqualsNoCase("t")) {
      *value = true;
      return true;
    }
  } catch (...) {
  }
  return false;
}

// ----------------------------------------------------------- transformations

StringRef StringRef::ToUpper(iStringStream& sink) const {
  return DoTransform(*this, sink, &Uni::ToUpper);
}

StringRef StringRef::ToLower(iStringStream& sink) const {
  return DoTransform(*this, sink, &Uni::ToLower);
}

StringRef StringRef::Transformed(iStringStream& sink, UInt32 (*fn)(UInt32)) const {
  return DoTransform(*this, sink, fn);
}

StringRef StringRef::Base64Decoded(iStringStream& sink) const {
  StringRef in = *this;
  while (!in.IsEmpty() && in.Back() == '=') in.RemoveSuffix(1);
  const UInt32 in_size = in.Size();
  // Checked before the sink grows, so that a refused text leaves it unchanged.
  if (in_size % 4 == 1) {
    throw Common::Exception("in_size % 4 != 1", __LINE__, __FILE__,
                            "kyv::StringRef::Base64Decoded", "Invalid base64 data!", 0);
  }
  const UInt32 room = in_size / 4 * 3 + 2;
  char* out = TakeChars(sink, room);
  UInt32 written = 0;
  UInt32 group = 0;
  UInt32 filled = 0;
  for (UInt32 i = 0; i < in_size; ++i) {
    const int v = Base64Value(in.Data()[i]);
    if (v < 0) {
      sink.Unwrite(room);
      throw Common::Exception("ret >= 0", __LINE__, __FILE__,
                              "kyv::StringRefImpl::Base64TableLookup",
                              Common::FormatMessage("Invalid Base64 character: '\\%o'\n",
                                                    static_cast<unsigned>(U8(in.Data()[i])))
                                  .c_str(),
                              0);
    }
    group = (group << 6) | static_cast<UInt32>(v);
    if (++filled == 4) {
      out[written++] = static_cast<char>(group >> 16);
      out[written++] = static_cast<char>(group >> 8);
      out[written++] = static_cast<char>(group);
      group = 0;
      filled = 0;
    }
  }
  if (filled == 2) {
    out[written++] = static_cast<char>(group >> 4);
  } else if (filled == 3) {
    out[written++] = static_cast<char>(group >> 10);
    out[written++] = static_cast<char>(group >> 2);
  }
  sink.Unwrite(room - written);
  StringRef content = sink.GetString();
  return StringRef(content.End() - written, written);
}

StringRef StringRef::Base64DecodedIgnoringNewlines(iStringStream& sink) const {
  std::string copy;
  copy.reserve(m_size);
  for (UInt32 i = 0; i < m_size; ++i) {
    if (m_data[i] != '\n' && m_data[i] != '\r') copy.push_back(m_data[i]);
  }
  return StringRef(copy).Base64Decoded(sink);
}

StringRef StringRef::PercentDecoded(iStringStream& sink) const {
  const UInt32 room = m_size;
  char* out = TakeChars(sink, room);
  UInt32 written = 0;
  for (UInt32 i = 0; i < m_size; ++i) {
    if (m_data[i] != '%') {
      out[written++] = m_data[i];
      continue;
    }
    const int hi = i + 2 < m_size ? HexValue(m_data[i + 1]) : -1;
    const int lo = i + 2 < m_size ? HexValue(m_data[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      sink.Unwrite(room);
      return StringRef();
    }
    out[written++] = static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  sink.Unwrite(room - written);
  return sink.GetString();
}

// ------------------------------------------------------------------ distance

UInt32 StringRef::EditDistance(StringRef other, bool allow_substitution) const {
  const UInt64 n = other.m_size;
  const UInt64 cells = 2 * (n + 1);
  alignas(64) UInt32 inline_cells[16];
  UInt32* rows = inline_cells;
  struct Freer {
    void* p = nullptr;
    ~Freer() { std::free(p); }
  } heap;
  if (cells > 16) {
    const UInt64 bytes = (cells * sizeof(UInt32) + 63) / 64 * 64;
    heap.p = bytes <= SIZE_MAX ? std::aligned_alloc(64, static_cast<size_t>(bytes)) : nullptr;
    if (heap.p == nullptr) {
      throw Common::BadAllocException("allocated_array == 0", __LINE__, __FILE__, KYV_FUNCTION,
                                      "Bad Allocation", static_cast<Int32>(bytes));
    }
    rows = static_cast<UInt32*>(heap.p);
  }
  UInt32* prev = rows;
  UInt32* cur = rows + (n + 1);
  for (UInt64 j = 0; j <= n; ++j) prev[j] = static_cast<UInt32>(j);
  for (UInt32 i = 0; i < m_size; ++i) {
    cur[0] = i + 1;
    for (UInt64 j = 1; j <= n; ++j) {
      const UInt32 up = prev[j];
      const UInt32 left = cur[j - 1];
      const UInt32 diagonal = prev[j - 1];
      const bool same = m_data[i] == other.m_data[j - 1];
      if (allow_substitution) {
        cur[j] = std::min(std::min(up, left) + 1, diagonal + (same ? 0u : 1u));
      } else {
        cur[j] = same ? diagonal : std::min(up, left) + 1;
      }
    }
    std::swap(prev, cur);
  }
  return prev[n];
}

// --------------------------------------------------------------- free helpers

std::ostream& operator<<(std::ostream& os, StringRef ref) {
  if (!ref.IsEmpty()) os.write(ref.Data(), ref.Size());
  return os;
}

UInt32 HashStringRef(StringRef ref) noexcept {
  if (ref.IsEmpty()) return 0;
  return XXH32(ref.Data(), ref.Size(), kHashSeed);
}

namespace Uni {

StringRef CodePoint_to_UTF8(UInt32 cp, char buf[8]) {
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    return StringRef(buf, 1);
  }
  UInt32 written = 0;
  CodePoint_to_UTF8_Multi(cp, buf, 8, &written);
  return StringRef(buf, written);
}

UTF8ToUTF32Result UTF8ToUTF32Partial(StringRef utf8, UInt32* out, UInt32 capacity) {
  if (utf8.IsEmpty()) return {StringRef(), nullptr, 0};
  UInt32 consumed = 0;
  UInt32 written = 0;
  ConvertUTF8ToUTF32Nat(utf8.Data(), utf8.Size(), out, capacity, &consumed, &written);
  utf8.RemovePrefix(consumed);
  return {utf8, out, written};
}

}  // namespace Uni
}  // namespace kyv
