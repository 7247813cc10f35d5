// The form walk and the lookup by name over a form of 5,000 fields, and the
// binding of 5,000 XFA data values to their fields.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/XFAParser.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// Times walking a large form, finding a field by name and binding XFA data to fields. BigForm
// builds the form once, and all benchmarks share that document, so none of them may change its
// fields. The field names, the name searched for and the XML of the binding test follow the same
// scheme of 100 fields to a page, so a change to one has to be made in all.
constexpr int kFields = 5000;

// form1[0].page[k/100].f<k>[0]: 50 subforms of 100 text fields each.
PDF::PDFDoc& BigForm() {
  // Held by a static pointer and never deleted, so the document stays valid until the process
  // ends.
  static PDF::PDFDoc* doc = [] {
    auto* made = new PDF::PDFDoc();
    for (int k = 0; k < kFields; ++k) {
      // Field 250 becomes form1[0].page2[0].f250[0]: the integer division by 100 starts a new page
      // every 100 fields.
      const std::string name = "form1[0].page" + std::to_string(k / 100) + "[0].f" + std::to_string(k) + "[0]";
      bool reused = false;
      PDF::acroforms::InteractiveFieldCreate(made->GetSDFDoc(), UString(StringRef(name)),
                                             PDF::Field::e_text, reused);
    }
    return made;
  }();
  return *doc;
}

void BM_FormWalk(benchmark::State& state) {
  PDF::PDFDoc& doc = BigForm();
  for (auto _ : state) {
    int count = 0;
    for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) ++count;
    // Keeps the count in use, so the compiler cannot drop the walk.
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_FormWalk);

void BM_FormWalkWithNames(benchmark::State& state) {
  PDF::PDFDoc& doc = BigForm();
  for (auto _ : state) {
    size_t length = 0;
    for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
      // Adds the building of each field's name to the plain walk; the difference from BM_FormWalk
      // is the price of the names.
      length += it.Current().GetName().GetLength();
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_FormWalkWithNames);

// The last field: the lookup walks the whole form.
void BM_FieldFindLast(benchmark::State& state) {
  PDF::PDFDoc& doc = BigForm();
  // Number 4999 on page 49 is kFields - 1. The text is fixed, so it must change along with
  // kFields.
  const UString name(StringRef("form1[0].page49[0].f4999[0]"));
  for (auto _ : state) {
    PDF::FieldIterator it = doc.GetFieldIterator(name);
    benchmark::DoNotOptimize(it.GetCurrentNode());
  }
}
BENCHMARK(BM_FieldFindLast);

void BM_XFABind5000(benchmark::State& state) {
  PDF::PDFDoc& doc = BigForm();
  std::string xml =
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>";
  // kFields has to be a multiple of 100: with 5,050 the division would still give 50 pages, the
  // last 50 fields would get no value and the size check below would fail.
  for (int p = 0; p < kFields / 100; ++p) {
    xml += "<page" + std::to_string(p) + ">";
    for (int k = p * 100; k < (p + 1) * 100; ++k) {
      // Elements carry the names without the [0] index, as in <page2><f250>v250</f250>.
      xml += "<f" + std::to_string(k) + ">v" + std::to_string(k) + "</f" + std::to_string(k) + ">";
    }
    xml += "</page" + std::to_string(p) + ">";
  }
  xml += "</form1></xfa:data></xfa:datasets>";
  SDF::Obj* fields = doc.GetAcroForm()->FindObj("Fields");
  for (auto _ : state) {
    // Reading uses up the input, so each pass needs a new filter and reader over the same XML
    // text.
    Filters::ExtBufInputFilter input(xml.data(), static_cast<UInt32>(xml.size()));
    Filters::FilterReader reader(input);
    SDF::XFAValueTable table;
    PDF::WalkXFAData(fields, reader, table);
    // Guards against timing a binding that silently matched too little: one missing value is
    // enough to end the benchmark with an error.
    if (table.size() != kFields) state.SkipWithError("not every value was bound");
  }
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_XFABind5000)->Unit(benchmark::kMillisecond);

}  // namespace
