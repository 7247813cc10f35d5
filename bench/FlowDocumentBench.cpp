// Flow document model: building a 10,000-paragraph document, and numbering a
// list that grows item by item with its newest label read after each item.
#include <benchmark/benchmark.h>

#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleListStyle.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// The model is built and destroyed inside the timed loop. The run total adds a fixed three per
// paragraph, so 30,000 per iteration, without asking the document; changing the two append calls
// means changing that number too.
void BM_BuildTenThousandParagraphs(benchmark::State& state) {
  Int64 runs = 0;
  for (auto _ : state) {
    SimpleFlowDocument doc;
    for (int i = 0; i < 10000; ++i) {
      SimpleParagraph* p = doc.NewParagraph();
      p->AppendText("A line of body text\twith a tab");
      p->AddHyperLinkTextRun(" and a link", "https://example.org/");
      runs += 3;
    }
    benchmark::DoNotOptimize(doc.GetChangeCounter());
  }
  state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildTenThousandParagraphs)->Unit(benchmark::kMillisecond);

// The first paragraph starts the list and yields the id that the others attach to. That is why the
// inner loop begins at 1 and the list still ends with exactly `items` paragraphs.
void BM_GrowingListLabels(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    SimpleFlowDocument doc;
    StyleRef<iListStyle> style = doc.GetStyleManager().CreateListStyle();
    style->GetOrCreateLevel(0).SetNumberFormat(Decimal);
    style->GetLevel(0).SetFormat("{0}.");
    style->GetOrCreateLevel(1).SetNumberFormat(LowerLetter);
    style->GetLevel(1).SetFormat("{0}.{1})");
    SimpleParagraph* first = doc.NewParagraph();
    Int32 id = first->StartNewList(style);
    size_t total = 0;
    for (int i = 1; i < items; ++i) {
      SimpleParagraph* p = doc.NewParagraph();
      // Items 3, 6, 9 and so on go to level 0 and the rest to level 1, so the lower level runs for
      // two items between most upper ones.
      p->AttachToList(id, i % 3 == 0 ? 0 : 1);
      // Reading the label here, before the next paragraph is added, makes numbering work against a
      // list that is still growing.
      total += p->GetListLabel().size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_GrowingListLabels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
