// Finding the source text of numbers: one object of 10,000 numbers, every
// number asked for in turn (one extra parse of the object, then one path
// search per number), and the object written with kept number text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Indirect.h"
#include "SDF/OriginalNumberStringManager.h"
#include "SDF/SDFDoc.h"
#include "SDF/WriteOptions.h"

namespace {

using namespace kyv;
using namespace kyv::SDF;

constexpr int kNumbers = 10000;

std::string NumbersFile() {
  std::string numbers;
  // The trailing zero matters: "3.50" and "3.5" have the same value, so the source spelling cannot
  // be told from the number alone.
  for (int i = 0; i < kNumbers; ++i) numbers += std::to_string(i) + ".50 ";
  std::string out = "%PDF-1.7\n";
  // Each offset is taken just before its object is appended, as the cross-reference table needs
  // the position of the object's first byte; this one is 9, the length of the header line.
  const size_t o1 = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const size_t o2 = out.size();
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t o3 = out.size();
  out += "3 0 obj\n[" + numbers + "]\nendobj\n";
  const size_t xref = out.size();
  char line[32];
  out += "xref\n0 4\n0000000000 65535 f\r\n";
  for (size_t o : {o1, o2, o3}) {
    // An entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter and the
    // two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
    out += line;
  }
  out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void BM_GetOriginalNumberString(benchmark::State& state) {
  const std::string file = NumbersFile();
  RefPtr<SDFDoc> doc(new SDFDoc(file.data(), static_cast<UInt32>(file.size())));
  Obj* array = doc->GetObj(3)->GetDirect(true);
  // Gathered before timing, so the loop measures the searches and not the array access. The
  // document owns these objects and outlives the loop.
  std::vector<const Obj*> numbers;
  for (int i = 0; i < array->Size(); ++i) numbers.push_back(array->GetAt(i));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new manager for each pass, so the extra parse is paid every time rather than only in the
    // first.
    OriginalNumberStringManager manager;
    for (const Obj* number : numbers) {
      StringRef text;
      if (manager.GetOriginalNumberString(number, text)) bytes += text.size();
    }
  }
  state.counters["numbers/s"] =
      benchmark::Counter(double(state.iterations()) * kNumbers, benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_GetOriginalNumberString)->Unit(benchmark::kMillisecond);

void BM_WriteWithKeptNumberText(benchmark::State& state) {
  const std::string file = NumbersFile();
  RefPtr<SDFDoc> doc(new SDFDoc(file.data(), static_cast<UInt32>(file.size())));
  Obj* array = doc->GetObj(3)->GetDirect(true);
  for (auto _ : state) {
    WriteOptions options;
    options.m_keep_number_text = static_cast<UInt32>(state.range(0));
    // The array's numbers take 78,890 bytes in the source, well within 131,072.
    Filters::MemoryFilter sink(1 << 17, false);
    Filters::FilterWriter out(sink);
    array->Write(out, &options);
    // Flushed first so that the written size includes what the writer still held.
    out.Flush();
    benchmark::DoNotOptimize(sink.GetWrittenSize());
  }
}
BENCHMARK(BM_WriteWithKeptNumberText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
