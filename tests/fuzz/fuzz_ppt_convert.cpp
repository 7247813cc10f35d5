// Converts a binary presentation built from arbitrary bytes (see
// support/PptFuzzInput.h). Every input must end with a translator exception
// or a package, never a crash, a hang or unbounded memory.
#include <cstdint>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"
#include "tests/fuzz/support/PptFuzzInput.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<UInt8> file = ppt_fuzz::CompoundFile(data, size);
  if (file.empty()) return 0;
  try {
    b2xtranslator::ConvertPptToPptx(file, UString(u"pw"));
  } catch (const b2x_exception&) {
  }
  return 0;
}
