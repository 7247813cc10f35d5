// The C utility library's hot paths: hyphenating words with the built-in
// British English patterns, and converting text between UTF-8 and 16-bit units;
// and the spelling checker's English list that line-end hyphens ask.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqhyphenwords.h"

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

// What a process's first line-end hyphen without the page's evidence pays:
// opening the system's English list.
void BM_HyphenSpellingOpen(benchmark::State& state) {
  for (auto _ : state) {
    auto s = kyv::Qestra::xqHyphenSpellingOpen("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    if (!s) {
      state.SkipWithError("no English list at /usr/share/hunspell");
      return;
    }
    benchmark::DoNotOptimize(s.get());
    // The process's own list is never freed: freeing is no part of the cost.
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HyphenSpellingOpen)->Unit(benchmark::kMillisecond);

// The questions a line-end hyphen asks: the two parts joined, in any case,
// and each part as a word in small letters; words, names and letters that
// make none.
void BM_HyphenSpellingKnows(benchmark::State& state) {
  const kyv::Qestra::XQHyphenSpelling* s = kyv::Qestra::xqHyphenSpellingDefault();
  if (!s) {
    state.SkipWithError("the machine has no English list");
    return;
  }
  static const std::u32string kWords[] = {
      U"compile",  U"recompiled",    U"floating",  U"point",   U"floatingpoint", U"preempt",   U"interpreter",
      U"tracing",  U"employment",    U"olafson",   U"olaf",    U"son",           U"dover",     U"rockies",
      U"becker",   U"nondifferential", U"fannkuch", U"nsieve", U"raytrace",      U"equation",  U"hierarchical",
      U"freedom",  U"sunspider",     U"zigzag"};
  size_t asked = 0;
  for (auto _ : state) {
    for (const std::u32string& w : kWords) {
      benchmark::DoNotOptimize(kyv::Qestra::xqHyphenSpellingKnows(*s, w, false));
      benchmark::DoNotOptimize(kyv::Qestra::xqHyphenSpellingKnows(*s, w, true));
    }
    asked += 2 * std::size(kWords);
  }
  state.counters["words/s"] = benchmark::Counter(double(asked), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HyphenSpellingKnows);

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
