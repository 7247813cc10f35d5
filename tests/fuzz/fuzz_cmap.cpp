// CMap programs from arbitrary bytes: parsing, then reading the same bytes
// as a string of codes mapped to CIDs and Unicode.
#include <cstddef>
#include <cstdint>

#include "PDF/Font/CMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  try {
    auto cmap = kyv::PDF::CMap::Parse(data, size);
    size_t at = 0;
    kyv::UInt32 unicode[4];
    while (at < size) {
      kyv::UInt32 code = 0;
      kyv::UInt32 n = cmap->NextCode(data + at, size - at, code);
      if (n == 0 || n > size - at) __builtin_trap();
      at += n;
      cmap->MapToCID(code);
      if (cmap->MapToUnicode(code, unicode, 2) > 2) __builtin_trap();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
