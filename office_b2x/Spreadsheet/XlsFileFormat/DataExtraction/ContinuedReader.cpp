#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/ContinuedReader.h"

#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction {

namespace {
[[noreturn]] void BeyondEnd() {
  throw b2x_exception("false", __LINE__, "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/ContinuedReader",
                      "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction::ContinuedReader::Read",
                      msg::kBeyondEnd, 2);
}
}  // namespace

bool ContinuedReader::NextPart() {
  while (m_part + 1 < m_parts.size()) {
    ++m_part;
    m_pos = 0;
    if (m_parts[m_part].Length > 0) return true;
  }
  return false;
}

UInt8 ContinuedReader::ReadByte() {
  if (m_part >= m_parts.size()) BeyondEnd();
  if (m_pos >= m_parts[m_part].Length && !NextPart()) BeyondEnd();
  return m_parts[m_part].Data()[m_pos++];
}

UInt16 ContinuedReader::ReadUInt16() {
  const UInt16 lo = ReadByte();
  return static_cast<UInt16>(lo | (ReadByte() << 8));
}

UInt32 ContinuedReader::ReadUInt32() {
  const UInt32 lo = ReadUInt16();
  return lo | (static_cast<UInt32>(ReadUInt16()) << 16);
}

UInt64 ContinuedReader::Remaining() const {
  if (m_part >= m_parts.size()) return 0;
  UInt64 n = m_parts[m_part].Length - m_pos;
  for (size_t i = m_part + 1; i < m_parts.size(); ++i) n += m_parts[i].Length;
  return n;
}

void ContinuedReader::Skip(UInt64 count) {
  while (count > 0) {
    if (m_part >= m_parts.size()) BeyondEnd();
    if (m_pos >= m_parts[m_part].Length && !NextPart()) BeyondEnd();
    const UInt64 here = std::min<UInt64>(count, m_parts[m_part].Length - m_pos);
    m_pos += static_cast<UInt32>(here);
    count -= here;
  }
}

void ContinuedReader::ReadChars(UInt32 cch, bool highByte, std::u16string& out) {
  if (cch > Remaining()) BeyondEnd();
  while (cch > 0) {
    if (m_part >= m_parts.size()) BeyondEnd();
    if (m_pos >= m_parts[m_part].Length) {
      if (!NextPart()) BeyondEnd();
      highByte = m_parts[m_part].Data()[m_pos++] & 0x01;
      continue;
    }
    const BiffRecord& part = m_parts[m_part];
    const UInt32 width = highByte ? 2 : 1;
    const UInt32 avail = (part.Length - m_pos) / width;
    if (avail == 0) BeyondEnd();
    const UInt32 take = std::min(avail, cch);
    const UInt8* p = part.Data() + m_pos;
    for (UInt32 i = 0; i < take; ++i)
      out += highByte ? static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)) : static_cast<char16_t>(p[i]);
    m_pos += take * width;
    cch -= take;
  }
}

std::string ContinuedReader::ReadXLUnicodeString() {
  const UInt16 cch = ReadUInt16();
  const bool high = ReadByte() & 0x01;
  std::u16string units;
  ReadChars(cch, high, units);
  return Utf16ToUtf8(units);
}

std::vector<BiffRecord> CollectContinues(BiffStream& stream, const BiffRecord& first) {
  std::vector<BiffRecord> parts{first};
  BiffRecord next;
  while (PeekRecordType(stream) == 0x003C && ReadNextRecord(stream, next)) parts.push_back(next);
  return parts;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  std::string bytes;
  bytes.resize(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  AppendUtf16(out, reinterpret_cast<const UInt8*>(bytes.data()), units.size());
  return out;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction
