// Converts a binary workbook built from the input: the bytes become the
// "Workbook" stream of a compound file (or, with a leading 0xD0, the whole
// compound file), read with a cell cap. Every failure must be a translator
// exception: anything else, a crash, a hang or a runaway allocation is a
// finding.
#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

using namespace kyv;

namespace {

std::vector<UInt8> AsCompoundFile(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 0xD0) return std::vector<UInt8>(data, data + size);
  using namespace b2xtranslator::StructuredStorage::Writer;
  StructuredStorageWriter writer;
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(
      UString(std::u16string(u"Workbook")), std::make_shared<b2x_streamreader>(std::vector<UInt8>(data, data + size)));
  b2x_streamwriter target;
  writer.write(target);
  Filters::Filter* f = target.GetFilterImpl();
  f->Seek(0, Filters::e_begin);
  Filters::FilterReader reader(f);
  std::vector<UInt8> out;
  reader.ReadAll(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  try {
    const std::vector<UInt8> cfb = AsCompoundFile(data, size);
    b2xtranslator::ConvertXlsToXlsx(cfb, UString(std::u16string(u"x")), 200000);
  } catch (const b2x_exception&) {
  }
  return 0;
}
