// Font-name similarity as font substitution uses it (one requested name
// against a thousand installed family names), and ligature decomposition over
// a text run as the font code reports a glyph run's Unicode values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/FuzzyMatcher.h"
#include "Common/Ligatures.h"

namespace {

// A thousand family names shaped like those of an installed system: a
// foundry or family stem, a design, and style or script suffixes.
std::vector<std::string> FamilyNames() {
  const char* stems[] = {"Noto", "DejaVu", "Liberation", "Source", "Open", "Fira", "IBM Plex",
                         "Roboto", "Ubuntu", "Cantarell", "Droid", "Nimbus", "URW", "TeX Gyre",
                         "Linux", "Free", "Bitstream Vera", "Lato", "Montserrat", "Inter"};
  const char* designs[] = {"Sans", "Serif", "Mono", "Sans Mono", "Serif Display", "Condensed",
                           "Rounded", "Slab", "Text", "Heading"};
  const char* suffixes[] = {"", " CJK JP", " Arabic", " Light", " Medium"};
  std::vector<std::string> names;
  for (const char* stem : stems) {
    for (const char* design : designs) {
      for (const char* suffix : suffixes) {
        names.push_back(std::string(stem) + " " + design + suffix);
      }
    }
  }
  names.resize(1000);
  return names;
}

void BM_FuzzyMatcherSimilarity(benchmark::State& state) {
  const std::vector<std::string> names = FamilyNames();
  const char* requests[] = {"Arial", "TimesNewRomanPS-BoldMT", "Noto Sans CJK JP", "Helvetica Neue"};
  kyv::Common::FuzzyMatcher matcher;
  size_t request = 0;
  for (auto _ : state) {
    const kyv::StringRef wanted(requests[request++ % 4]);
    kyv::Int32 best = -1000000;
    for (const std::string& name : names) {
      kyv::Int32 score = 0;
      matcher.Similarity(wanted, name, &score);
      if (score > best) best = score;
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
  state.SetLabel("items = family names compared");
}
BENCHMARK(BM_FuzzyMatcherSimilarity);

// Latin text with fi/fl ligatures, Arabic text in presentation forms and a
// few other ligatures, 64 Ki units.
std::u16string LigatureRun() {
  const std::u16string pieces[] = {
      u"The \uFB01rst \uFB02oor of the o\uFB03ce ",
      u"\uFE8D\uFEDF\uFEE4\uFEAE\uFE8E\uFE92\uFEF4\uFEE8\uFE94 \uFEFB ",
      u"plain text without any ligature at all, ",
      u"\u0132sselmeer \uFB06ory \uFDF2 \uFC00 ",
  };
  std::u16string run;
  for (size_t i = 0; run.size() < 65536; ++i) run += pieces[i % 4];
  run.resize(65536);
  return run;
}

void BM_DecomposeLigature(benchmark::State& state) {
  const std::u16string run = LigatureRun();
  const int flags = static_cast<int>(state.range(0));
  for (auto _ : state) {
    size_t units = 0;
    for (const char16_t& unit : run) {
      const kyv::Unicode* components = nullptr;
      units += static_cast<size_t>(kyv::Uni::DecomposeLigature(&unit, &components, flags));
      benchmark::DoNotOptimize(components);
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(run.size()));
  state.SetLabel("items = UTF-16 units");
}
BENCHMARK(BM_DecomposeLigature)->Arg(1)->Arg(3);

void BM_ComposeLigature(benchmark::State& state) {
  const std::u16string pairs = u"fifflffiststIJ\u0644\u0627\u0626\u062Cabxy";
  for (auto _ : state) {
    unsigned found = 0;
    for (size_t i = 0; i + 2 <= pairs.size(); ++i) {
      found += kyv::Uni::ComposeLigature(pairs.data() + i, 2) != 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size() - 1));
  state.SetLabel("items = two-unit lookups");
}
BENCHMARK(BM_ComposeLigature);

}  // namespace
