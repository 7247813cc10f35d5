/*
 * Appends numbers in the chosen byte order and padded sectors to a stream it shares ownership of,
 * and copies the finished stream to a target.
 */
#include "StructuredStorage/Writer/OutputHandler.h"

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

// The base takes the raw pointer before the move empties the argument; m_owner then keeps the
// stream alive.
OutputHandler::OutputHandler(std::shared_ptr<b2x_stream> stream) : AbstractIOHandler(stream.get()) {
  m_owner = std::move(stream);
  m_bitConverter = std::make_unique<BitConverter>(true);
}

void OutputHandler::InitBitConverter(bool is_little_endian) {
  m_bitConverter = std::make_unique<BitConverter>(is_little_endian);
}

void OutputHandler::writeSectors(const std::vector<UInt8>& bytes, UInt16 sectorSize,
                                 UInt32 padding) {
  m_stream->Write(bytes, 0, static_cast<Int32>(bytes.size()));
  const UInt32 rest = static_cast<UInt32>(bytes.size() % sectorSize);
  if (rest == 0) return;
  // 4032 bytes in 512-byte sectors leave 448 in the last one, so 64 are missing and 16 padding
  // values follow.
  const UInt32 missing = sectorSize - rest;
  if (missing % 4 != 0) B2X_THROW_CLASS(InvalidSectorSizeException);
  for (UInt32 i = 0; i < missing / 4; ++i) WriteUInt32(padding);
}

void OutputHandler::WriteUInt16(UInt16 value) {
  std::vector<UInt8> b = m_bitConverter->GetBytes(static_cast<UInt32>(value));
  // The converter yields four bytes. In big-endian order the value sits in the last two, so 0x0102
  // arrives as 00 00 01 02 and the leading zeros are removed.
  if (!m_bitConverter->IsLittleEndian()) b.erase(b.begin(), b.begin() + 2);
  m_stream->Write(b, 0, 2);
}

void OutputHandler::WriteUInt32(UInt32 value) {
  m_stream->Write(m_bitConverter->GetBytes(value), 0, 4);
}

void OutputHandler::copyToStream(b2x_stream& target) {
  Filters::Filter* filter = m_stream->GetFilterImpl();
  filter->Seek(0, Filters::e_begin);
  Filters::FilterReader reader(filter);
  // Larger blocks than a sector only save calls; the bytes are the same.
  constexpr UInt32 kBlock = 1 << 16;
  std::vector<UInt8> block(kBlock);
  for (;;) {
    const UInt32 got = reader.Read(block.data(), kBlock);
    if (got > 0) target.Write(block, 0, static_cast<Int32>(got));
    // A short read marks the end; a stream of exactly 65536 bytes takes a second read that returns
    // 0.
    if (got < kBlock) break;
  }
  target.Flush();
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
