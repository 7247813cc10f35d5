// Flow styles: interning styles as a converter commits them (one in ten a
// duplicate), reading properties inherited through a five-level chain, and
// serialising a paragraph style.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// One style object is changed and committed again and again, so the cost measured is that of the
// setters and the commit, not of building style objects.
void BM_InternTextStyles(benchmark::State& state) {
  SimpleTextStyle style;
  style.SetFontFace("Calibri");
  Int64 commits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new manager per iteration is needed because a kept one would already hold all the styles,
    // turning every later commit into a duplicate. Creating and destroying it both happen with the
    // clock stopped.
    auto manager = std::make_unique<FrugalStyleManager>();
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      // Every tenth style repeats an earlier one.
      const int variant = i % 10 == 9 ? i - 9 : i;
      // The spacing takes the variant itself, so different variants never give equal styles. With
      // i = 19 the variant is 10, the same as nine commits earlier; 10,000 commits thus hold 9,000
      // distinct styles.
      style.SetFontSize(8 + (variant % 97) * 0.5).SetBold((variant & 1) != 0).SetSpacingAdjust(variant);
      benchmark::DoNotOptimize(manager->CreateTextStyle(style).GetId());
    }
    commits += 10000;
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(commits), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InternTextStyles)->Unit(benchmark::kMillisecond);

// A five-level chain of inheritable text styles; the root sets the size.
std::vector<std::unique_ptr<InheritableTextStyle>> FiveLevelChain(FrugalStyleManager& manager) {
  // Styles are held by pointer, so they stay at their addresses while the vector grows. The
  // children are linked to those addresses, and the caller has to keep the whole vector as long as
  // it reads the leaf.
  std::vector<std::unique_ptr<InheritableTextStyle>> chain;
  chain.push_back(std::make_unique<InheritableTextStyle>(&manager));
  chain.back()->SetFontSize(13);
  for (int i = 0; i < 4; ++i) {
    auto next = std::make_unique<InheritableTextStyle>(&manager);
    // Must come before the push_back: until then back() is still the previous level, which is the
    // parent wanted here.
    next->AddParent(chain.back().get(), false, 0);
    chain.push_back(std::move(next));
  }
  return chain;
}

// The two reads differ in kind. The size is set only on the root, four parents above the leaf,
// while the face is set on no level, so that lookup finds no value anywhere in the chain.
void BM_InheritedReads(benchmark::State& state) {
  FrugalStyleManager manager;
  auto chain = FiveLevelChain(manager);
  const InheritableTextStyle& leaf = *chain.back();
  Int64 reads = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(leaf.GetFontSize());
    benchmark::DoNotOptimize(leaf.GetFontFace());
    reads += 2;
  }
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InheritedReads);

void BM_InternInheritableStyles(benchmark::State& state) {
  // Inheritable styles under one of five interned parents, committed with
  // their parents' identities; one in ten repeats an earlier one.
  Int64 commits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<FrugalStyleManager>();
    std::vector<std::unique_ptr<InheritableTextStyle>> parents;
    for (int p = 0; p < 5; ++p) {
      parents.push_back(std::make_unique<InheritableTextStyle>(manager.get()));
      // The five parents differ in size, 10 to 14, so no two are equal although the faces
      // alternate between two names.
      parents.back()->SetFontFace(p % 2 == 0 ? "Calibri" : "Cambria").SetFontSize(10 + p);
    }
    state.ResumeTiming();
    InheritableStyleStore& store = manager->InheritableStore();
    for (int i = 0; i < 10000; ++i) {
      const int variant = i % 10 == 9 ? i - 9 : i;
      InheritableTextStyle style(manager.get());
      style.SetBold((variant & 1) != 0).SetSpacingAdjust(variant);
      // The parent is chosen by the variant and not by i, so a repeat has the same parent as its
      // original. At i = 19 the variant is 10 and the parent is 0; using i would pick parent 4 and
      // the styles would differ.
      style.AddParent(parents[static_cast<size_t>(variant % 5)].get(), true, 0);
      benchmark::DoNotOptimize(store.Intern(style));
    }
    commits += 10000;
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(commits), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InternInheritableStyles)->Unit(benchmark::kMillisecond);

void BM_InheritedReadsInterned(benchmark::State& state) {
  // The same five-level chain as above, interned: reads go through the
  // store's copies.
  FrugalStyleManager manager;
  auto chain = FiveLevelChain(manager);
  InheritableStyleStore& store = manager.InheritableStore();
  // Interning returns an identity, and resolving it gives the object that is read below.
  const iTextStyle& leaf = *store.Resolve(store.Intern(*chain.back()));
  // Destroying the originals proves that the reads depend on the store alone; the leaf reference
  // must not point into the chain.
  chain.clear();
  Int64 reads = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(leaf.GetFontSize());
    benchmark::DoNotOptimize(leaf.GetFontFace());
    reads += 2;
  }
  state.counters["reads/s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InheritedReadsInterned);

// The style is filled once with text, paragraph and tab properties, and only its serialisation is
// timed.
void BM_SerialiseParagraphStyle(benchmark::State& state) {
  SimpleParagraphStyle style;
  style.SetFontFace("Cambria");
  style.SetBold(true).SetFontSize(10.5);
  style.SetSpaceAfter(6).SetLineHeightExactly(14);
  style.AddTabStop(Tab(1, 720));
  style.AddTabStop(Tab(2, 2880, ".."));
  JsonSerializer json(false, false, true);
  for (auto _ : state) {
    // The serializer is reused, so it is reset first to keep one iteration's output from adding to
    // the next.
    json.Reset();
    style.Serialize(json, 0);
    benchmark::DoNotOptimize(json.Flush().Size());
  }
}
BENCHMARK(BM_SerialiseParagraphStyle);

}  // namespace
