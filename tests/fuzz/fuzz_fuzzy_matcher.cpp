// Font names come from files: any two byte strings, valid UTF-8 or not, must
// be compared without reading past either view, and the comparison must be
// symmetric.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Common/FuzzyMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  // Names are short; the edit distance is quadratic.
  if (size < 1 || size > 512) return 0;
  const size_t split = data[0] % size;
  const size_t a_size = split;
  const size_t b_size = size - 1 - split;
  char* a = static_cast<char*>(std::malloc(a_size + 1));
  char* b = static_cast<char*>(std::malloc(b_size + 1));
  std::memcpy(a, data + 1, a_size);
  std::memcpy(b, data + 1 + a_size, b_size);
  Common::FuzzyMatcher matcher;
  Int32 ab = 0;
  Int32 ba = 0;
  const bool m1 = matcher.Similarity(StringRef(a, static_cast<UInt32>(a_size)),
                                     StringRef(b, static_cast<UInt32>(b_size)), &ab);
  const Int32 run1 = matcher.LongestRun();
  const bool m2 = matcher.Similarity(StringRef(b, static_cast<UInt32>(b_size)),
                                     StringRef(a, static_cast<UInt32>(a_size)), &ba);
  if (m1 != m2 || ab != ba || run1 != matcher.LongestRun()) std::abort();
  std::free(a);
  std::free(b);
  return 0;
}
