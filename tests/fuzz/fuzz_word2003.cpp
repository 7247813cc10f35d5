// Word 2003 XML from the input, made into a package and converted by the
// Word converter into a null stream. Every failure must be an exception of
// the common family; a crash, a hang or unbounded memory is a finding.
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "OOXML/2003XML/Convert2003XML.h"
#include "PDF/Korvane.h"
#include "WordFuzzKit.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  try {
    const std::vector<UInt8> zip = OOXML::Convert2003XML(std::vector<UInt8>(data, data + size));
    fuzz::ConvertWordPackage(zip.data(), zip.size());
  } catch (const Common::Exception&) {
  }
  return 0;
}
