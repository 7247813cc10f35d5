// Feeds arbitrary text to the formatter's readers of dates and values: they
// give a value or none and never throw, crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/DataFormatter/DataFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kyv::Common::DataFormatter;
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  DataFormatter::ISODateTimeFromString(text);
  DataFormatter::DateFromString(text);
  DataFormatter::ValueFromString(text);
  return 0;
}
