// Saving a document to memory: whole with object streams, whole with a
// classic table, an increment after one change, over a generated file
// of 500 pages with their content streams; linearised, both forms; saves
// of a document that keeps undo states; and one change to a 1,000-page
// file whose document keeps created fonts, saved as an increment, whole,
// and rewritten by qpdf for comparison.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SnapshotList.h"

namespace {

using namespace kyv;

std::string GeneratedFile(int pages = 500) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
        std::to_string(4 + 2 * i) + " 0 R /Resources << /ProcSet [/PDF /Text] >> >>");
    const std::string content(2000, 'x');
    obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f\r\n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const std::string& Input() {
  static const std::string bytes = GeneratedFile();
  return bytes;
}

// `undo`: the document keeps undo states, one taken after a first change;
// the change saved comes after it.
void Save(benchmark::State& state, UInt32 flags, bool undo = false) {
  const std::string& input = Input();
  size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc(input.data(), static_cast<UInt32>(input.size())));
    if (undo) {
      SDF::SnapshotList& list = doc->GetImpl()->EnableUndo();
      doc->GetObj(5)->PutNumber("Rotate", 180);
      list.TakeSnapshot();
    }
    doc->GetObj(3)->PutNumber("Rotate", 90);
    state.ResumeTiming();
    const char* out = nullptr;
    UInt32 size = 0;
    doc->Save(out, size, flags, nullptr, "%PDF-1.7");
    written = size;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  state.counters["output_bytes"] = static_cast<double>(written);
}

void BM_SaveFullObjectStreams(benchmark::State& state) { Save(state, 0); }
void BM_SaveFullClassic(benchmark::State& state) {
  Save(state, SDF::SDFDoc::e_classic_xref);
}
void BM_SaveIncremental(benchmark::State& state) {
  Save(state, SDF::SDFDoc::e_incremental);
}

BENCHMARK(BM_SaveFullObjectStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullClassic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveIncremental)->Unit(benchmark::kMillisecond);

// Linearised: the first page first, hint tables, then the rest.
void BM_SaveLinearized(benchmark::State& state) { Save(state, SDF::SDFDoc::e_linearize); }
void BM_SaveLinearizedClassic(benchmark::State& state) {
  Save(state, SDF::SDFDoc::e_linearize | SDF::SDFDoc::e_classic_xref);
}
BENCHMARK(BM_SaveLinearized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLinearizedClassic)->Unit(benchmark::kMillisecond);

// Linearised with object streams, over two large corpus files of many pages.
const char* const kCorpusFiles[] = {"pdfjs-freeculture.pdf", "pdflib-linearized_with_object_streams.pdf"};

void BM_SaveLinearizedCorpus(benchmark::State& state) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/" + kCorpusFiles[state.range(0)];
  std::ifstream in(path, std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (input.empty()) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  state.SetLabel(kCorpusFiles[state.range(0)]);
  size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc(input.data(), static_cast<UInt32>(input.size())));
    state.ResumeTiming();
    const char* out = nullptr;
    UInt32 size = 0;
    doc->Save(out, size, SDF::SDFDoc::e_linearize, nullptr, "%PDF-1.7");
    written = size;
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_SaveLinearizedCorpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// With undo states: the increment first records the unsaved change as a
// state; the full save first drops the states.
void BM_SaveIncrementalKeepingUndo(benchmark::State& state) {
  Save(state, SDF::SDFDoc::e_incremental, true);
}
void BM_SaveFullKeepingUndo(benchmark::State& state) { Save(state, 0, true); }
BENCHMARK(BM_SaveIncrementalKeepingUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFullKeepingUndo)->Unit(benchmark::kMillisecond);

// One change to a file of 1,000 pages while the document keeps a created
// font the changed page uses and one no page uses yet: the increment reads
// what changed, the whole save every object.
const std::string& ThousandPages() {
  static const std::string bytes = GeneratedFile(1000);
  return bytes;
}

void SaveOneChangeKeepingFonts(benchmark::State& state, UInt32 flags) {
  const std::string& input = ThousandPages();
  size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc(input.data(), static_cast<UInt32>(input.size())));
    for (const char* name : {"UsedFace", "WaitingFace"}) {
      SDF::Indirect* font = doc->CreateIndirectDict();
      font->PutName("Type", "Font");
      font->PutName("BaseFont", name);
      doc->RegisterCreatedFont(name, font);
    }
    SDF::Indirect* page = doc->GetObj(3 + 2 * 500);
    page->FindObj("Resources")->PutDict("Font")->Put("F1", doc->FindCreatedFont("UsedFace"));
    state.ResumeTiming();
    const char* out = nullptr;
    UInt32 size = 0;
    doc->Save(out, size, flags, nullptr, "%PDF-1.7");
    written = size;
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_bytes"] = static_cast<double>(written);
}

void BM_SaveOneChangeKeepingFontsIncremental(benchmark::State& state) {
  SaveOneChangeKeepingFonts(state, SDF::SDFDoc::e_incremental);
}
// The increment alone, without the copy of the file's bytes that a whole
// output holds.
void BM_SaveOneChangeKeepingFontsIncrementOnly(benchmark::State& state) {
  SaveOneChangeKeepingFonts(state, SDF::SDFDoc::e_incremental | SDF::SDFDoc::e_incremental_data_only);
}
void BM_SaveOneChangeKeepingFontsFull(benchmark::State& state) { SaveOneChangeKeepingFonts(state, 0); }
BENCHMARK(BM_SaveOneChangeKeepingFontsIncremental)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangeKeepingFontsIncrementOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangeKeepingFontsFull)->Unit(benchmark::kMillisecond);

// qpdf rewriting the same file, process start included.
void BM_SaveOneChangeQpdfRewrite(benchmark::State& state) {
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("qpdf is not installed: no comparison");
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kyv-save-bench-" + std::to_string(::getpid());
  const std::string in_path = base + "-in.pdf", out_path = base + "-out.pdf";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << ThousandPages();
  }
  const std::string command = "qpdf '" + in_path + "' '" + out_path + "' >/dev/null 2>&1";
  for (auto _ : state) {
    // Exit status 3 is a rewrite with warnings.
    const int status = std::system(command.c_str());
    if (status != 0 && WEXITSTATUS(status) != 3) {
      state.SkipWithError("qpdf failed to rewrite the file");
      break;
    }
  }
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
}
BENCHMARK(BM_SaveOneChangeQpdfRewrite)->Unit(benchmark::kMillisecond);

}  // namespace
