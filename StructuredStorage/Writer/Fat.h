#pragma once
#include <vector>

#include "Common/Types.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class OutputHandler;
class StructuredStorageWriter;

// A table being built: entry i holds the next sector of sector i.
class AbstractFat {
public:
  explicit AbstractFat(StructuredStorageWriter* context) : m_context(context) {}
  virtual ~AbstractFat() = default;
  // Lays the table into sectors of the writer's temporary output.
  virtual void write() = 0;

  // Allocates a chain of count consecutive sectors; FREESECT for none.
  UInt32 writeChain(UInt32 count);

  const std::vector<UInt32>& GetEntries() const { return m_entries; }
  UInt32 GetNextFreeSector() const { return m_currentEntry; }

protected:
  std::vector<UInt32> m_entries;
  UInt32 m_currentEntry = 0;
  StructuredStorageWriter* m_context;
};

class Fat : public AbstractFat {
public:
  using AbstractFat::AbstractFat;
  void write() override;
  // Fills the header's DIFAT and writes the DIFAT sectors; the FAT sectors
  // start at `first`.
  void writeDiFatSectorsToStream(UInt32 first);

  UInt32 getNumFatSectors() const { return m_numFatSectors; }
  UInt32 getNumDiFatSectors() const { return m_numDiFatSectors; }
  UInt32 getDiFatStartSector() const { return m_diFatStartSector; }

private:
  std::vector<UInt32> m_diFatEntries;
  UInt32 m_numFatSectors = 0;
  UInt32 m_numDiFatSectors = 0;
  UInt32 m_diFatStartSector = 0;
};

class MiniFat : public AbstractFat {
public:
  explicit MiniFat(StructuredStorageWriter* context);
  void write() override;
  UInt32 getMiniFatStart() const { return m_miniFatStart; }
  UInt32 getNumMiniFatSectors() const { return m_numMiniFatSectors; }

private:
  UInt32 m_miniFatStart;
  UInt32 m_numMiniFatSectors = 0;
};

// Lays one stream into sectors of one table, appended to an output.
class StreamSectorWriter {
public:
  StreamSectorWriter(b2x_stream& stream, AbstractFat& fat, UInt16 sectorSize, OutputHandler& output);
  // Returns the start sector (FREESECT for an empty stream).
  UInt32 write();

private:
  AbstractFat& m_fat;
  b2x_stream& m_stream;
  UInt16 m_sectorSize;
  OutputHandler& m_output;
  UInt32 m_startSector = 0;
  UInt32 m_sectorCount = 0;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
