#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

class AbstractIOHandler;

// The header fields of a compound file with their checks; each setter stores
// its value and then checks it against the sectors the file can hold.
class AbstractHeader {
public:
  explicit AbstractHeader(AbstractIOHandler* io) : m_ioHandler(io) {}
  virtual ~AbstractHeader() = default;

  void setSectorShift(UInt16 value);
  void setMiniSectorShift(UInt16 value);
  void setNoSectorsInDirectoryChain4KB(UInt32 value);
  void setNoSectorsInFatChain(UInt32 value);
  void setDirectoryStartSector(UInt32 value);
  void setMiniSectorCutoff(UInt32 value);
  void setMiniFatStartSector(UInt32 value);
  void setNoSectorsInMiniFatChain(UInt32 value);
  void setDiFatStartSector(UInt32 value);
  void setNoSectorsInDiFatChain(UInt32 value);

  UInt16 getSectorShift() const { return m_sectorShift; }
  UInt16 getSectorSize() const { return m_sectorSize; }
  UInt16 getMiniSectorShift() const { return m_miniSectorShift; }
  UInt16 getMiniSectorSize() const { return m_miniSectorSize; }
  UInt32 getNoSectorsInDirectoryChain4KB() const { return m_noSectorsInDirectoryChain4KB; }
  UInt32 getNoSectorsInFatChain() const { return m_noSectorsInFatChain; }
  UInt32 getDirectoryStartSector() const { return m_directoryStartSector; }
  UInt32 getMiniSectorCutoff() const { return m_miniSectorCutoff; }
  UInt32 getMiniFatStartSector() const { return m_miniFatStartSector; }
  UInt32 getNoSectorsInMiniFatChain() const { return m_noSectorsInMiniFatChain; }
  UInt32 getDiFatStartSector() const { return m_diFatStartSector; }
  UInt32 getNoSectorsInDiFatChain() const { return m_noSectorsInDiFatChain; }

  // Whole sectors in the source (the remainder dropped); 0 before the sector size is known.
  UInt64 SectorsInFile() const;

protected:
  // True when value is a sector number or count the file cannot hold.
  bool ExceedsFile(UInt32 value) const;

  AbstractIOHandler* m_ioHandler;
  UInt16 m_sectorShift = 0;
  UInt16 m_sectorSize = 0;
  UInt16 m_miniSectorShift = 0;
  UInt16 m_miniSectorSize = 0;
  UInt32 m_noSectorsInDirectoryChain4KB = 0;
  UInt32 m_noSectorsInFatChain = 0;
  UInt32 m_directoryStartSector = 0;
  UInt32 m_miniSectorCutoff = 0;
  UInt32 m_miniFatStartSector = 0;
  UInt32 m_noSectorsInMiniFatChain = 0;
  UInt32 m_diFatStartSector = 0;
  UInt32 m_noSectorsInDiFatChain = 0;
};

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
