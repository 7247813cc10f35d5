#include "StructuredStorage/Reader/DirectoryEntry.h"

#include <vector>

#include "StructuredStorage/Reader/Header.h"
#include "StructuredStorage/Reader/InputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

DirectoryEntry::DirectoryEntry(Header* header, InputHandler* handler, UInt32 sid)
    : AbstractDirectoryEntry(sid), m_header(header), m_fileHandler(handler) {}

void DirectoryEntry::ReadFromFile() {
  // One read of the whole entry; the fields are taken from it in file order.
  std::vector<UInt8> e(128);
  m_fileHandler->Read(e);
  const BitConverter& bc = *m_fileHandler->GetBitConverter();
  auto bytes = [&e](size_t at, size_t n) {
    return std::vector<UInt8>(e.begin() + at, e.begin() + at + n);
  };
  auto u32 = [&](size_t at) { return bc.ToUInt32(bytes(at, 4)); };

  m_name = bc.ToUnicodeString(bytes(0, 64));
  setType(e[66]);
  setColor(e[67]);
  m_leftSibling = u32(68);
  m_rightSibling = u32(72);
  m_child = u32(76);
  m_clsid = b2x_uuid(bytes(80, 16));
  m_stateBits = u32(96);
  m_startSector = u32(116);
  const UInt32 low = u32(120);
  UInt32 high = u32(124);
  // Version 3 files leave the high half undefined.
  if (m_header->getSectorSize() == 512) high = 0;
  m_streamSize = (static_cast<UInt64>(high) << 32) | low;
}

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
