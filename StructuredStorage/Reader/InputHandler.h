#pragma once
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "StructuredStorage/Common/AbstractIOHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

// Reads numbers in the file's byte order at positions of the compound file.
// Positions are 64-bit; the source need not fit the stream getters' 32 bits.
class InputHandler : public Common::AbstractIOHandler {
public:
  explicit InputHandler(b2x_stream& source);

  Int64 IOStreamSize() override;

  Int32 Read(std::vector<UInt8>& array);
  Int32 ReadPosition(std::vector<UInt8>& array, Int64 position);
  UInt16 ReadUInt16();
  UInt16 ReadUInt16(Int64 position);
  UInt32 ReadUInt32();
  UInt32 ReadUInt32(Int64 position);
  UInt64 ReadUInt64();
  UInt64 ReadUInt64(Int64 position);
  UString ReadString(Int32 size);

  void SeekToSector(Int64 sector);
  // Sector -1 is the header: the position is then absolute.
  void SeekToPositionInSector(Int64 sector, Int64 position);

  void InitBitConverter(bool is_little_endian);

private:
  // Moves the source to an absolute position; past the end it stops at the
  // end, so that the read which follows comes short and says so.
  void SeekAbsolute(Int64 position);
  const BitConverter& Converter() const;

  Int64 m_size = -1;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
