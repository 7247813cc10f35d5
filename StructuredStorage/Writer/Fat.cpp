/*
 * Allocates sector chains and writes the tables that record them. StreamSectorWriter and
 * MiniFat::write take numbers from writeChain and then append exactly that many sectors to the
 * matching output, so a sector's number equals its position there; breaking this pairing or its
 * order would make later chains point at the wrong data. MiniFat::write allocates from the Fat,
 * and Fat::write sizes itself from the entries already present, so the Fat has to be written last.
 */
#include "StructuredStorage/Writer/Fat.h"

#include "StructuredStorage/Common/SectorId.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/Header.h"
#include "StructuredStorage/Writer/OutputHandler.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

using namespace Common::SectorId;

namespace {
constexpr UInt32 kHeaderDiFatEntries = 109;

UInt32 CeilDiv(UInt64 a, UInt64 b) { return static_cast<UInt32>((a + b - 1) / b); }
}  // namespace

// Each entry names the following sector: with m_currentEntry 5 and count 3 the table gains 6, 7
// and ENDOFCHAIN, and 5 is returned. m_currentEntry thus stays equal to the size of m_entries.
UInt32 AbstractFat::writeChain(UInt32 count) {
  if (count == 0) return FREESECT;
  const UInt32 start = m_currentEntry;
  for (UInt32 i = 1; i < count; ++i) m_entries.push_back(start + i);
  m_entries.push_back(ENDOFCHAIN);
  m_currentEntry += count;
  return start;
}

void Fat::write() {
  const UInt32 sector_size = m_context->getHeader().getSectorSize();
  const UInt32 per_sector = sector_size / 4;
  const UInt64 data_entries = m_entries.size();
  // The FAT also describes its own sectors and the DIFAT sectors, so its size
  // is found by iterating until both counts stop changing.
  UInt32 fat_sectors = 0;
  UInt32 difat_sectors = 0;
  for (;;) {
    // With 512-byte sectors and 13900 entries the passes give 109 and 0, then 110 and 1 because
    // the FAT's own sectors push it past the 109 header slots, then 110 and 1 again, which ends
    // the loop.
    const UInt32 f = CeilDiv(4 * (data_entries + fat_sectors + difat_sectors), sector_size);
    const UInt32 d = f > kHeaderDiFatEntries ? CeilDiv(f - kHeaderDiFatEntries, per_sector - 1) : 0;
    if (f == fat_sectors && d == difat_sectors) break;
    fat_sectors = f;
    difat_sectors = d;
  }
  m_numFatSectors = fat_sectors;
  m_numDiFatSectors = difat_sectors;
  m_diFatStartSector = difat_sectors == 0 ? ENDOFCHAIN : m_currentEntry;
  for (UInt32 i = 0; i < difat_sectors; ++i) {
    m_entries.push_back(DIFSECT);
    ++m_currentEntry;
  }
  // DIFAT sectors precede FAT sectors both in numbering and in the output, so m_currentEntry is
  // now the number of the first FAT sector.
  writeDiFatSectorsToStream(m_currentEntry);
  for (UInt32 i = 0; i < fat_sectors; ++i) {
    m_entries.push_back(FATSECT);
    ++m_currentEntry;
  }
  const std::vector<UInt8> bytes = m_context->getInternalBitConverter().GetBytes(m_entries);
  m_context->getTempOutputStream().writeSectors(bytes, static_cast<UInt16>(sector_size), FREESECT);
}

void Fat::writeDiFatSectorsToStream(UInt32 first) {
  for (UInt32 i = 0; i < m_numFatSectors; ++i) m_diFatEntries.push_back(first + i);
  B2X_CHECK_NOT_NULL(m_context, "context");
  Header& header = m_context->getHeader();
  // All 109 slots are filled, used or not, because the header reaches its full size only with a
  // complete array. A second call would make the header throw.
  for (UInt32 j = 0; j < kHeaderDiFatEntries; ++j)
    header.writeNextDiFatSector(j < m_diFatEntries.size() ? m_diFatEntries[j] : FREESECT);
  if (m_diFatEntries.size() <= kHeaderDiFatEntries) return;

  const UInt32 sector_size = header.getSectorSize();
  const size_t per_sector = sector_size / 4;
  std::vector<UInt32> rest(m_diFatEntries.begin() + kHeaderDiFatEntries, m_diFatEntries.end());
  UInt32 link = m_diFatStartSector + 1;
  // The last slot of each full DIFAT sector holds the number of the next one, which leaves 127 FAT
  // sector numbers per 512-byte sector.
  for (size_t p = per_sector; rest.size() >= p; p += per_sector) {
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(p - 1), link);
    ++link;
  }
  while (rest.size() % per_sector != 0) rest.push_back(FREESECT);
  // The link loop stops with the last sector at least one slot short of full, so this replaces a
  // FREESECT and not a FAT sector number.
  rest.back() = ENDOFCHAIN;
  const std::vector<UInt8> bytes = m_context->getInternalBitConverter().GetBytes(rest);
  if (bytes.size() % sector_size != 0) B2X_THROW_CLASS(DiFatInconsistentException);
  m_context->getTempOutputStream().writeSectors(bytes, static_cast<UInt16>(sector_size), FREESECT);
}

MiniFat::MiniFat(StructuredStorageWriter* context) : AbstractFat(context), m_miniFatStart(FREESECT) {}

void MiniFat::write() {
  const UInt32 sector_size = m_context->getHeader().getSectorSize();
  m_numMiniFatSectors = CeilDiv(4ull * m_entries.size(), sector_size);
  // An empty table needs no sectors and gets FREESECT as its start.
  m_miniFatStart = m_context->getFat().writeChain(m_numMiniFatSectors);
  const std::vector<UInt8> bytes = m_context->getInternalBitConverter().GetBytes(m_entries);
  m_context->getTempOutputStream().writeSectors(bytes, static_cast<UInt16>(sector_size), FREESECT);
}

StreamSectorWriter::StreamSectorWriter(b2x_stream& stream, AbstractFat& fat, UInt16 sectorSize,
                                       OutputHandler& output)
    : m_fat(fat), m_stream(stream), m_sectorSize(sectorSize), m_output(output) {
  if (auto* w = dynamic_cast<b2x_streamwriter*>(&stream)) w->SwitchToReading();
  const Int64 length = stream.getLength();
  m_sectorCount = length > 0 ? CeilDiv(static_cast<UInt64>(length), sectorSize) : 0;
}

UInt32 StreamSectorWriter::write() {
  m_startSector = m_fat.writeChain(m_sectorCount);
  m_stream.Seek(0, 0);
  b2x_stream& out = m_output.BaseStream();
  // Exactly the sectors allocated are written: a stream that yields fewer
  // bytes than its length is padded with zeros, so the layout stays intact.
  for (UInt32 i = 0; i < m_sectorCount; ++i) {
    std::vector<UInt8> bytes = m_stream.ReadBytes(static_cast<Int32>(m_sectorSize));
    bytes.resize(m_sectorSize, 0);
    out.Write(bytes, 0, m_sectorSize);
  }
  return m_startSector;
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
