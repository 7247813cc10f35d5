// Fuzzes the JSON field description: the input is a whole document; its
// description must be written without a crash or a hang and read back as
// JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "JS/JsonPDFInfoExport.h"
#include "PDF/PDFDoc.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    const std::string json = js::ExportJsonPDFInfo(doc);
    JsonReader reader{StringRef(json)};
    if (reader.HasParseError()) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
