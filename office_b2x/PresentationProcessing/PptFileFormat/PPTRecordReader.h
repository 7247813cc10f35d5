#pragma once
#include <memory>

#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {

// Builds the PowerPoint records by type code; drawing records (0xF000 to
// 0xF122) are left to the drawing reader.
class PPTRecordReader : public OfficeDrawing::IRecordReader {
public:
  PPTRecordReader() : IRecordReader("PPTReader") {}
  std::shared_ptr<OfficeDrawing::Record> ReadRecord(b2x_stream& reader,
                                                    const OfficeDrawing::RecordMetadata& metadata) override;
};

// Registers "DefaultReader" and "PPTReader", once per process.
void RegisterPptRecordReaders();

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
