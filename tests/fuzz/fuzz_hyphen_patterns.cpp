// Feeds arbitrary bytes to the TeX pattern reader as a dictionary file, then
// hyphenates a few words with whatever loaded: loading may fail with a code,
// but must never crash, read out of bounds or hang. "\input" names resolve
// in a folder that does not exist, so no file outside is ever read.
#include <cstddef>
#include <cstdint>

#include "Filters/ExtBufInputFilter.h"
#include "Qestra/global/Hyphenator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 65536) return 0;
  kyv::Filters::ExtBufInputFilter stream(data, static_cast<kyv::UInt32>(size));
  yzvHyphenDict* dict = loadHyphenationDict("/nonexistent-qestra-fuzz/dict.tex", &stream);
  if (!dict) return 0;
  int32_t values[300];
  const char16_t* words[] = {u"hyphenation", u"a", u"\u00e9t\u00e9", u"table,", u"x-y"};
  for (const char16_t* word : words) yzvHyphenateWord(dict, word, values);
  if (size >= 2) {
    // The input itself as a word, cut to a size the hyphenator accepts or just rejects.
    char16_t word[256];
    size_t n = 0;
    for (size_t i = 0; i + 1 < size && n < 255; i += 2) word[n++] = char16_t(data[i] | (data[i + 1] << 8));
    word[n] = 0;
    yzvHyphenateWord(dict, word, values);
  }
  yzvHyphenDictFree(dict);
  return 0;
}
