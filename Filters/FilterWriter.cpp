/*
 * Formats text, numbers, hex, Base64 and little-endian integers into a filter's output window. The
 * bytes go straight into the window, and NextWindow commits a full one and asks for more room;
 * getting none is an error and throws. Bytes in the current window reach the filter only on a
 * commit, so Flush and FlushAll commit before they flush.
 */
#include "Filters/FilterWriter.h"

#include <algorithm>
#include <cstring>

#include "Common/NumberLexer.h"
#include "Common/StringRef.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decimal digits of `value` into the end of `buf`; returns the first digit.
char* FormatUnsigned(UInt64 value, char* end) {
  char* p = end;
  // The body runs at least once, so that 0 gives the digit "0". Digits come out lowest first,
  // which is why the text is built backwards from the end.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

}  // namespace

void FilterWriter::NextWindowForWrite() {
  if (NextWindow() == 0)
    KYV_FILTER_THROW("kyv::Filters::FilterWriter::WriteUChar", "false",
                     "Output stream is corrupt");
}

void FilterWriter::WriteBuffer(const UChar* data, UInt32 len) {
  while (len != 0) {
    if (mp_cur == mp_end && NextWindow() == 0)
      KYV_FILTER_THROW("kyv::Filters::FilterWriter::WriteBuffer", "false",
                       "Output stream is corrupt");
    // Data larger than the window is split: 10 bytes with 4 free go out as 4, then the rest after
    // a refill.
    UInt32 n = std::min<UInt32>(len, static_cast<UInt32>(mp_end - mp_cur));
    std::memcpy(mp_cur, data, n);
    mp_cur += n;
    data += n;
    len -= n;
  }
}

void FilterWriter::WriteBuffer(StringRef bytes) {
  WriteBuffer(reinterpret_cast<const UChar*>(bytes.Data()), bytes.Size());
}

// Reads directly into the output window, so no buffer in between is needed. Both cursors advance
// together, and a limit of 0 means no limit.
UInt64 FilterWriter::WriteFilter(FilterReader& reader, UInt64 limit) {
  UInt64 copied = 0;
  for (;;) {
    if (limit != 0 && copied >= limit) return copied;
    if (mp_cur == mp_end && NextWindow() == 0)
      KYV_FILTER_THROW("kyv::Filters::FilterWriter::WriteFilter", "false",
                       "Output stream is corrupt");
    UInt64 room = static_cast<UInt64>(mp_end - mp_cur);
    // With limit 100, 90 copied and 64 bytes of room, only 10 more are read.
    if (limit != 0 && copied + room > limit) room = limit - copied;
    UInt32 k = reader.Read(mp_cur, static_cast<UInt32>(room));
    mp_cur += k;
    copied += k;
    // The room is at least 1 here, so a count of 0 can only mean that the source has ended.
    if (k == 0) return copied;
  }
}

void FilterWriter::WriteString(const char* text) {
  if (!text) return;
  WriteBuffer(reinterpret_cast<const UChar*>(text), static_cast<UInt32>(std::strlen(text)));
}

void FilterWriter::WriteString(const char* text, char c) {
  // A null text writes nothing, but the character still follows.
  WriteString(text);
  WriteUChar(static_cast<UChar>(c));
}

void FilterWriter::WriteInt(Int16 value) { WriteInt(static_cast<Int64>(value)); }
void FilterWriter::WriteInt(UInt16 value) { WriteInt(static_cast<UInt64>(value)); }
void FilterWriter::WriteInt(Int32 value) { WriteInt(static_cast<Int64>(value)); }
void FilterWriter::WriteInt(UInt32 value) { WriteInt(static_cast<UInt64>(value)); }

void FilterWriter::WriteInt(Int64 value) {
  // Large enough for the 20 digits of the largest 64-bit value and a sign.
  char buf[24];
  char* end = buf + sizeof buf;
  // Through the unsigned magnitude, so that the smallest Int64 has a text too.
  UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  char* p = FormatUnsigned(magnitude, end);
  // The sign goes in last because the text grows towards the front.
  if (value < 0) *--p = '-';
  WriteBuffer(p, static_cast<UInt32>(end - p));
}

void FilterWriter::WriteInt(UInt64 value) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = FormatUnsigned(value, end);
  WriteBuffer(p, static_cast<UInt32>(end - p));
}

void FilterWriter::WriteReal(double value) {
  char buf[64];
  // The process-wide real formatter, replaceable by the library's user.
  const char* text =
      detail::FormatNumberHook ? detail::FormatNumberHook(value, buf, sizeof buf) : nullptr;
  // Without a hook, or when it returns null, the output is "0", so a number is still written.
  WriteString(text ? text : "0");
}

void FilterWriter::WriteHexBuffer(const UChar* data, UInt32 len) {
  for (UInt32 i = 0; i < len; ++i) {
    // The high half comes first: 0x3A is written as "3A".
    WriteUChar(static_cast<UChar>(kHexDigits[data[i] >> 4]));
    WriteUChar(static_cast<UChar>(kHexDigits[data[i] & 15]));
  }
}

void FilterWriter::WriteBase64(const UChar* data, UInt32 len) {
  UInt32 i = 0;
  for (; i + 3 <= len; i += 3) {
    // Three bytes form a 24-bit value, cut into four 6-bit indices from the top: "Man" becomes
    // "TWFu".
    UInt32 v = (UInt32(data[i]) << 16) | (UInt32(data[i + 1]) << 8) | data[i + 2];
    WriteUChar(static_cast<UChar>(kBase64Alphabet[(v >> 18) & 63]));
    WriteUChar(static_cast<UChar>(kBase64Alphabet[(v >> 12) & 63]));
    WriteUChar(static_cast<UChar>(kBase64Alphabet[(v >> 6) & 63]));
    WriteUChar(static_cast<UChar>(kBase64Alphabet[v & 63]));
  }
  UInt32 rest = len - i;
  if (rest == 0) return;
  // One or two bytes remain; the missing low bits stay zero and '=' fills the group to four
  // characters. "M" becomes "TQ==" and "Ma" becomes "TWE=".
  UInt32 v = UInt32(data[i]) << 16;
  if (rest == 2) v |= UInt32(data[i + 1]) << 8;
  WriteUChar(static_cast<UChar>(kBase64Alphabet[(v >> 18) & 63]));
  WriteUChar(static_cast<UChar>(kBase64Alphabet[(v >> 12) & 63]));
  WriteUChar(rest == 2 ? static_cast<UChar>(kBase64Alphabet[(v >> 6) & 63]) : UChar('='));
  WriteUChar(UChar('='));
}

void FilterWriter::WriteUInt16LE(UInt16 value) {
  // Low byte first on any platform: 0x1234 is written as 34 12.
  WriteUChar(static_cast<UChar>(value));
  WriteUChar(static_cast<UChar>(value >> 8));
}

void FilterWriter::WriteUInt32LE(UInt32 value) {
  for (int i = 0; i < 4; ++i) WriteUChar(static_cast<UChar>(value >> (8 * i)));
}

void FilterWriter::WriteUInt64LE(UInt64 value) {
  for (int i = 0; i < 8; ++i) WriteUChar(static_cast<UChar>(value >> (8 * i)));
}

void FilterWriter::Flush() {
  // The commit must come first, or the filter would flush without the bytes still held in this
  // window.
  Commit();
  if (m_filter) m_filter->Flush();
}

void FilterWriter::FlushAll() {
  Commit();
  // The qualified name is needed because the member FlushAll hides the free function.
  if (m_filter) Filters::FlushAll(*m_filter);
}

void FlushAll(Filter& f) {
  // Runs from the head towards the sink, so that bytes one filter passes on are there when the
  // next is flushed.
  for (Filter* p = &f; p; p = p->GetAttachedFilter()) p->Flush();
}

}  // namespace Filters
}  // namespace kyv
