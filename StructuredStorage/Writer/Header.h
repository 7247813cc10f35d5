#pragma once
#include <memory>
#include <vector>

#include "StructuredStorage/Common/AbstractHeader.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class OutputHandler;
class StructuredStorageWriter;

// The 512-byte header of a version 3 compound file, written into a memory
// stream of its own.
class Header : public Common::AbstractHeader {
public:
  explicit Header(StructuredStorageWriter* context);
  ~Header() override;

  // Appends one entry to the header's DIFAT array (109 at most).
  void writeNextDiFatSector(UInt32 sector);
  void write();

  OutputHandler& GetOutputHandler() { return *m_handler; }

private:
  std::unique_ptr<OutputHandler> m_handler;
  std::vector<UInt8> m_diFatSectors;
  UInt32 m_diFatSectorCount = 0;
  StructuredStorageWriter* m_context;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
