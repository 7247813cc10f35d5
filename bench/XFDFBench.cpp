// XFDF: parsing throughput beside the pull parser alone, annotations merged
// onto one page, and field values merged into a form.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/Options/JSONOptionsBase.h"
#include "Common/UString.h"
#include "Expat/XMLParser.h"
#include "FDF/XFDFParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFDoc.h"
#include "tests/support/PdfText.h"

namespace {

using namespace kyv;

// All squares land on page 0 under distinct names a0, a1 and so on, and the index also serves as
// the second rect coordinate and the comment text. Apart from those digits the elements are
// identical, so the text grows almost in step with count.
std::string Annotations(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    body += "<square name=\"a" + n + "\" page=\"0\" rect=\"10," + n + ",50,60\" color=\"#FF0000\" "
            "title=\"Bench\" flags=\"print\" width=\"2\"><contents>Comment " + n +
            "</contents><popup rect=\"100,100,200,200\" open=\"no\"/></square>";
  }
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + body +
         "</annots></xfdf>";
}

// Built on the first call, which both parse benchmarks make before their timed loop, so generation
// stays out of the times and both read identical bytes.
const std::string& ParseDocument() {
  static const std::string doc = Annotations(4000);
  return doc;
}

// The floor for BM_XfdfParse: tokenizing the same text without building anything from it. The gap
// between the two is the cost of the XFDF layer.
void BM_XfdfPullParserAlone(benchmark::State& state) {
  const std::string& doc = ParseDocument();
  for (auto _ : state) {
    // The input chain is rebuilt per iteration because a parse runs it to its end. The length is
    // passed as 32 bits, so the document must stay below 4 GiB.
    Filters::ExtBufInputFilter filter(doc.data(), static_cast<UInt32>(doc.size()));
    Filters::FilterReader reader(&filter);
    XML::XMLParser parser(&reader, false);
    parser.ParseToEnd();
    benchmark::DoNotOptimize(parser.m_depth);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XfdfPullParserAlone)->Unit(benchmark::kMillisecond);

void BM_XfdfParse(benchmark::State& state) {
  const std::string& doc = ParseDocument();
  for (auto _ : state) {
    Filters::ExtBufInputFilter filter(doc.data(), static_cast<UInt32>(doc.size()));
    Filters::FilterReader reader(&filter);
    // A fresh FDF document per iteration keeps annotations from piling up over the run; creating
    // it is part of the measured time.
    FDF::XFDFParser parser(&reader, FDF::CreateEmptyFDFDocument());
    parser.ParseAll();
    benchmark::DoNotOptimize(parser.GetEvents().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XfdfParse)->Unit(benchmark::kMillisecond);

// The references rely on list order: the catalog is object 1, the page tree 2 and the page 3.
std::string OnePage() {
  return testing::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

// Annotations merged onto one page; time per annotation should stay flat.
void BM_XfdfMergeAnnotations(benchmark::State& state) {
  const std::string pdf = OnePage();
  const UString xfdf(StringRef(Annotations(int(state.range(0)))));
  for (auto _ : state) {
    // Reopened each time so that a merge starts from a page without annotations; opening and
    // destroying the document are timed too.
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    doc.MergeXFDF(xfdf, nullptr, false);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// With a flat cost per annotation the second size takes about ten times as long as the first;
// quadratic work would take about a hundred times.
BENCHMARK(BM_XfdfMergeAnnotations)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Field values: the widgets come first, then 5,000 values.
void BM_XfdfMergeFieldValues(benchmark::State& state) {
  const int count = int(state.range(0));
  std::string widgets, values;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // Widget and value meet through the field name: for i = 7, widget w7 creates field f7, which
    // the second document sets to v7.
    widgets += "<widget name=\"w" + n + "\" field=\"f" + n + "\" page=\"1\"><rect x1=\"0\" y1=\"0\" x2=\"9\" y2=\"9\"/></widget>";
    values += "<field name=\"f" + n + "\"><value>v" + n + "</value></field>";
  }
  const std::string pdf = OnePage();
  const UString setup(StringRef("<?xml version=\"1.0\"?><xfdf><annots>" + widgets + "</annots></xfdf>"));
  const UString merge(StringRef("<?xml version=\"1.0\"?><xfdf><fields>" + values + "</fields></xfdf>"));
  for (auto _ : state) {
    // Opening the file and merging the widgets are kept off the clock. The document is destroyed
    // after timing resumes, so its teardown still counts.
    state.PauseTiming();
    PDF::PDFDoc doc(pdf.data(), pdf.size());
    doc.MergeXFDF(setup, nullptr, false);
    state.ResumeTiming();
    doc.MergeXFDF(merge, nullptr, false);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_XfdfMergeFieldValues)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
