// A fixed word-processing package whose document, styles and numbering parts
// come from the input (split at the first two NUL bytes), or the input as the
// whole package when it starts like a ZIP archive, converted by the
// Word converter and laid out into a null stream. Every failure must be an
// exception of the common family; a crash, a hang or unbounded memory is a
// finding.
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "PDF/Korvane.h"
#include "WordFuzzKit.h"
#include "support/FuzzBytes.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto [document, styles, numbering] = fuzz::SplitAtTwoNuls(input);
  try {
    // A real document seeds the whole package; anything else fills the parts.
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
      fuzz::ConvertWordPackage(data, size);
      return 0;
    }
    const std::string bytes = fuzz::WordPackage(document, styles, numbering);
    fuzz::ConvertWordPackage(bytes.data(), bytes.size());
  } catch (const Common::Exception&) {
  }
  return 0;
}
