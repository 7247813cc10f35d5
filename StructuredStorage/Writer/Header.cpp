/*
 * Collects the header fields and the DIFAT array, then serialises them into a memory stream. Fat
 * fills the array through writeNextDiFatSector; write() must come after that and after the
 * inherited counts and start sectors are set, because it emits them as they stand.
 */
#include "StructuredStorage/Writer/Header.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/OutputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

namespace {
constexpr UInt32 kHeaderDiFatEntries = 109;
}

Header::Header(StructuredStorageWriter* context) : AbstractHeader(nullptr), m_context(context) {
  // The base was given nullptr because the handler exists only from here on; m_ioHandler is
  // pointed at it below.
  m_handler = std::make_unique<OutputHandler>(std::make_shared<b2x_streamwriter>());
  m_handler->InitBitConverter(true);
  m_ioHandler = m_handler.get();
  // Shifts are powers of two: 64-byte mini sectors and 512-byte sectors.
  setMiniSectorShift(6);
  setSectorShift(9);
  m_noSectorsInDirectoryChain4KB = 0;
  m_miniSectorCutoff = 4096;
  m_handler->SetHeader(this);
}

Header::~Header() = default;

void Header::writeNextDiFatSector(UInt32 sector) {
  if (m_diFatSectorCount >= kHeaderDiFatEntries) B2X_THROW_CLASS(DiFatInconsistentException);
  // Low byte first, whatever byte order the handler's converter uses.
  for (int i = 0; i < 4; ++i) m_diFatSectors.push_back(static_cast<UInt8>(sector >> (8 * i)));
  ++m_diFatSectorCount;
}

void Header::write() {
  OutputHandler& out = *m_handler;
  b2x_stream& s = out.BaseStream();
  const std::vector<UInt8> magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  s.Write(magic, 0, 8);
  s.Write(std::vector<UInt8>(16, 0), 0, 16);
  out.WriteUInt16(0x003E);
  out.WriteUInt16(3);
  out.WriteUInt16(0xFFFE);
  out.WriteUInt16(m_sectorShift);
  out.WriteUInt16(m_miniSectorShift);
  out.WriteUInt16(0);
  out.WriteUInt32(0);
  out.WriteUInt32(m_noSectorsInDirectoryChain4KB);
  out.WriteUInt32(m_noSectorsInFatChain);
  out.WriteUInt32(m_directoryStartSector);
  out.WriteUInt32(0);
  out.WriteUInt32(m_miniSectorCutoff);
  out.WriteUInt32(m_miniFatStartSector);
  out.WriteUInt32(m_noSectorsInMiniFatChain);
  out.WriteUInt32(m_diFatStartSector);
  out.WriteUInt32(m_noSectorsInDiFatChain);
  // 76 bytes precede the array; with all 109 entries of 4 bytes the total is 512.
  s.Write(m_diFatSectors, 0, static_cast<Int32>(m_diFatSectors.size()));
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
