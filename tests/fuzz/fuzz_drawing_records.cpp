// Reads OfficeArt drawing records from arbitrary bytes until they end and
// prints each record tree. Translator exceptions are expected; anything
// else, a crash, a hang or unbounded memory is a finding.
#include <cstdint>
#include <exception>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

using namespace kyv;
using namespace kyv::b2xtranslator::OfficeDrawing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterDrawingRecordReaders();
  b2x_streamreader reader(std::vector<UInt8>(data, data + size));
  for (int records = 0; records < 4096; ++records) {
    const Int64 before = reader.getPosition64();
    try {
      std::shared_ptr<Record> record = Record::ReadRecord(reader);
      if (!record) break;
      (void)record->ToString();
      if (auto* blip = dynamic_cast<MetafilePictBlip*>(record.get())) (void)blip->Decrompress();
    } catch (const b2x_exception&) {
    } catch (const Common::Exception&) {
      // The Flate filter's errors for damaged metafiles.
    }
    if (reader.getPosition64() <= before) break;
  }
  return 0;
}
