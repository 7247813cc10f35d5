#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

// Failures of the extractors, the formula parser and the encryption header.
class ExtractorException : public b2x_exception {
public:
  explicit ExtractorException(const char* message);
  ExtractorException(const char* message, Int32 line, const char* file, const char* function,
                     Int32 code);
};

// A substream header of an unsupported BIFF version.
class ParseException : public b2x_exception {
public:
  explicit ParseException(const char* message);
};

// A record whose body is shorter than its fields.
class RecordParseException : public b2x_exception {
public:
  RecordParseException(Int32 id, Int64 offset);
  static std::string MessageFor(Int32 id, Int64 offset);
};

// The body of one record. Every read stays inside the body: a field that runs
// past its end fails inside this record, so the next header is always read
// where the body ends, never from inside it.
class BiffRecord {
public:
  BiffRecord() = default;
  BiffRecord(const UInt8* data, UInt32 length, Int32 id, Int64 offset)
      : Id(id), Length(length), Offset(offset), m_data(data) {}
  BiffRecord(const BiffRecord&) = default;
  BiffRecord& operator=(const BiffRecord&) = default;
  virtual ~BiffRecord() = default;

  // Record classes answer these without a cast.
  virtual bool IsNote() const { return Id == 0x001C; }
  virtual bool IsTheme() const { return Id == 0x0896; }

  Int32 Id = 0;
  UInt32 Length = 0;
  // Stream position of the first body byte.
  Int64 Offset = 0;

  UInt32 Position() const { return m_pos; }
  UInt32 Remaining() const { return Length - m_pos; }
  void Seek(UInt32 pos) { m_pos = pos > Length ? Length : pos; }
  const UInt8* Data() const { return m_data; }

  UInt8 ReadByte() {
    Need(1);
    return m_data[m_pos++];
  }
  UInt16 ReadUInt16() {
    Need(2);
    const UInt16 v = static_cast<UInt16>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  Int16 ReadInt16() { return static_cast<Int16>(ReadUInt16()); }
  UInt32 ReadUInt32() {
    Need(4);
    const UInt32 v = m_data[m_pos] | (m_data[m_pos + 1] << 8) | (m_data[m_pos + 2] << 16) |
                     (static_cast<UInt32>(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return v;
  }
  Int32 ReadInt32() { return static_cast<Int32>(ReadUInt32()); }
  double ReadDouble() {
    Need(8);
    double d;
    std::memcpy(&d, m_data + m_pos, 8);
    m_pos += 8;
    return d;
  }
  std::vector<UInt8> ReadBytes(UInt32 count) {
    Need(count);
    std::vector<UInt8> out(m_data + m_pos, m_data + m_pos + count);
    m_pos += count;
    return out;
  }
  void Skip(UInt32 count) {
    Need(count);
    m_pos += count;
  }

private:
  void Need(UInt32 count) const {
    if (count > Length - m_pos) throw RecordParseException(Id, Offset);
  }

  const UInt8* m_data = nullptr;
  UInt32 m_pos = 0;
};

// The records of a workbook stream held in memory. A cut header counts as
// the end of the stream.
class BiffStream {
public:
  explicit BiffStream(std::vector<UInt8> bytes) : m_bytes(std::move(bytes)) {}

  Int64 Position() const { return m_pos; }
  Int64 Length() const { return static_cast<Int64>(m_bytes.size()); }
  void Seek(Int64 pos) { m_pos = pos < 0 ? 0 : (pos > Length() ? Length() : pos); }
  bool AtEnd() const { return m_pos + 4 > Length(); }
  const std::vector<UInt8>& Bytes() const { return m_bytes; }
  std::vector<UInt8>& MutableBytes() { return m_bytes; }

  // The next record as it stands (future markers included); false at the
  // end. A body cut by the end of the stream keeps the bytes there are.
  bool ReadRaw(BiffRecord& out);

private:
  std::vector<UInt8> m_bytes;
  Int64 m_pos = 0;
};

// True for the future-record markers that every record walk passes over.
inline bool IsFutureMarker(Int32 type) {
  return type == 0x0850 || (type >= 0x0852 && type <= 0x0855);
}

// The next record, the future markers passed over; false at the end.
bool ReadNextRecord(BiffStream& stream, BiffRecord& out);
// The type of the next record (0 at the end); the stream stays in place
// except for the future markers it passes.
UInt16 PeekRecordType(BiffStream& stream);
// Appends the body of the record and of the Continue records right after it;
// the joined bytes never pass the stream's own length.
void AppendContinued(BiffStream& stream, const BiffRecord& record, std::vector<UInt8>& out);

// Text helpers: UTF-8 from code page 1252 bytes and from UTF-16LE bytes.
void AppendCp1252(std::string& out, const UInt8* bytes, size_t count);
void AppendUtf16(std::string& out, const UInt8* bytes, size_t units);
// The byte of UTF-8 text at which UTF-16 unit `unit` starts (the text's end
// past it), and the text's length in UTF-16 units.
size_t Utf16UnitToByte(const std::string& utf8, UInt32 unit);
UInt32 Utf16Length(const std::string& utf8);

// The string forms of workbook records, read from one body.
std::string ReadShortXLUnicodeString(BiffRecord& r);   // 8-bit count
std::string ReadXLUnicodeString(BiffRecord& r);        // 16-bit count
std::string ReadXLUnicodeStringNoCch(BiffRecord& r, UInt32 cch);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
