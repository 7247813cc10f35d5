#pragma once
#include <memory>
#include <vector>

#include "StructuredStorage/Common/AbstractIOHandler.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

// Writes numbers and sectors into a memory stream of the compound-file writer.
class OutputHandler : public Common::AbstractIOHandler {
public:
  explicit OutputHandler(std::shared_ptr<b2x_stream> stream);

  // All ones, so that the header's range checks never fail while writing.
  Int64 IOStreamSize() override { return -1; }

  // The bytes, then the last sector filled up with the 32-bit padding value.
  void writeSectors(const std::vector<UInt8>& bytes, UInt16 sectorSize, UInt32 padding);
  void WriteUInt16(UInt16 value);
  void WriteUInt32(UInt32 value);
  void InitBitConverter(bool is_little_endian);
  // Copies everything written into target, then flushes target.
  void copyToStream(b2x_stream& target);

  b2x_stream& BaseStream() { return *m_owner; }
  std::shared_ptr<b2x_stream> SharedStream() { return m_owner; }
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
