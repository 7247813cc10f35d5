// The C utility library's hot paths: hyphenating words with the built-in
// British English patterns, and converting text between UTF-8 and 16-bit units.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/WideString.h"

namespace {

using kyv::Qestra::ichar;

const std::vector<std::u16string>& Words() {
  static const std::vector<std::u16string> words = {
      u"hyphenation", u"university", u"manuscript", u"typesetting", u"characteristically",
      u"pagination", u"document", u"rendering", u"conversion", u"incomprehensibilities",
      u"paragraph", u"organisation", u"international", u"the", u"of", u"and", u"information",
      u"demonstration", u"Communication", u"responsibility", u"establishment", u"publication",
      u"programme", u"behaviour", u"colour", u"neighbourhood", u"encyclopaedia", u"fox",
      u"anaesthetist", u"availability", u"Unquestionably", u"mathematical",
  };
  return words;
}

void BM_HyphenateWord(benchmark::State& state) {
  kyv::Qestra::yzvHyphenDict* dict = kyv::Qestra::yzvHyphenDictAcquire(nullptr, nullptr);
  if (!dict) {
    state.SkipWithError("the built-in patterns did not load");
    return;
  }
  int32_t values[64];
  const auto& words = Words();
  for (auto _ : state) {
    for (const std::u16string& word : words) {
      benchmark::DoNotOptimize(kyv::Qestra::yzvHyphenateWord(dict, word.c_str(), values));
    }
  }
  state.counters["words/s"] =
      benchmark::Counter(double(state.iterations() * words.size()), benchmark::Counter::kIsRate);
  kyv::Qestra::yzvHyphenDictRelease(dict);
}
BENCHMARK(BM_HyphenateWord);

void BM_HyphenDictLoad(benchmark::State& state) {
  for (auto _ : state) {
    kyv::Qestra::yzvHyphenDict* dict = kyv::Qestra::loadHyphenationDict(nullptr, nullptr);
    benchmark::DoNotOptimize(dict);
    kyv::Qestra::yzvHyphenDictFree(dict);
  }
}
BENCHMARK(BM_HyphenDictLoad)->Unit(benchmark::kMillisecond);

// Mixed text: ASCII with accented Latin, CJK and characters beyond the BMP.
std::string MixedUtf8() {
  std::string text;
  const std::string piece = "The quick brown fox \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 jumps. ";
  while (text.size() < (1u << 20)) text += piece;
  return text;
}

void BM_Utf8ToWide(benchmark::State& state) {
  const std::string text = MixedUtf8();
  for (auto _ : state) {
    ichar* wide = kyv::Qestra::utf8toistrAlloc(text.c_str());
    benchmark::DoNotOptimize(wide);
    std::free(wide);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToWide);

void BM_WideToUtf8(benchmark::State& state) {
  const std::string text = MixedUtf8();
  ichar* wide = kyv::Qestra::utf8toistrAlloc(text.c_str());
  for (auto _ : state) {
    char* utf8 = kyv::Qestra::istrtoUTF8Alloc(wide);
    benchmark::DoNotOptimize(utf8);
    std::free(utf8);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  std::free(wide);
}
BENCHMARK(BM_WideToUtf8);

}  // namespace
