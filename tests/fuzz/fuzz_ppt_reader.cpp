// Opens a binary presentation built from arbitrary bytes (see
// support/PptFuzzInput.h) and visits every record of its slides and masters.
// The reader must end every input with a translator exception or a document,
// never a crash, a hang or unbounded memory.
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "tests/fuzz/support/PptFuzzInput.h"

using namespace kyv;
using namespace kyv::b2xtranslator;

namespace {

size_t Walk(const OfficeDrawing::Record& record) {
  size_t n = 1;
  if (auto* c = dynamic_cast<const OfficeDrawing::RegularContainer*>(&record))
    for (const auto& child : c->m_children) n += Walk(*child);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<UInt8> file = ppt_fuzz::CompoundFile(data, size);
  if (file.empty()) return 0;
  try {
    b2x_streamreader source(file);
    StructuredStorage::Reader::StructuredStorageReader reader(source);
    PptFileFormat::PowerpointDocument doc(&reader, UString(u"pw"));
    size_t records = 0;
    for (const auto& slide : doc.Slides) records += Walk(*slide);
    for (const auto& master : doc.MainMasters) records += Walk(*master);
    (void)records;
  } catch (const Common::Exception&) {
  }
  return 0;
}
