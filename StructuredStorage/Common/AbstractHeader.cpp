/*
 * Checks compound-file header fields as they are set, comparing sector numbers and counts with the
 * size the I/O handler reports. setSectorShift has to succeed first: until it does the file counts
 * as holding 0 sectors, and every non-zero number compared with it is refused. Most setters store
 * before they check, so a field can hold the refused value after a throw.
 */
#include "StructuredStorage/Common/AbstractHeader.h"

#include "StructuredStorage/Common/AbstractIOHandler.h"
#include "StructuredStorage/Common/SectorId.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

UInt64 AbstractHeader::SectorsInFile() const {
  // The zero test also guards the division below.
  if (m_sectorSize == 0 || !m_ioHandler) return 0;
  // The writer's handler reports -1: read unsigned it bounds nothing.
  return static_cast<UInt64>(m_ioHandler->IOStreamSize()) / m_sectorSize;
}

// The limit itself passes: 10240 bytes in 512-byte sectors make 20 sectors, so 20 is accepted and
// 21 refused. A sector count above 32 bits cannot be exceeded by a UInt32, which is how a size of
// -1 switches the check off.
bool AbstractHeader::ExceedsFile(UInt32 value) const {
  const UInt64 sectors = SectorsInFile();
  if (sectors > 0xFFFFFFFFull) return false;
  return value > sectors;
}

void AbstractHeader::setSectorShift(UInt16 value) {
  m_sectorShift = value;
  if (value != 9 && value != 12) B2X_THROW_CLASS(UnsupportedSizeException, "SectorShift");
  // Reached only for 9 or 12, giving 512 or 4096; after a throw the sector size keeps its earlier
  // value.
  m_sectorSize = static_cast<UInt16>(1u << value);
}

void AbstractHeader::setMiniSectorShift(UInt16 value) {
  m_miniSectorShift = value;
  if (value != 6) B2X_THROW_CLASS(UnsupportedSizeException, "MiniSectorShift");
  m_miniSectorSize = static_cast<UInt16>(1u << value);
}

void AbstractHeader::setNoSectorsInDirectoryChain4KB(UInt32 value) {
  // Tested before storing, and dependent on the sector size: only 512-byte sectors require a zero
  // here.
  if (m_sectorSize == 512 && value != 0) B2X_THROW_CLASS(ValueNotZeroException, "_csectDir");
  m_noSectorsInDirectoryChain4KB = value;
}

void AbstractHeader::setNoSectorsInFatChain(UInt32 value) {
  m_noSectorsInFatChain = value;
  if (ExceedsFile(value)) B2X_THROW_CLASS(InvalidValueInHeaderException, "NoSectorsInFatChain");
}

void AbstractHeader::setDirectoryStartSector(UInt32 value) {
  m_directoryStartSector = value;
  // ENDOFCHAIN lies above any real sector number, so it must be let through before the size
  // comparison.
  if (value != SectorId::ENDOFCHAIN && ExceedsFile(value))
    B2X_THROW_CLASS(InvalidValueInHeaderException, "DirectoryStartSector");
}

void AbstractHeader::setMiniSectorCutoff(UInt32 value) {
  m_miniSectorCutoff = value;
  if (value != 4096) B2X_THROW_CLASS(UnsupportedSizeException, "MiniSectorCutoff");
}

void AbstractHeader::setMiniFatStartSector(UInt32 value) {
  m_miniFatStartSector = value;
  // Writers (ours among them) mark a missing mini FAT with FREESECT as well.
  if (value != SectorId::ENDOFCHAIN && value != SectorId::FREESECT && ExceedsFile(value))
    B2X_THROW_CLASS(InvalidValueInHeaderException, "MiniFatStartSector");
}

void AbstractHeader::setNoSectorsInMiniFatChain(UInt32 value) {
  m_noSectorsInMiniFatChain = value;
  if (ExceedsFile(value)) B2X_THROW_CLASS(InvalidValueInHeaderException, "NoSectorsInMiniFatChain");
}

void AbstractHeader::setDiFatStartSector(UInt32 value) {
  m_diFatStartSector = value;
  if (value != SectorId::FREESECT && value != SectorId::ENDOFCHAIN && ExceedsFile(value))
    B2X_THROW_CLASS(InvalidValueInHeaderException, "DiFatStartSector");
}

void AbstractHeader::setNoSectorsInDiFatChain(UInt32 value) {
  m_noSectorsInDiFatChain = value;
  if (ExceedsFile(value)) B2X_THROW_CLASS(InvalidValueInHeaderException, "NoSectorsInDiFatChain");
}

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
