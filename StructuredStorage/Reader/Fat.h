#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class Header;
class InputHandler;

// A sector allocation table (the FAT or the mini FAT) and its chains. Table
// sectors are read once, when a chain first needs them, and kept.
class AbstractFat {
public:
  AbstractFat(Header* header, InputHandler* handler);
  virtual ~AbstractFat();

  // The table entry of a sector: the next sector of its chain. A sector
  // beyond the table is an invalid sector id.
  virtual UInt32 GetNextSector(UInt32 sector) = 0;
  virtual void SeekToPositionInSector(Int64 sector, Int64 position) = 0;
  virtual UInt16 GetSectorSize() = 0;
  // Whether sector b directly follows sector a in the source, so that one
  // read can cover both.
  virtual bool FollowsInSource(UInt32 a, UInt32 b) const = 0;

  // The sectors of a chain from start, in order. Every chain is checked for
  // cycles (a chain that returns to a sector fails as a cycle named `name`).
  std::vector<UInt32> GetSectorChain(UInt32 start, const std::string& name, bool check_cycles);

  InputHandler* GetInputHandler() const { return m_ioHandler; }
  Header* GetHeader() const { return m_header; }

protected:
  // The entry for `sector` in the table stored in `table_sectors`.
  UInt32 EntryFromTable(const std::vector<UInt32>& table_sectors, UInt32 sector);
  // Number of entries the table can hold.
  UInt64 TableEntries(const std::vector<UInt32>& table_sectors) const;
  virtual const std::vector<UInt32>& TableSectors() const = 0;

  Header* m_header;
  InputHandler* m_ioHandler;
  UInt32 m_addressesPerSector;

private:
  static constexpr UInt32 kNotLoaded = 0xFFFFFFFFu;
  // Entries of each table sector, read on first use. Kept per physical
  // sector, so that a sector listed many times is held once and the cache
  // never outgrows the file.
  std::vector<UInt32> m_slotOfIndex;
  std::unordered_map<UInt32, UInt32> m_slotOfSector;
  std::vector<std::vector<UInt32>> m_slots;
};

class Fat : public AbstractFat {
public:
  // Gathers the FAT sector list from the header's DIFAT array and the DIFAT chain.
  Fat(Header* header, InputHandler* handler);

  UInt32 GetNextSector(UInt32 sector) override;
  void SeekToPositionInSector(Int64 sector, Int64 position) override;
  UInt16 GetSectorSize() override;
  bool FollowsInSource(UInt32 a, UInt32 b) const override { return b == a + 1; }

  const std::vector<UInt32>& GetFatSectors() const { return m_sectorsUsedByFat; }
  const std::vector<UInt32>& GetDiFatSectors() const { return m_sectorsUsedByDiFat; }

protected:
  const std::vector<UInt32>& TableSectors() const override { return m_sectorsUsedByFat; }

private:
  void ReadFirst109SectorsUsedByFAT();
  void ReadSectorsUsedByFatFromDiFat();

  std::vector<UInt32> m_sectorsUsedByFat;
  std::vector<UInt32> m_sectorsUsedByDiFat;
};

class MiniFat : public AbstractFat {
public:
  MiniFat(Fat* fat, Header* header, InputHandler* handler, UInt32 miniStreamStart,
          UInt64 sizeOfMiniStream);

  UInt32 GetNextSector(UInt32 sector) override;
  void SeekToPositionInSector(Int64 sector, Int64 position) override;
  UInt16 GetSectorSize() override;
  bool FollowsInSource(UInt32 a, UInt32 b) const override;

  // Gathers the mini FAT's and the mini stream's sector lists from the FAT.
  void CheckConsistency();

  const std::vector<UInt32>& GetMiniFatSectors() const { return m_sectorsUsedByMiniFat; }
  const std::vector<UInt32>& GetMiniStreamSectors() const { return m_sectorsUsedByMiniStream; }

protected:
  const std::vector<UInt32>& TableSectors() const override { return m_sectorsUsedByMiniFat; }

private:
  std::vector<UInt32> m_sectorsUsedByMiniFat;
  std::vector<UInt32> m_sectorsUsedByMiniStream;
  Fat* m_fat;
  UInt32 m_miniStreamStart;
  UInt64 m_sizeOfMiniStream;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
