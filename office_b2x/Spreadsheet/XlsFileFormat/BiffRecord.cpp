/*
 * Cuts a workbook stream held in memory into records and decodes the strings in their bodies to
 * UTF-8. ReadRaw parses the 4-byte header and moves the position; ReadNextRecord, PeekRecordType
 * and AppendContinued are built on it and share that position. A record points into the stream's
 * buffer instead of copying it, so it must not outlive the buffer or a change to its size. The
 * string readers check their range through the record first and then convert the raw bytes.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <cinttypes>
#include <cstdio>

#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "Common/UnicodeUtils.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

namespace {
constexpr const char kReaderFile[] = "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord";
}  // namespace

// Every failure carries its message in the common fields with code 2, so a
// caller that catches the common exception reads it too.
ExtractorException::ExtractorException(const char* message)
    : b2x_exception("false", 0, kReaderFile, "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::ExtractorException",
                    message, 2) {}

ExtractorException::ExtractorException(const char* message, Int32 line, const char* file,
                                       const char* function, Int32 code)
    : b2x_exception("false", line, file, function, message, code) {}

ParseException::ParseException(const char* message)
    : b2x_exception("false", 0, "office_b2x/Spreadsheet/XlsFileFormat/Records/BOF",
                    "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records::BOF::BOF", message, 2) {}

// The offset is cast to match PRIu64, and snprintf cuts the tail at 63 characters instead of
// running past the buffer.
std::string RecordParseException::MessageFor(Int32 id, Int64 offset) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%" PRId32 "%s%" PRIu64, id, msg::kRecordParseOffset,
                static_cast<UInt64>(offset));
  return std::string(msg::kRecordParsePrefix) + tail;
}

RecordParseException::RecordParseException(Int32 id, Int64 offset)
    : b2x_exception("false", 0, kReaderFile, "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::BiffRecord::Read",
                    MessageFor(id, offset).c_str(), 2) {}

bool BiffStream::ReadRaw(BiffRecord& out) {
  // On false neither out nor the position has changed.
  if (AtEnd()) return false;
  const UInt8* p = m_bytes.data() + m_pos;
  // Both header fields are little-endian: the bytes 09 08 10 00 give type 0x0809 and length 16.
  const Int32 type = p[0] | (p[1] << 8);
  UInt32 length = p[2] | (p[3] << 8);
  m_pos += 4;
  // A length field of 100 with 30 bytes left becomes 30, so the position never passes the end; a
  // field missing from the cut body then fails in the record's own reads.
  if (static_cast<Int64>(length) > Length() - m_pos) length = static_cast<UInt32>(Length() - m_pos);
  out = BiffRecord(m_bytes.data() + m_pos, length, type, m_pos);
  m_pos += length;
  return true;
}

bool ReadNextRecord(BiffStream& stream, BiffRecord& out) {
  while (stream.ReadRaw(out)) {
    if (!IsFutureMarker(out.Id)) return true;
  }
  return false;
}

UInt16 PeekRecordType(BiffStream& stream) {
  BiffRecord r;
  while (true) {
    // Taken anew on each pass, so the seek back lands on the header of the record reported and not
    // in front of the markers already passed.
    const Int64 at = stream.Position();
    if (!stream.ReadRaw(r)) return 0;
    if (IsFutureMarker(r.Id)) continue;
    // A wrapper stands for the record it wraps, whose header follows the
    // wrapper's own 4-byte future header.
    if (r.Id == 0x0851 && r.Length >= 8) {
      // Bytes 4 and 5 hold the wrapped type: 33 10 gives 0x1033. The wrapper itself stays unread,
      // and ReadNextRecord then returns it with its own Id 0x0851.
      const UInt8* d = r.Data();
      stream.Seek(at);
      return static_cast<UInt16>(d[4] | (d[5] << 8));
    }
    stream.Seek(at);
    return static_cast<UInt16>(r.Id);
  }
}

// The record must be the one just read, because Continue records are looked for at the stream's
// current position. The bytes are added to what out already holds.
void AppendContinued(BiffStream& stream, const BiffRecord& record, std::vector<UInt8>& out) {
  out.insert(out.end(), record.Data(), record.Data() + record.Length);
  BiffRecord next;
  // The peek comes first so that the record ending the run stays unread for the caller.
  while (PeekRecordType(stream) == 0x003C && ReadNextRecord(stream, next))
    out.insert(out.end(), next.Data(), next.Data() + next.Length);
}

namespace {
// 0x80-0x9F of code page 1252; 0 marks the five unassigned bytes, which keep
// their own value.
constexpr UInt16 kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// A lone surrogate or a value past Unicode is no text: U+FFFD stands for it.
void AppendCodePoint(std::string& out, UInt32 c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  char buf[4];
  UInt32 written = 0;
  Uni::CodePoint_to_UTF8_Multi(c, buf, 4, &written);
  out.append(buf, written);
}
}  // namespace

void AppendCp1252(std::string& out, const UInt8* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const UInt8 b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b < 0xA0 && kCp1252High[b - 0x80]) {
      // Byte 0x80 becomes U+20AC, which takes three bytes in UTF-8.
      AppendCodePoint(out, kCp1252High[b - 0x80]);
    } else {
      // From 0xA0 up the byte equals its code point: 0xE9 becomes U+00E9, written as C3 A9.
      AppendCodePoint(out, b);
    }
  }
}

namespace {
// Bytes and UTF-16 units walked together up to `unit` units.
std::pair<size_t, UInt32> WalkUtf16(const std::string& text, UInt32 unit) {
  UInt32 units = 0;
  size_t at = 0;
  while (at < text.size() && units < unit) {
    const UInt8 lead = static_cast<UInt8>(text[at]);
    // A stray continuation byte (0x80-0xBF) counts as one byte wide, so the walk moves forward on
    // malformed text too.
    const size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A 4-byte sequence is a surrogate pair in UTF-16. The count can therefore pass `unit` by one:
    // asking for unit 1 of a text that starts with such a sequence gives byte 4.
    units += width == 4 ? 2 : 1;
    // Keeps the result inside the text when its last sequence is cut short.
    at = std::min(text.size(), at + width);
  }
  return {at, units};
}
}  // namespace

size_t Utf16UnitToByte(const std::string& utf8, UInt32 unit) { return WalkUtf16(utf8, unit).first; }
UInt32 Utf16Length(const std::string& utf8) { return WalkUtf16(utf8, UINT32_MAX).second; }

// The caller must have checked that 2 * units bytes can be read.
void AppendUtf16(std::string& out, const UInt8* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    UInt32 u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const UInt32 lo = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Steps over the low half, which would otherwise be written again as U+FFFD.
        ++i;
        continue;
      }
    }
    // Unpaired surrogates cannot be written as UTF-8.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendCodePoint(out, u);
  }
}

std::string ReadXLUnicodeStringNoCch(BiffRecord& r, UInt32 cch) {
  std::string out;
  // An empty string at the very end of a body may lack its flag byte. If bytes remain, the flag
  // byte is consumed even for a count of 0.
  if (cch == 0 && r.Remaining() == 0) return out;
  const UInt8 flags = r.ReadByte();
  const bool high = flags & 0x01;
  // cch counts characters; bit 0 of the flags selects two bytes for each instead of one.
  const UInt32 bytes = high ? cch * 2 : cch;
  const UInt32 at = r.Position();
  // Skip must come before the conversion: it throws when the string runs past the body, while the
  // conversion reads through the bare pointer without a check.
  r.Skip(bytes);
  if (high)
    AppendUtf16(out, r.Data() + at, cch);
  else
    AppendCp1252(out, r.Data() + at, cch);
  return out;
}

std::string ReadShortXLUnicodeString(BiffRecord& r) { return ReadXLUnicodeStringNoCch(r, r.ReadByte()); }

// The body 02 00 00 41 42 reads as count 2, flags 0 and the text "AB".
std::string ReadXLUnicodeString(BiffRecord& r) { return ReadXLUnicodeStringNoCch(r, r.ReadUInt16()); }

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
