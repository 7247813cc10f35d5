/*
 * Holds a text as UTF-16 units in one heap buffer and carries it between byte encodings, code
 * points and PDF text. Every constructor sets the buffer pointer, and the other methods work
 * through it without a null test. A separate flag byte tells the destructor whether to delete the
 * buffer; copy and move assignment change the units and leave that byte alone. Conversion to a
 * UTF-8 string goes through the Uni converters and throws on a broken surrogate, while the
 * direction tests and the UTF-32 conversion read the units themselves and do not.
 */
#include "Common/UString.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "Common/Exception.h"
#include "Common/PDFDocEncodingCheck.h"
#include "Common/StringStream.h"
#include "Common/UnicodeUtils.h"

namespace kyv {

namespace {

UInt8 FlagsFor(TextEncoding enc) {
  const auto value = static_cast<UInt32>(enc);
  // Raw bytes (and values outside the enumeration) record nothing.
  if (value >= static_cast<UInt32>(TextEncoding::kRaw)) return UString::kOwnsBuffer;
  // The shift keeps bit 0 free for kHasEncoding: a value of 2 gives 0x80 | 0x01 | 0x04 = 0x85.
  return static_cast<UInt8>(UString::kOwnsBuffer | UString::kHasEncoding | (value << 1));
}

constexpr UInt8 kUtf8Flags =
    UString::kOwnsBuffer | UString::kHasEncoding | (static_cast<UInt8>(TextEncoding::kUTF8) << 1);

Int32 CheckedLength(size_t size) {
  // The encoder calls take Int32 lengths, so 0x7FFFFFFF is the largest size that passes the cast
  // without turning negative.
  KYV_ASSERT(size <= 0x7FFFFFFF, "text of %zu bytes is too long", size);
  return static_cast<Int32>(size);
}

size_t UnitsUpToZero(const Unicode* units) {
  return units != nullptr ? std::char_traits<char16_t>::length(units) : 0;
}

// One code point of well-formed text, or the lone unit itself; never throws.
UInt32 NextCodePointLenient(const Unicode*& p, const Unicode* end) {
  const UInt32 hi = *p++;
  // A high half joins only with a low half that follows before the end; otherwise it comes back
  // alone and the next unit is left for the next call. D83D DE00 gives 0x1F600.
  if (hi >= 0xD800 && hi <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
    const UInt32 lo = *p++;
    return (((hi & 0x3FF) << 10) | (lo & 0x3FF)) + 0x10000;
  }
  return hi;
}

bool IsLatinLetter(UInt32 cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xFB00 && cp <= 0xFB06);
}

// Takes whole ranges of Hebrew and Arabic, so digits and marks inside them count as letters too.
bool IsRTLLetter(UInt32 cp) {
  return (cp >= 0x0590 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
         (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

// +1 when the first directional letter is Latin, -1 when right-to-left, 0 for none.
int FirstDirection(const UString& text) {
  const Unicode* p = text.GetBuffer();
  const Unicode* end = p + text.GetLength();
  // Code points outside both tests, such as digits, spaces or Cyrillic letters, are stepped over,
  // so "12 " in front of a Hebrew word still answers -1.
  while (p != end) {
    const UInt32 cp = NextCodePointLenient(p, end);
    if (IsLatinLetter(cp)) return 1;
    if (IsRTLLetter(cp)) return -1;
  }
  return 0;
}

void AppendCodePoint(std::u16string& rep, UInt32 cp) {
  Unicode units[2];
  UInt32 written = 0;
  // Throws for a surrogate value or one above U+10FFFF, before anything is appended.
  Uni::Converters.CodePoint_to_UTF16Nat(cp, units, 2, &written);
  rep.append(units, written);
}

}  // namespace

// ---------------------------------------------------------------- construction

UString::UString() : m_rep(new std::u16string()), m_flags(kOwnsBuffer) {}

// The copy owns a buffer of its own even when the other side only wraps one, and the recorded
// encoding is not taken along.
UString::UString(const UString& other)
    : m_rep(new std::u16string(*other.m_rep)), m_flags(kOwnsBuffer) {}

// A fresh string takes the contents, so the source keeps a valid buffer pointer and can still be
// used. Moving from a wrapper empties the caller's buffer.
UString::UString(UString&& other)
    : m_rep(new std::u16string(std::move(*other.m_rep))), m_flags(kOwnsBuffer) {
  // The standard leaves a moved-from string with unspecified contents; this makes it empty for
  // certain.
  other.m_rep->clear();
}

UString::UString(const std::u16string& units)
    : m_rep(new std::u16string(units)), m_flags(kOwnsBuffer) {}

UString::UString(const Unicode* units)
    : m_rep(new std::u16string(units != nullptr ? units : u"", UnitsUpToZero(units))),
      m_flags(kOwnsBuffer) {}

// A negative len becomes 0 here, where Assign would read it as a zero-terminated text.
UString::UString(const Unicode* units, Int32 len) : UString() {
  Assign(units, len < 0 ? 0 : len);
}

UString::UString(Unicode unit) : m_rep(new std::u16string(1, unit)), m_flags(kOwnsBuffer) {}

// The delegated constructor has finished by the time the body runs, so when AppendCodePoint throws
// for a value above U+10FFFF the destructor runs and frees the buffer.
UString::UString(const UInt32* cps, Int32 len) : UString() {
  if (cps == nullptr) return;
  size_t count = 0;
  if (len < 0) {
    while (cps[count] != 0) ++count;
  } else {
    count = static_cast<size_t>(len);
  }
  m_rep->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Values up to U+FFFE pass as one unit, surrogate values included.
    if (cps[i] <= 0xFFFE) {
      m_rep->push_back(static_cast<Unicode>(cps[i]));
    } else {
      AppendCodePoint(*m_rep, cps[i]);
    }
  }
}

UString::UString(const char* bytes, Int32 len, TextEncoding enc) : UString() {
  IMPL_KYV_UStringAssignAscii(this, bytes, len, enc);
  m_flags = FlagsFor(enc);
}

UString::UString(const std::string& bytes, TextEncoding enc) : UString() {
  IMPL_KYV_UStringAssignAscii(this, bytes.data(), CheckedLength(bytes.size()), enc);
}

UString::UString(StringRef utf8) : UString() {
  // An empty view skips the converter and keeps the fresh empty string, yet UTF-8 is still
  // recorded.
  if (!utf8.IsEmpty()) Uni::ToUTF16Native(utf8.Data(), utf8.Size(), *m_rep);
  m_flags = kUtf8Flags;
}

// Flags of 0 leave kOwnsBuffer clear, so the destructor does not delete the buffer, which must
// outlive this object.
UString::UString(std::u16string* buffer) : m_rep(buffer), m_flags(0) {
  KYV_ASSERT(buffer != nullptr, "a wrapped UString needs a buffer");
}

UString::~UString() {
  if ((m_flags & kOwnsBuffer) != 0) delete m_rep;
}

// ------------------------------------------------------------------ assignment

UString& UString::operator=(const UString& other) {
  // Comparing buffers instead of object addresses also covers two wrappers around one buffer. The
  // units go into the existing buffer, so a wrapped target changes its caller's string.
  if (m_rep != other.m_rep) *m_rep = *other.m_rep;
  return *this;
}

UString& UString::operator=(UString&& other) {
  // Without this test, moving a text onto itself would end in clear() and lose it.
  if (m_rep != other.m_rep) {
    *m_rep = std::move(*other.m_rep);
    other.m_rep->clear();
  }
  return *this;
}

UString& UString::Assign(const char* ascii) {
  IMPL_KYV_UStringAssignAscii(this, ascii, -1, TextEncoding::kAscii);
  return *this;
}

UString& UString::Assign(const char* bytes, Int32 len, TextEncoding enc) {
  IMPL_KYV_UStringAssignAscii(this, bytes, len, enc);
  return *this;
}

UString& UString::Assign(const Unicode* units, Int32 len) {
  if (units == nullptr) {
    m_rep->clear();
  } else if (len < 0) {
    m_rep->assign(units, UnitsUpToZero(units));
  } else {
    m_rep->assign(units, static_cast<size_t>(len));
  }
  return *this;
}

// ---------------------------------------------------------------- code points

UString::CodePointIterator::CodePointIterator(const Unicode* pos, const Unicode* end)
    : m_pos(pos), m_end(end) {
  Decode();
}

void UString::CodePointIterator::Decode() {
  if (m_pos == m_end) return;
  Uni::CodePoint_from_UTF16Nat(m_pos, static_cast<UInt32>(m_end - m_pos), &m_cp, &m_units);
  // Zero units come only from a high surrogate that is the last unit. Jumping to the end makes the
  // iterator equal end(), so a loop stops instead of standing still; other broken surrogates
  // throw.
  if (m_units == 0) m_pos = m_end;
}

UString::CodePointIterator& UString::CodePointIterator::operator++() {
  if (m_pos != m_end) {
    m_pos += m_units;
    Decode();
  }
  return *this;
}

UString::CodePointIterator UString::begin() const {
  return CodePointIterator(m_rep->data(), m_rep->data() + m_rep->size());
}

UString::CodePointIterator UString::end() const {
  const Unicode* last = m_rep->data() + m_rep->size();
  return CodePointIterator(last, last);
}

// -------------------------------------------------------------------- editing

void UString::PushBackCodePoint(UInt32 cp) {
  AppendCodePoint(*m_rep, cp);
}

UString& UString::Append(const UString& other) {
  m_rep->append(*other.m_rep);
  return *this;
}

UString UString::operator+(const UString& other) const {
  UString result;
  result.m_rep->reserve(m_rep->size() + other.m_rep->size());
  result.m_rep->append(*m_rep).append(*other.m_rep);
  return result;
}

void UString::Swap(UString& other) noexcept {
  std::swap(m_rep, other.m_rep);
  // The flags must move with the pointer, since they say which object deletes the buffer.
  std::swap(m_flags, other.m_flags);
}

void UString::CopyAt(UInt32 index, const Unicode* units, UInt32 len) {
  // Widened to 64 bits so that index + len cannot wrap: 0xFFFFFFFF + 2 stays above the size rather
  // than becoming 1.
  const UInt64 end = static_cast<UInt64>(index) + len;
  if (end > m_rep->size()) m_rep->resize(static_cast<size_t>(end), Unicode(0));
  if (len != 0) std::copy(units, units + len, m_rep->begin() + index);
}

void UString::ReplaceChar(Unicode old_unit, Unicode new_unit) {
  std::replace(m_rep->begin(), m_rep->end(), old_unit, new_unit);
}

void UString::TrimTrailing(Unicode unit) {
  size_t n = m_rep->size();
  while (n > 0 && (*m_rep)[n - 1] == unit) --n;
  m_rep->resize(n);
}

UString UString::SubStr(UInt32 offset, UInt32 count) const {
  return UString(m_rep->substr(offset, count));
}

void UString::ToLowerInPlace() {
  // A unit counts as upper case when it has a different lower-case mapping;
  // the C library's wide classification knows only ASCII in the C locale.
  for (Unicode& unit : *m_rep) {
    // Halves of a pair are passed over, so letters above U+FFFF keep their case, and the length
    // never changes.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    const UInt32 lower = Uni::ToLower(unit);
    if (lower != unit && lower <= 0xFFFF) unit = static_cast<Unicode>(lower);
  }
}

UString UString::ToLower() const {
  UString copy(*this);
  copy.ToLowerInPlace();
  return copy;
}

// ----------------------------------------------------------------- comparison

Int32 UString::Compare(const UString& other, Int32 n) const {
  size_t mine = m_rep->size();
  // Only this side is cut. "abcdef" against "abc" with n = 3 compares 3 units with 3 and gives 0;
  // with n = 0 the longer text gives 1.
  if (n > 0) mine = std::min(mine, static_cast<size_t>(n));
  const size_t theirs = other.m_rep->size();
  const size_t common = std::min(mine, theirs);
  for (size_t i = 0; i < common; ++i) {
    const Unicode a = (*m_rep)[i];
    const Unicode b = (*other.m_rep)[i];
    if (a != b) return a < b ? -1 : 1;
  }
  if (mine == theirs) return 0;
  return mine < theirs ? -1 : 1;
}

bool UString::EqualsIgnoringLineEndings(const UString& other) const {
  // Both sides become temporary UTF-8 strings because the comparison called below rewrites its
  // arguments.
  std::string a = ConvertToUtf8();
  std::string b = other.ConvertToUtf8();
  return kyv::EqualsIgnoringLineEndings(a, b);
}

void NormalizeLineEndings(std::string& text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // The CR of a CR LF pair is dropped and the LF is copied on the next turn. out never passes
      // i, so no byte is overwritten before it has been read.
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      c = '\n';
    }
    text[out++] = c;
  }
  text.resize(out);
}

bool EqualsIgnoringLineEndings(std::string& a, std::string& b) {
  NormalizeLineEndings(a);
  NormalizeLineEndings(b);
  return a == b;
}

// ---------------------------------------------------------------- conversions

std::string UString::ConvertToUtf8() const {
  std::string out;
  if (!m_rep->empty()) Uni::FromUTF16Native(m_rep->data(), GetLength(), out);
  return out;
}

StringRef UString::ConvertToUtf8(iStringStream& sink) const {
  sink.Clear();
  WriteUtf8(sink, m_rep->data(), GetLength());
  return sink.GetString();
}

Int32 UString::ConvertToUtf8(char* out, Int32 capacity, bool terminate) const {
  const std::string utf8 = ConvertToUtf8();
  // The terminator counts in the answer, so a text of 5 bytes asks for 6.
  if (out == nullptr) return static_cast<Int32>(utf8.size()) + (terminate ? 1 : 0);
  if (capacity <= 0) return 0;
  // Capacity is at least 1 here, so setting one byte aside cannot wrap below zero.
  size_t room = static_cast<size_t>(capacity) - (terminate ? 1 : 0);
  // utf8[n] is the first byte left out. With room for 3 and the bytes 61 E2 82 AC, n moves from 3
  // over AC and 82 to 1, and only 61 is written.
  size_t n = std::min(room, utf8.size());
  // Never leave half a sequence behind: back up to the start of a code point.
  if (n < utf8.size()) {
    while (n > 0 && (static_cast<UInt8>(utf8[n]) & 0xC0) == 0x80) --n;
  }
  std::copy(utf8.data(), utf8.data() + n, out);
  if (terminate) out[n++] = '\0';
  return static_cast<Int32>(n);
}

std::basic_string<UInt32> UString::ConvertToUtf32() const {
  std::basic_string<UInt32> out;
  // Each turn of the loop appends one value for one or two units, so the reserved size is never
  // exceeded.
  out.reserve(m_rep->size());
  const size_t size = m_rep->size();
  for (size_t i = 0; i < size; ++i) {
    const UInt32 unit = (*m_rep)[i];
    if (unit < 0xD800 || unit > 0xDBFF) {
      out.push_back(unit);
      continue;
    }
    if (i + 1 == size) {
      out.push_back(0x81);
      break;
    }
    const UInt32 next = (*m_rep)[++i];
    if (next < 0xDC00 || next > 0xDFFF) {
      out.push_back(0x81);
    } else {
      out.push_back((((unit & 0x3FF) << 10) | (next & 0x3FF)) + 0x10000);
    }
  }
  return out;
}

std::string UString::ConvertToAscii(bool latin1) const {
  const Int32 count = CheckedLength(m_rep->size());
  // The same call runs twice: with a null buffer to learn the size, then to fill the string, which
  // is cut to what the second call reports.
  const Int32 needed = EncodeAscii(m_rep->data(), count, nullptr, 0, false, latin1);
  std::string out(static_cast<size_t>(needed), '\0');
  if (needed > 0) {
    const Int32 written = EncodeAscii(m_rep->data(), count, out.data(), needed, false, latin1);
    out.resize(static_cast<size_t>(std::max(written, 0)));
  }
  return out;
}

FlexVector<UInt8, 128> UString::ConvertToPDFText(bool force_unicode) const {
  const Int32 count = CheckedLength(m_rep->size());
  const Int32 needed = EncodePDFText(m_rep->data(), count, nullptr, 0, force_unicode);
  FlexVector<UInt8, 128> out;
  // A negative answer from the sizing call becomes an empty result instead of a huge unsigned
  // size.
  out.Resize(static_cast<UInt32>(std::max(needed, 0)));
  if (needed > 0) {
    EncodePDFText(m_rep->data(), count, reinterpret_cast<char*>(out.Data()), needed,
                  force_unicode);
  }
  return out;
}

Int32 UString::ConvertToPDFText(char* out, Int32 capacity, bool force_unicode) const {
  return EncodePDFText(m_rep->data(), CheckedLength(m_rep->size()), out, capacity,
                       force_unicode);
}

bool UString::IsPDFDocEncodable() const {
  return kyv::IsPDFDocEncodable(m_rep->data(), GetLength());
}

StringRef UString::ConvertToName(iStringStream& sink) const {
  return kyv::ConvertToName(*this, sink);
}

std::ostream& operator<<(std::ostream& os, const UString& text) {
  return os << text.ConvertToAscii(false);
}

// ------------------------------------------------------------------ text tests

namespace Uni {

bool FirstDirectionalIsLatin(const UString& text) {
  return FirstDirection(text) > 0;
}

bool FirstDirectionalIsRTL(const UString& text) {
  return FirstDirection(text) < 0;
}

CharsetInfo ClassifyCharset(const UInt32* cps, Int32 count) {
  // Going through UTF-16 lets both forms share one classifier. A negative count reads up to the
  // first zero value, and a value above U+10FFFF throws.
  UString text(cps, count);
  return ClassifyCharset(text.GetBuffer(), static_cast<Int32>(text.GetLength()));
}

}  // namespace Uni
}  // namespace kyv
