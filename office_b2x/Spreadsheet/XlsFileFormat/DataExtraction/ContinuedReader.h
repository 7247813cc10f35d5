#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction {

// Reads data that a record continues in the Continue records after it. A
// string's characters that cross into the next record start there with a
// new flags byte, so the character width may switch at the boundary.
class ContinuedReader {
public:
  explicit ContinuedReader(std::vector<BiffRecord> parts) : m_parts(std::move(parts)) {}

  UInt8 ReadByte();
  UInt16 ReadUInt16();
  UInt32 ReadUInt32();
  void Skip(UInt64 count);
  // Bytes left in this record and the ones after it.
  UInt64 Remaining() const;
  // Appends cch characters as UTF-16 units.
  void ReadChars(UInt32 cch, bool highByte, std::u16string& out);
  // An XLUnicodeString (16-bit count) as UTF-8.
  std::string ReadXLUnicodeString();

private:
  bool NextPart();
  std::vector<BiffRecord> m_parts;
  size_t m_part = 0;
  UInt32 m_pos = 0;
};

// The record and the Continue records right after it in the stream.
std::vector<BiffRecord> CollectContinues(BiffStream& stream, const BiffRecord& first);

// UTF-8 of UTF-16 units.
std::string Utf16ToUtf8(const std::u16string& units);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction
