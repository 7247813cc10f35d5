/*
 * Presents a chain of scattered sectors as one continuous stream. The constructor fetches the
 * chain and checks that it covers the stated length; Read then maps the position to a sector and
 * an offset within it, and seeks the shared source through the FAT object. The single-byte, peek,
 * block and number reads are built on that Read, but differ in how they report the end of the
 * stream. The write calls throw.
 */
#include "StructuredStorage/Reader/VirtualStream.h"

#include <algorithm>
#include <cstring>

#include "StructuredStorage/Common/SectorId.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Reader/Fat.h"
#include "StructuredStorage/Reader/InputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

using namespace b2x_msg;

namespace {

std::string NameText(const UString& name) {
  try {
    return name.ConvertToUtf8();
  } catch (const Uni::UnicodeException&) {
    return name.ConvertToAscii();
  }
}

}  // namespace

// A chain that starts with ENDOFCHAIN is not fetched and m_sectors stays empty. Reading from such
// a stream throws InvalidSectorInChainException if its length is not 0.
VirtualStream::VirtualStream(AbstractFat* fat, UInt32 startSector, UInt64 sizeOfStream,
                             const UString& name)
    : m_fat(fat), m_length(sizeOfStream), m_name(name) {
  if (startSector != Common::SectorId::ENDOFCHAIN && static_cast<UInt32>(m_length) != 0)
    CheckConsistency(startSector);
}

void VirtualStream::CheckConsistency(UInt32 startSector) {
  m_sectors = m_fat->GetSectorChain(startSector, NameText(m_name), false);
  const UInt64 unit = m_fat->GetSectorSize();
  // Rounds up without adding to m_length first, which could overflow: 1000 bytes in 512-byte
  // sectors give 1 + 1 = 2. A chain longer than needed is accepted.
  const UInt64 needed = m_length / unit + (m_length % unit ? 1 : 0);
  if (needed > m_sectors.size()) B2X_THROW_CLASS(ChainSizeMismatchException, NameText(m_name));
}

// Origin 0 counts from the start, 1 from the current position, and 2 backwards from the end, so
// Seek(10, 2) on 100 bytes gives 90. Any other origin leaves the position alone. The result is
// clamped to 0 up to the length, so a seek out of range does not fail.
Int64 VirtualStream::Seek(Int64 offset, Int32 origin) {
  const Int64 length = static_cast<Int64>(m_length);
  switch (origin) {
    case 0:
      m_position = offset;
      break;
    case 1:
      m_position += offset;
      break;
    case 2:
      m_position = length - offset;
      break;
    default:
      break;
  }
  m_position = std::clamp<Int64>(m_position, 0, length);
  return m_position;
}

// Returns the number of bytes read, which may be less than count. Arguments that don't fit the
// buffer read nothing and give 0; the sum is done in 64 bits so that it can't wrap.
Int32 VirtualStream::Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) {
  if (buffer.empty() || count < 1 || m_position < 0 || offset < 0 ||
      static_cast<Int64>(offset) + count > static_cast<Int64>(buffer.size()))
    return 0;
  const Int64 length = static_cast<Int64>(m_length);
  // A request across the end is cut down: at position 900 of 1000, a count of 512 becomes 100. The
  // check on left also covers a position beyond the end, which setPosition can store.
  if (m_position + count > length) {
    const Int64 left = length - m_position;
    if (left < 1) return 0;
    count = static_cast<Int32>(left);
  }
  const UInt32 unit = m_fat->GetSectorSize();
  b2x_stream& source = *m_fat->GetInputHandler()->GetStream();
  Int32 total = 0;
  while (total < count) {
    const UInt64 index = static_cast<UInt64>(m_position) / unit;
    const UInt32 within = static_cast<UInt32>(m_position % unit);
    if (index >= m_sectors.size()) B2X_THROW_CLASS(InvalidSectorInChainException);
    // Sectors that lie one after another in the source are read in one go.
    Int64 run = unit - within;
    // Example with 512-byte sectors, position 700 and count 1000: index is 1, within is 188 and
    // the run starts at 324. If the next two sectors follow in the source, it grows to 836 and
    // then 1348, and one read fetches all 1000 bytes.
    UInt64 last = index;
    while (total + run < count && last + 1 < m_sectors.size() &&
           m_fat->FollowsInSource(m_sectors[last], m_sectors[last + 1])) {
      ++last;
      run += unit;
    }
    const Int32 want = static_cast<Int32>(std::min<Int64>(run, count - total));
    // Each pass seeks again because the source's cursor is shared: other streams may have moved it
    // since the last read.
    m_fat->SeekToPositionInSector(m_sectors[index], within);
    const Int32 got = source.Read(buffer, offset + total, want);
    total += got;
    m_position += got;
    // A short read from the source ends the loop, which could otherwise spin without progress. The
    // caller sees it in the returned total.
    if (got < want) break;
  }
  return total;
}

UInt8 VirtualStream::ReadByte() {
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  B2X_CHECK(read == 1, "read == 1", kReadAmountMismatches);
  return b[0];
}

// At the end this throws, like ReadByte, and does not return -1; use PeekChar to test for the end.
Int32 VirtualStream::Read() {
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  B2X_CHECK(read == 1, "read == 1", kMismatchRead);
  return b[0];
}

char VirtualStream::ReadChar() {
  std::vector<UInt8> b(1);
  // At the end a character read gives 0xFF, as on every stream.
  if (Read(b, 0, 1) != 1) return static_cast<char>(0xFF);
  return static_cast<char>(b[0]);
}

// Reads one byte and puts the position back. The end is reported as -1, which no byte value from 0
// to 255 can be mistaken for.
Int32 VirtualStream::PeekChar() {
  const Int64 position = m_position;
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  m_position = position;
  return read == 1 ? b[0] : -1;
}

// The seek clamps, so a negative position reads from the start and one past the end gives an empty
// vector.
std::vector<UInt8> VirtualStream::ReadBytes(Int64 position, Int32 count) {
  Seek(position, 0);
  return ReadBytes(count);
}

std::vector<UInt8> VirtualStream::ReadBytes(Int32 count) {
  B2X_CHECK(count >= 0, "count >= 0", kNegativeGrow);
  // A count taken from file data may be huge: the vector never grows past the
  // stream's length. Below that, a short read keeps its zero tail.
  const Int64 capped = std::min<Int64>(count, static_cast<Int64>(m_length));
  if (capped == 0) return {};
  std::vector<UInt8> out(static_cast<size_t>(capped));
  // With length 10, position 8 and count 6, two bytes are read and the result holds six, the last
  // four 0. Only a read that gets nothing returns an empty vector.
  const Int32 read = Read(out, 0, static_cast<Int32>(capped));
  if (read == 0) return {};
  return out;
}

// Builds the value lowest byte first, whatever the machine's own order: bytes 34 12 give 0x1234.
// The shifts are done on UInt32, so a high top byte doesn't run into a sign bit. If too few bytes
// are left it throws, with the position already moved past those that were read.
#define KYV_VS_READ_NUMBER(Type, Name, Width)                                 \
  Type VirtualStream::Name() {                                                \
    std::vector<UInt8> b(Width);                                              \
    if (Read(b, 0, Width) != Width) B2X_THROW_CLASS(ReadBytesAmountMismatchException); \
    UInt32 v = 0;                                                             \
    for (int i = 0; i < Width; ++i) v |= static_cast<UInt32>(b[i]) << (8 * i); \
    return static_cast<Type>(v);                                              \
  }
KYV_VS_READ_NUMBER(Int16, ReadInt16, 2)
KYV_VS_READ_NUMBER(UInt16, ReadUInt16, 2)
KYV_VS_READ_NUMBER(Int32, ReadInt32, 4)
KYV_VS_READ_NUMBER(UInt32, ReadUInt32, 4)
#undef KYV_VS_READ_NUMBER

Int32 VirtualStream::WriteRaw(const UInt8*, Int32) { B2X_THROW("false", kNotImplemented); }

void VirtualStream::Write(const std::vector<UInt8>&, Int32, Int32) {
  B2X_THROW("false", kNotImplemented);
}

void VirtualStream::WriteByte(UInt8) { B2X_THROW("false", kNotImplemented); }

Filters::Filter* VirtualStream::GetFilterImpl() { B2X_THROW("false", kWrongUsage); }

void VirtualStream::Flush() { B2X_THROW("false", kReadOnlyStream); }

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
