/*
 * Gives the reader classes checked access to the source stream: exact-length reads, numbers in the
 * file's byte order and seeks by sector. Numbers need the converter set by InitBitConverter and
 * sector seeks need the header, so both must be supplied before such calls. Reads without a
 * position continue at the source's cursor, which the positioned reads and the seeks move.
 */
#include "StructuredStorage/Reader/InputHandler.h"

#include "StructuredStorage/Common/AbstractHeader.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

using namespace b2x_msg;

InputHandler::InputHandler(b2x_stream& source) : AbstractIOHandler(&source) {}

// The length is asked for once and kept, a negative m_size meaning not asked yet. The source must
// therefore not change its length while this handler is in use.
Int64 InputHandler::IOStreamSize() {
  if (m_size < 0) m_size = m_stream->getLength64();
  return m_size;
}

void InputHandler::InitBitConverter(bool is_little_endian) {
  m_bitConverter = std::make_unique<BitConverter>(is_little_endian);
}

// The number getters call this before they read, so a missing converter fails with the cursor
// still where it was.
const BitConverter& InputHandler::Converter() const {
  B2X_CHECK(m_bitConverter, "_bitConverter != 0", kHandlerNotInitialized);
  return *m_bitConverter;
}

void InputHandler::SeekAbsolute(Int64 position) {
  const Int64 size = IOStreamSize();
  m_stream->Seek(position < size ? position : size, 0);
}

// All or nothing: a short read fails instead of returning fewer bytes. An empty array returns 0
// without touching the source.
Int32 InputHandler::Read(std::vector<UInt8>& array) {
  const Int32 count = static_cast<Int32>(array.size());
  const Int32 result = count == 0 ? 0 : m_stream->Read(array, 0, count);
  B2X_CHECK(result == count, "result == count", kReadBytesMismatches);
  return result;
}

// As with Read, the array's size sets the count. An empty array reads nothing but still moves the
// cursor to the position.
Int32 InputHandler::ReadPosition(std::vector<UInt8>& array, Int64 position) {
  B2X_CHECK(position >= 0, "position >= 0", kPositionOutOfRange);
  SeekAbsolute(position);
  const Int32 count = static_cast<Int32>(array.size());
  const Int32 result = count == 0 ? 0 : m_stream->Read(array, 0, count);
  B2X_CHECK(result == count, "result == (int)array_Renamed.size()", kReadBytesMismatcesh);
  return result;
}

UInt16 InputHandler::ReadUInt16() {
  const BitConverter& bc = Converter();
  std::vector<UInt8> b(2);
  Read(b);
  return bc.ToUInt16(b);
}

UInt16 InputHandler::ReadUInt16(Int64 position) {
  const BitConverter& bc = Converter();
  B2X_CHECK(position >= 0, "position >= 0", kPositionOutOfRange);
  std::vector<UInt8> b(2);
  ReadPosition(b, position);
  return bc.ToUInt16(b);
}

UInt32 InputHandler::ReadUInt32() {
  const BitConverter& bc = Converter();
  std::vector<UInt8> b(4);
  Read(b);
  return bc.ToUInt32(b);
}

UInt32 InputHandler::ReadUInt32(Int64 position) {
  const BitConverter& bc = Converter();
  B2X_CHECK(position >= 0, "position >= 0", kPositionOutOfRange);
  std::vector<UInt8> b(4);
  ReadPosition(b, position);
  return bc.ToUInt32(b);
}

UInt64 InputHandler::ReadUInt64() {
  const BitConverter& bc = Converter();
  std::vector<UInt8> b(8);
  Read(b);
  return bc.ToUInt64(b);
}

UInt64 InputHandler::ReadUInt64(Int64 position) {
  const BitConverter& bc = Converter();
  B2X_CHECK(position >= 0, "position >= 0", kPositionOutOfRange);
  std::vector<UInt8> b(8);
  ReadPosition(b, position);
  return bc.ToUInt64(b);
}

// The size counts bytes, not characters. A negative size is taken as 0.
UString InputHandler::ReadString(Int32 size) {
  const BitConverter& bc = Converter();
  std::vector<UInt8> b(size > 0 ? size : 0);
  Read(b);
  return bc.ToUnicodeString(std::move(b));
}

void InputHandler::SeekToSector(Int64 sector) {
  B2X_CHECK(m_header, "header", kHandlerNotCorrectly);
  B2X_CHECK(sector >= 0, "sector >= 0", kSectorOutOfRange);
  // The header takes up the room of one sector before sector 0, hence the + 1: with 512-byte
  // sectors, sector 0 starts at 512 and sector 3 at 2048.
  SeekAbsolute((sector + 1) * m_header->getSectorSize());
}

void InputHandler::SeekToPositionInSector(Int64 sector, Int64 position) {
  B2X_CHECK(m_header, "header", kHandlerNotCorrectly);
  if (sector == -1) {
    B2X_CHECK(position >= 0, "position >= 0", kPositionOutOfRange);
    SeekAbsolute(position);
    return;
  }
  // The position may not reach into the next sector: with 512-byte sectors 511 passes and 512
  // fails. Sector 2 at position 16 gives 3 * 512 + 16 = 1552.
  B2X_CHECK(position >= 0 && position < m_header->getSectorSize(),
            "position >= 0 && position < header->getSectorSize()", kPositionOutOfRange);
  B2X_CHECK(sector >= 0, "sector >= 0", kSectorOutOfRange);
  SeekAbsolute((sector + 1) * m_header->getSectorSize() + position);
}

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
