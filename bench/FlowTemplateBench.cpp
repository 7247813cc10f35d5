// Template fills: a 300-row loop over a table row and a paragraph filled
// and refilled into the same prepared document.
#include <benchmark/benchmark.h>

#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/Template/Template.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Measures how fast a prepared template document can be filled repeatedly, and how long a fill
// takes that runs into the element cap. Each benchmark builds a small document with placeholders,
// prepares it once and then fills the same document in the timed loop. RowsJson supplies the data
// of the first one: the variant shifts every value, so row 2 of variant 1 is "item 3" with
// quantity 15 % 13 = 2 and the note "urgent".
std::string RowsJson(int rows, int variant) {
  std::string json = R"({"title": "Orders", "rows": [)";
  for (int i = 0; i < rows; ++i) {
    if (i != 0) json += ',';
    json += R"({"name": "item )";
    json += std::to_string(i + variant);
    json += R"(", "qty": ")";
    json += std::to_string((i * 7 + variant) % 13);
    json += R"(", "note": ")";
    json += (i + variant) % 3 == 0 ? "urgent" : "";
    json += R"("})";
  }
  json += "]}";
  return json;
}

void BM_FlowTemplate300RowLoopRefill(benchmark::State& state) {
  SimpleFlowDocument doc;
  iContentNode* section = doc.GetCurrentSection();
  section->AddTextParagraph("{{title}}");
  SimpleTable* table = section->AddTable();
  SimpleTableRow* head = table->AddRow();
  head->AddCell()->AddTextParagraph("Name");
  head->AddCell()->AddTextParagraph("Qty");
  SimpleTableRow* row = table->AddRow();
  // The loop opens in the first cell and closes in the last one, so what repeats is the table row
  // and not the text of a single cell.
  row->AddCell()->AddTextParagraph("{{loop rows}}{{name}}");
  row->AddCell()->AddTextParagraph("{{qty}}{{if note}} ({{note}}){{endif}}{{endloop}}");
  // The same list again, this time with the loop opening and closing inside one paragraph.
  section->AddTextParagraph("{{loop rows}}{{name}}: {{qty}}{{endloop}}");
  // Preparation happens once, outside the timed loop; the iterations measure filling alone.
  Template::PrepareTemplateDoc(doc, "{{", "}}", false);
  TemplateDict dicts[2];
  dicts[0].ReadFromJsonString(StringRef(RowsJson(300, 0)));
  dicts[1].ReadFromJsonString(StringRef(RowsJson(300, 1)));
  Int64 fills = 0;
  for (auto _ : state) {
    // The lowest bit of the counter alternates the two data sets, so each fill has to replace the
    // values of the one before it.
    Template::FillTemplateDoc(doc, dicts[fills & 1], nullptr);
    ++fills;
  }
  state.counters["fills_per_s"] = benchmark::Counter(static_cast<double>(fills), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlowTemplate300RowLoopRefill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Three loops nested in one paragraph, each over 100 items: the fill stops
// at the element cap (1,000,000), so hostile data costs bounded work.
void BM_FlowTemplateNestedLoopsHitTheCap(benchmark::State& state) {
  SimpleFlowDocument doc;
  // 100 * 100 * 100 is 1,000,000 innermost passes, which is as many as the cap allows before the
  // outer loops are counted.
  doc.GetCurrentSection()->AddTextParagraph("{{loop a}}{{loop b}}{{loop c}}x{{endloop}}{{endloop}}{{endloop}}");
  Template::PrepareTemplateDoc(doc, "{{", "}}", false);
  std::string inner = "[";
  for (int i = 0; i < 100; ++i) {
    if (i != 0) inner += ',';
    // The items are empty objects because the template prints only a literal x; just their number
    // matters.
    inner += "{}";
  }
  inner += "]";
  std::string json = R"({"a": )";
  json += inner;
  json += R"(, "b": )";
  json += inner;
  json += R"(, "c": )";
  json += inner;
  json += "}";
  TemplateDict dict;
  dict.ReadFromJsonString(StringRef(json));
  for (auto _ : state) {
    // A fill that ends with a TemplateException still counts as a complete iteration, so the time
    // up to the stop is what gets measured. Other exceptions are not caught and end the run.
    try {
      Template::FillTemplateDoc(doc, dict, nullptr);
    } catch (const TemplateException&) {
    }
  }
}
BENCHMARK(BM_FlowTemplateNestedLoopsHitTheCap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
