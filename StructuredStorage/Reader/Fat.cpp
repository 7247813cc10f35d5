/*
 * Follows sector chains through two tables, the FAT for regular sectors and the mini FAT for the
 * small sectors packed into the mini stream. Fat gathers its list of table sectors in the
 * constructor. MiniFat gets its lists in CheckConsistency, which walks chains with Fat and has to
 * run before mini sectors are followed or sought. Both resolve a sector through the cached
 * EntryFromTable, and GetSectorChain repeats that step until the end mark. A lookup may read from
 * the shared input handler and so move its position; seek again before reading data.
 */
#include "StructuredStorage/Reader/Fat.h"

#include <cstring>
#include <unordered_set>

#include "StructuredStorage/Common/SectorId.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Reader/Header.h"
#include "StructuredStorage/Reader/InputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

using namespace Common::SectorId;

namespace {

// Little-endian data is copied as one block, other data is converted entry by entry. Bytes beyond
// a multiple of four are dropped.
std::vector<UInt32> ToEntries(const BitConverter& bc, const std::vector<UInt8>& bytes) {
  std::vector<UInt32> out(bytes.size() / 4);
  if (bc.IsLittleEndian()) {
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
  } else {
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = bc.ToUInt32(std::vector<UInt8>(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4));
  }
  return out;
}

}  // namespace

AbstractFat::AbstractFat(Header* header, InputHandler* handler)
    : m_header(header), m_ioHandler(handler), m_addressesPerSector(header->getSectorSize() / 4) {}

AbstractFat::~AbstractFat() = default;

UInt64 AbstractFat::TableEntries(const std::vector<UInt32>& table_sectors) const {
  return static_cast<UInt64>(table_sectors.size()) * m_addressesPerSector;
}

UInt32 AbstractFat::EntryFromTable(const std::vector<UInt32>& table_sectors, UInt32 sector) {
  // With 128 entries per table sector, sector 300 is entry 44 of the table sector at index 2.
  const UInt32 index = sector / m_addressesPerSector;
  if (index >= table_sectors.size()) B2X_THROW_CLASS(InvalidSectorInChainException);
  // Sized here and not in the constructor, because the derived classes fill their table lists
  // later.
  if (m_slotOfIndex.size() < table_sectors.size()) m_slotOfIndex.resize(table_sectors.size(), kNotLoaded);
  UInt32 slot = m_slotOfIndex[index];
  if (slot == kNotLoaded) {
    const UInt32 physical = table_sectors[index];
    auto found = m_slotOfSector.find(physical);
    if (found != m_slotOfSector.end()) {
      slot = found->second;
    } else {
      std::vector<UInt8> bytes(m_header->getSectorSize());
      m_ioHandler->SeekToSector(physical);
      m_ioHandler->Read(bytes);
      // The slot number is the position the next push_back fills, so it must be taken first.
      // Nothing is recorded until the read is done, so a read that throws leaves no half-filled
      // slot.
      slot = static_cast<UInt32>(m_slots.size());
      m_slots.push_back(ToEntries(*m_ioHandler->GetBitConverter(), bytes));
      m_slotOfSector.emplace(physical, slot);
    }
    m_slotOfIndex[index] = slot;
  }
  return m_slots[slot][sector % m_addressesPerSector];
}

std::vector<UInt32> AbstractFat::GetSectorChain(UInt32 start, const std::string& name,
                                                bool /*check_cycles*/) {
  // Only sectors inside the table can be followed, so a bit per table entry
  // catches every cycle in linear time; callers that skip the check get it anyway.
  const UInt64 entries = TableEntries(TableSectors());
  std::vector<bool> seen(entries);
  std::vector<UInt32> chain{start};
  if (start < entries) seen[start] = true;
  for (;;) {
    const UInt32 next = GetNextSector(chain.back());
    // Only ENDOFCHAIN may finish a chain; a link to a free sector or to one that holds a table
    // means the chain is damaged.
    if (next == DIFSECT || next == FATSECT || next == FREESECT)
      B2X_THROW_CLASS(InvalidSectorInChainException);
    if (next == ENDOFCHAIN) return chain;
    // A sector beyond the table has no bit to mark. It is still appended, and the next pass fails
    // on it in EntryFromTable, so such a chain is never returned.
    if (next < entries) {
      if (seen[next]) B2X_THROW_CLASS(ChainCycleDetectedException, name);
      seen[next] = true;
    }
    chain.push_back(next);
  }
}

// ---------------------------------------------------------------- FAT

Fat::Fat(Header* header, InputHandler* handler) : AbstractFat(header, handler) {
  // The order matters: a sector's place in the list decides which entries it holds, and the DIFAT
  // chain continues where the header's array stops.
  ReadFirst109SectorsUsedByFAT();
  ReadSectorsUsedByFatFromDiFat();
}

void Fat::ReadFirst109SectorsUsedByFAT() {
  std::vector<UInt8> bytes(109 * 4);
  // Sector -1 stands for the header. The array starts at byte 76 and ends at 76 + 109 * 4 = 512.
  m_ioHandler->SeekToPositionInSector(-1, 76);
  m_ioHandler->Read(bytes);
  for (UInt32 v : ToEntries(*m_ioHandler->GetBitConverter(), bytes)) {
    if (v == FREESECT) break;
    m_sectorsUsedByFat.push_back(v);
  }
}

void Fat::ReadSectorsUsedByFatFromDiFat() {
  if (m_header->getDiFatStartSector() == ENDOFCHAIN || m_header->getNoSectorsInDiFatChain() == 0)
    return;
  UInt32 sector = m_header->getDiFatStartSector();
  std::unordered_set<UInt32> seen{sector};
  m_sectorsUsedByDiFat.push_back(sector);
  std::vector<UInt8> bytes(m_header->getSectorSize());
  for (;;) {
    m_ioHandler->SeekToSector(sector);
    m_ioHandler->Read(bytes);
    const std::vector<UInt32> entries = ToEntries(*m_ioHandler->GetBitConverter(), bytes);
    // The last entry of a DIFAT sector links to the next one, so a 512-byte sector lists up to 127
    // FAT sectors and keeps entry 127 for the link.
    for (UInt32 i = 0; i + 1 < m_addressesPerSector; ++i) {
      if (entries[i] == FREESECT) return;
      m_sectorsUsedByFat.push_back(entries[i]);
    }
    const UInt32 next = entries[m_addressesPerSector - 1];
    if (next == FREESECT || next == ENDOFCHAIN) return;
    if (!seen.insert(next).second) B2X_THROW_CLASS(ChainCycleDetectedException, "DiFat");
    m_sectorsUsedByDiFat.push_back(next);
    // The header's count bounds the reading: with a count of 2, a third sector is listed but not
    // read.
    if (m_sectorsUsedByDiFat.size() > m_header->getNoSectorsInDiFatChain()) return;
    sector = next;
  }
}

UInt32 Fat::GetNextSector(UInt32 sector) { return EntryFromTable(m_sectorsUsedByFat, sector); }

void Fat::SeekToPositionInSector(Int64 sector, Int64 position) {
  m_ioHandler->SeekToPositionInSector(sector, position);
}

UInt16 Fat::GetSectorSize() { return m_header->getSectorSize(); }

// ---------------------------------------------------------------- mini FAT

MiniFat::MiniFat(Fat* fat, Header* header, InputHandler* handler, UInt32 miniStreamStart,
                 UInt64 sizeOfMiniStream)
    : AbstractFat(header, handler),
      m_fat(fat),
      m_miniStreamStart(miniStreamStart),
      m_sizeOfMiniStream(sizeOfMiniStream) {}

void MiniFat::CheckConsistency() {
  // A start above MAXREGSECT is a mark and not a sector, so the list stays empty. That passes the
  // size check below only if the header also counts no mini FAT sectors.
  if (m_header->getMiniFatStartSector() <= MAXREGSECT && m_header->getNoSectorsInMiniFatChain() != 0)
    m_sectorsUsedByMiniFat = m_fat->GetSectorChain(m_header->getMiniFatStartSector(), "MiniFat", false);
  if (m_miniStreamStart <= MAXREGSECT)
    m_sectorsUsedByMiniStream = m_fat->GetSectorChain(m_miniStreamStart, "MiniStream", false);
  if (m_sectorsUsedByMiniFat.size() != m_header->getNoSectorsInMiniFatChain())
    B2X_THROW_CLASS(ChainSizeMismatchException, "MiniFat");
}

UInt32 MiniFat::GetNextSector(UInt32 sector) {
  return EntryFromTable(m_sectorsUsedByMiniFat, sector);
}

void MiniFat::SeekToPositionInSector(Int64 sector, Int64 position) {
  const UInt16 sector_size = m_header->getSectorSize();
  // Mini sectors are numbered within the mini stream, whose own sectors may be scattered. With
  // sizes 64 and 512, mini sector 10 at position 5 gives offset 640, index 1 and rest 128, so the
  // handler seeks to byte 133 of the mini stream's second sector.
  const Int64 offset = static_cast<Int64>(m_header->getMiniSectorSize()) * sector;
  if (position < 0) {
    B2X_THROW("false", b2x_exception(b2x_msg::kArgumentOutOfRangePosition).GetMessage());
  }
  const Int64 index = offset / sector_size;
  const Int64 rest = offset % sector_size;
  if (index < 0 || index >= static_cast<Int64>(m_sectorsUsedByMiniStream.size()))
    B2X_THROW_CLASS(InvalidSectorInChainException);
  m_ioHandler->SeekToPositionInSector(m_sectorsUsedByMiniStream[index], position + rest);
}

UInt16 MiniFat::GetSectorSize() { return m_header->getMiniSectorSize(); }

bool MiniFat::FollowsInSource(UInt32 a, UInt32 b) const {
  if (b != a + 1) return false;
  // With 8 mini sectors per sector, 6 and 7 share a sector and are adjacent, while 7 and 8 are so
  // only if the mini stream's second sector directly follows its first in the file.
  const UInt32 per_sector = m_header->getSectorSize() / m_header->getMiniSectorSize();
  const size_t ia = a / per_sector;
  const size_t ib = b / per_sector;
  if (ia == ib) return true;
  return ib < m_sectorsUsedByMiniStream.size() &&
         m_sectorsUsedByMiniStream[ib] == m_sectorsUsedByMiniStream[ia] + 1;
}

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
