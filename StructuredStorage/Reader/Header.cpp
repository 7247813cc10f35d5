/*
 * Loads the fixed fields of a compound file's header into the setters inherited from
 * AbstractHeader. The constructor runs the whole read, so a Header that exists has passed the
 * magic number check.
 */
#include "StructuredStorage/Reader/Header.h"

#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Reader/InputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

namespace {
constexpr UInt64 kMagicNumber = 0xE11AB1A1E011CFD0ull;
}

Header::Header(Common::AbstractIOHandler* io) : AbstractHeader(io) { ReadHeader(); }

void Header::ReadHeader() {
  auto* fileHandler = dynamic_cast<InputHandler*>(m_ioHandler);
  B2X_CHECK(fileHandler, "fileHandler", b2x_msg::kWrongCast);

  // The byte order has to be settled first, because the number getters fail until InitBitConverter
  // has run. Bytes FE FF at offset 28 select little-endian.
  std::vector<UInt8> byte_order(2);
  fileHandler->ReadPosition(byte_order, 28);
  fileHandler->InitBitConverter(byte_order[0] == 0xFE && byte_order[1] == 0xFF);

  if (fileHandler->ReadUInt64(0) != kMagicNumber) B2X_THROW_CLASS(MagicNumberException);

  // Calls without a position carry on where the last read stopped: 30 then 32, 40 then 44 and 48,
  // 56 then 60 up to 72. Reordering them would shift the fields.
  setSectorShift(fileHandler->ReadUInt16(30));
  setMiniSectorShift(fileHandler->ReadUInt16());
  setNoSectorsInDirectoryChain4KB(fileHandler->ReadUInt32(40));
  setNoSectorsInFatChain(fileHandler->ReadUInt32());
  setDirectoryStartSector(fileHandler->ReadUInt32());
  setMiniSectorCutoff(fileHandler->ReadUInt32(56));
  setMiniFatStartSector(fileHandler->ReadUInt32());
  setNoSectorsInMiniFatChain(fileHandler->ReadUInt32());
  setDiFatStartSector(fileHandler->ReadUInt32());
  setNoSectorsInDiFatChain(fileHandler->ReadUInt32());
}

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
