// Throughput of the XML layer on a generated WordprocessingML-like document
// of about 1 MB: the pull parser, the push parser building a data-binding
// tree, and the writer; and the push parser over one 16 MiB comment, whose
// cost must grow with its length, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "Expat/XMLParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "tests/XMLParserGen/TestSchema.h"

namespace {

using namespace kyv;

// A paragraph is 155 bytes, as 100000 + i keeps six digits, so the loop stops after 6,452 of them
// at 1,000,060 bytes. The entity and the preserved spaces make the parsers handle more than plain
// text.
const std::string& Document() {
  static const std::string doc = [] {
    std::string body;
    for (int i = 0; body.size() < 1000000; ++i) {
      body += "<w:p w:rsidR=\"00" + std::to_string(100000 + i) +
              "\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:b>on</w:b><w:t xml:space=\"preserve\">"
              " paragraph text &amp; more text </w:t></w:r></w:p>";
    }
    // The prefix is bound to the test schema's own constant, the schema that also supplies Root
    // for the data-binding benchmarks.
    return "<w:document xmlns:w=\"" + std::string(XML::testschema::kW) + "\"><w:body>" + body +
           "</w:body></w:document>";
  }();
  return doc;
}

// Reads the same text as BM_XmlDataBindingParse, so their bytes per second compare directly: this
// one keeps no tree.
void BM_XmlPullParse(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    Filters::ExtBufInputFilter filter(doc.data(), static_cast<UInt32>(doc.size()));
    Filters::FilterReader reader(&filter);
    XML::XMLParser parser(&reader, false);
    parser.ParseToEnd();
    benchmark::DoNotOptimize(parser.m_depth);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XmlPullParse)->Unit(benchmark::kMillisecond);

void BM_XmlDataBindingParse(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // A new Root per iteration, so building the tree and freeing it are both inside the measured
    // time.
    XML::testschema::Root root(doc);
    root.Parse(-1);
    benchmark::DoNotOptimize(root.GetDocumentElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XmlDataBindingParse)->Unit(benchmark::kMillisecond);

void BM_XmlDataBindingWrite(benchmark::State& state) {
  XML::testschema::Root root(Document());
  // The tree is parsed once, ahead of the loop, and then written repeatedly, so parsing does not
  // count towards the writer's time.
  root.Parse(-1);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = root.Write();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // The rate is based on the size of the written text, taken from the last iteration, not on the
  // size of the parsed input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_XmlDataBindingWrite)->Unit(benchmark::kMillisecond);

}  // namespace

// Defined after the unnamed namespace closes, yet the using directive inside it still applies
// here. The function has external linkage, so its name must be unique across the program.
void BM_XmlDataBindingLongComment(benchmark::State& state) {
  // 16u << 20 is 16,777,216 characters, so the comment is nearly the whole input. Linear handling
  // keeps bytes per second steady as the length grows; recopying the text collected so far for
  // each new piece would make the rate collapse.
  static const std::string doc = "<w:document xmlns:w=\"" + std::string(XML::testschema::kW) + "\"><!--" +
                                 std::string(16u << 20, 'x') + "--><w:body/></w:document>";
  for (auto _ : state) {
    XML::testschema::Root root(doc);
    root.Parse(-1);
    benchmark::DoNotOptimize(root.GetDocumentElement());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XmlDataBindingLongComment)->Unit(benchmark::kMillisecond);

// The pull parser over one 16 MiB comment between elements.
void BM_PullParserLongComment(benchmark::State& state) {
  // The element after the comment makes the parser find the comment's end and carry on, not just
  // run out of input.
  static const std::string doc = "<a><!--" + std::string(16u << 20, 'x') + "--><b/></a>";
  for (auto _ : state) {
    Filters::ExtBufInputFilter filter(doc.data(), static_cast<UInt32>(doc.size()));
    Filters::FilterReader reader(&filter);
    XML::XMLParser parser(&reader, false);
    parser.ParseToEnd();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_PullParserLongComment)->Unit(benchmark::kMillisecond);
