// Form scripting: the JSON description of a 1,000-field form, the creation
// of a document's script context, and Format scripts run in the engine.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Common/RecursiveLock.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "JS/JsonPDFInfoExport.h"
#include "PDF/Field.h"
#include "PDF/KorvaneResources.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace {

using namespace kyv;

// Times three parts of form scripting on a generated form: exporting the JSON description,
// creating the script context and running a Format script. MakeForm supplies the document. The two
// benchmarks that run scripts first call InstallFormApi, which puts a small script into a
// resources document and turns JavaScript on, and they turn it off again at the end. The API
// script must be installed before a context is requested, since it is what handles the field
// actions.
constexpr int kFields = 1000;

// 1,000 text fields, each with a value and a Format script.
std::unique_ptr<PDF::PDFDoc> MakeForm() {
  auto doc = std::make_unique<PDF::PDFDoc>();
  for (int k = 0; k < kFields; ++k) {
    bool reused = false;
    PDF::Field field = PDF::acroforms::InteractiveFieldCreate(
        doc->GetSDFDoc(), UString(StringRef("f" + std::to_string(k))), PDF::Field::e_text, reused);
    field.SetValue(UString(StringRef(std::to_string(k))));
    // AA holds a field's additional actions, and F in it is the Format action, run to produce the
    // displayed value.
    SDF::Obj* aa = field.GetSDFObj()->PutDict("AA");
    SDF::Obj* format = aa->PutDict("F");
    format->PutName("S", "JavaScript");
    // Puts a dollar sign in front, so field f7 with the value 7 is formatted as $7.
    const std::string script = "event.value = '$' + event.value;";
    format->PutString("JS", script.c_str(), static_cast<UInt32>(script.size()));
  }
  return doc;
}

// A minimal form API, enough for Format scripts.
const char kFormApi[] =
    "var window = {}; var updatedFields = {}; var docViewer = {_pageNum: -1};"
    "function obj_2_json(o) { return JSON.stringify(o); }"
    "var annotationManager = {fieldManager: {fields: {}, getField: function (n) { return this.fields[n] || false; }}};"
    "function loadDocument(j) { var info = JSON.parse(j); info.fields.forEach(function (r) {"
    "  annotationManager.fieldManager.fields[r.name] = {actions: r.actions || {}, setValue: function (v) {},"
    "    triggerAction: function (k, e) { (this.actions[k] || []).forEach(function (a) {"
    "      new Function('event', a.javascript)(e); }); }}; }); }"
    "window.Core = {Annotations: {Forms: {PDFJS: {Events: {Field: {create: function (t, f, p) {"
    "  var e = {rc: true}; for (var k in p) e[k] = p[k]; return e; }}}}}}};"
    "loadDocument(jsonpdfinfo);";

void InstallFormApi() {
  // Static because the filter below is given a pointer into this string, and the bytes have to
  // remain in place after the function returns. It is a complete small PDF: object 1 is the
  // catalog, object 2 the script stream, and the trailer's JS entry maps /compiled.js to object 2.
  static const std::string resources = [] {
    const std::string script = kFormApi;
    std::string out = "%PDF-1.7\n";
    // Offsets are taken just before each object is appended, because the cross-reference table
    // needs its exact byte position. Object 1 starts at 9, right after the header line.
    const size_t obj1 = out.size();
    out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const size_t obj2 = out.size();
    // Length counts the script alone; the line break before endstream is not part of the data.
    out += "2 0 obj\n<< /Length " + std::to_string(script.size()) + " >>\nstream\n" + script + "\nendstream\nendobj\n";
    const size_t xref = out.size();
    char line[32];
    out += "xref\n0 3\n0000000000 65535 f\r\n";
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter and a two-byte line end. Object 1 gives "0000000009 00000 n".
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", obj1);
    out += line;
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", obj2);
    out += line;
    out += "trailer\n<< /Size 3 /Root 1 0 R /JS << /compiled.js 2 0 R >> >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
  }();
  // Held to the end of the function, so the exchange of the resources and the switching on of
  // scripts happen under one lock.
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  PDF::ResImpl::SetResourcesDocument(
      std::make_unique<Filters::ExtBufInputFilter>(resources.data(), static_cast<UInt32>(resources.size())));
  PDF::SetJavaScriptEnabled(true);
}

void BM_JsonDescription(benchmark::State& state) {
  auto doc = MakeForm();
  // Needs no form API, as the export is timed without running the scripts.
  for (auto _ : state) benchmark::DoNotOptimize(js::ExportJsonPDFInfo(*doc));
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_JsonDescription)->Unit(benchmark::kMillisecond);

void BM_ContextCreation(benchmark::State& state) {
  InstallFormApi();
  auto doc = MakeForm();
  for (auto _ : state) {
    // Drops the heap of the previous pass first, so that the next call has to build a context
    // again instead of returning the existing one.
    js::GetJSContext(*doc->GetSDFDoc()).m_heap.reset();
    js::GetJSContext(*doc->GetSDFDoc());
  }
  // The switch belongs to the process and not to this document, so it is reset for the benchmarks
  // that follow.
  PDF::SetJavaScriptEnabled(false);
}
BENCHMARK(BM_ContextCreation)->Unit(benchmark::kMillisecond);

void BM_FormatCalls(benchmark::State& state) {
  InstallFormApi();
  auto doc = MakeForm();
  PDF::Field field = doc->GetFieldIterator(UString(StringRef("f7"))).Current();
  // Requests the context before the loop, so that the cost of creating it does not fall into the
  // first timed call.
  js::GetJSContext(*doc->GetSDFDoc());
  // Formats the same field each time, so one item is one script call.
  for (auto _ : state) benchmark::DoNotOptimize(PDF::JsFormatFieldValue(field));
  state.SetItemsProcessed(state.iterations());
  PDF::SetJavaScriptEnabled(false);
}
BENCHMARK(BM_FormatCalls);

}  // namespace
