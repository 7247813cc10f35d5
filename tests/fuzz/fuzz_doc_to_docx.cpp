// Converts arbitrary bytes as a binary Word document into a .docx package.
// Every failure must be one of the library's exceptions: anything else, a
// crash, a hang or memory beyond the limit (run with -rss_limit_mb=512) is
// a finding. Seed it with tests/data/office_b2x/doc/*.doc.
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "office_b2x/WordProcessing/DocToDocx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<kyv::UInt8> doc(data, data + size);
  try {
    kyv::b2xtranslator::DocConversionOptions options;
    options.password = kyv::UString(u"secret");
    kyv::b2xtranslator::ConvertDocToDocx(doc, options);
  } catch (const kyv::Common::Exception&) {
  }
  return 0;
}
