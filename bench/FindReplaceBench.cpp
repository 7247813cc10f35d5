// Finding a word over a 50-page text document beside pdftotext over the
// same pages, pages per second of a replace and a translation export, a
// find and replace over a 250-page document beside qpdf rewriting the same
// file and two real documents of many matches beside qpdf, a real book of
// few matches beside qpdf, the find side of the many-match replaces
// alone, the quick scan
// of pages sharing their content or each its own, and a story of
// N paragraphs imported as a new text box and exported again, and an XLIFF
// export of 50 and 250 pages imported back.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/PageTextScan.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtranslate.h"
#include "bench/PdfToTextKit.h"

namespace {

using namespace kyv::Qestra;

const std::string& Fixture() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/vadrel2/find_fixtures/pages50.pdf";
  return path;
}
constexpr int kPages = 50;

void BM_FindWordFiftyPages(benchmark::State& state) {
  std::vector<FoundText> found;
  FindOptions options{};
  options.whole_words = true;
  for (auto _ : state) {
    if (FindText(Fixture(), "needle", options, &found) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(found.size());
  }
  state.counters["matches"] = double(found.size());
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PdfToTextFiftyPages(benchmark::State& state) { bench::TimePdfToText(state, "", Fixture()); }

void BM_ReplaceTextFiftyPages(benchmark::State& state) {
  const std::string out = "/tmp/rastavo_bench_replace_" + std::to_string(getpid()) + ".pdf";
  ReplaceCounts counts;
  for (auto _ : state) {
    // A common word, so that every page is changed and saved.
    if (ReplaceTextInPdf(Fixture(), out, {{"alpha", "omega", false, true, false}}, ReplaceSettings{}, &counts) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
  }
  std::remove(out.c_str());
  state.counters["replaced"] = double(counts.replaced);
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TranslateExportFiftyPages(benchmark::State& state) {
  std::string xliff;
  for (auto _ : state) {
    if (TranslateExportPdf(Fixture(), 0, -1, &xliff) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(xliff.size());
  }
  state.counters["pages"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The 250-page document: the 50-page fixture five times over, put together
// by qpdf once per run and removed as the run ends; empty when qpdf is
// missing or fails.
const std::string& LongDocument() {
  static const std::string path = [] {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) return std::string();
    // Held apart from `path`, which is gone by the time the run's exit
    // handlers run.
    static const std::string* const made =
        new std::string("/tmp/rastavo_bench_pages250_" + std::to_string(getpid()) + ".pdf");
    std::atexit([] { std::remove(made->c_str()); });
    std::string command = "qpdf --empty --pages";
    for (int i = 0; i < 5; ++i) command += " '" + Fixture() + "'";
    command += " -- '" + *made + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? *made : std::string();
  }();
  return path;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The processor time of the whole process, every thread of it, in seconds.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// A find and replace of `in`, timed beside `qpdf in out` on the same file
// in the same iteration: "ratio" is the replace's time over qpdf's, "cpu_ms"
// the processor time the replace took over all of the process's threads.
// RASTAVO_BENCH_DUMP=path keeps the replaced file as path.replaced.<name>.pdf
// and its warnings, in order, as path.replaced.<name>.warnings.txt, to
// compare outputs; RASTAVO_BENCH_THREADS=n replaces over n threads (0: the
// machine's; the setting's own default without it).
void ReplaceBesideQpdf(benchmark::State& state, const std::string& in, const ReplacePair& pair,
                       const std::string& name) {
  const std::string out = "/tmp/rastavo_bench_replaced_" + std::to_string(getpid()) + ".pdf";
  const std::string copied = "/tmp/rastavo_bench_qpdf_" + std::to_string(getpid()) + ".pdf";
  const std::string qpdf = "qpdf '" + in + "' '" + copied + "' >/dev/null 2>&1";
  ReplaceCounts counts;
  ReplaceSettings settings;
  if (const char* threads = std::getenv("RASTAVO_BENCH_THREADS")) settings.threads = std::atoi(threads);
  double replace_time = 0, qpdf_time = 0, replace_cpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = ProcessCpuSeconds();
    if (ReplaceTextInPdf(in, out, {pair}, settings, &counts) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    const double replaced = Seconds(start);
    replace_cpu += ProcessCpuSeconds() - cpu_start;
    start = std::chrono::steady_clock::now();
    // qpdf may warn of a damaged file and still write it (status 3).
    const int status = std::system(qpdf.c_str());
    if (status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 3)) {
      state.SkipWithError("qpdf failed");
      break;
    }
    qpdf_time += Seconds(start);
    replace_time += replaced;
    state.SetIterationTime(replaced);
  }
  if (const char* dump = std::getenv("RASTAVO_BENCH_DUMP")) {
    std::ifstream from(out, std::ios::binary);
    std::ofstream(std::string(dump) + ".replaced." + name + ".pdf", std::ios::binary) << from.rdbuf();
    std::ofstream said(std::string(dump) + ".replaced." + name + ".warnings.txt", std::ios::binary);
    for (const std::string& w : counts.warnings) said << w << '\n';
  }
  std::remove(out.c_str());
  std::remove(copied.c_str());
  state.counters["replaced"] = double(counts.replaced);
  state.counters["qpdf_ms"] = state.iterations() ? 1000 * qpdf_time / double(state.iterations()) : 0;
  state.counters["ratio"] = qpdf_time > 0 ? replace_time / qpdf_time : 0;
  state.counters["cpu_ms"] = state.iterations() ? 1000 * replace_cpu / double(state.iterations()) : 0;
  state.counters["threads"] = settings.threads;
}

// Find and replace over 250 pages beside qpdf. The argument chooses the
// word: 0 one that a few pages hold, 1 one that every page holds, 2 one
// that no page holds (the cost of pages without a match).
void BM_FindReplaceLongDocumentBesideQpdf(benchmark::State& state) {
  const std::string& in = LongDocument();
  if (in.empty()) {
    state.SkipWithError("qpdf is not installed (or could not build the 250-page document)");
    return;
  }
  const ReplacePair pair = state.range(0) == 0   ? ReplacePair{"needle", "pin", false, true, false}
                           : state.range(0) == 1 ? ReplacePair{"alpha", "omega", false, true, false}
                                                 : ReplacePair{"zebra", "horse", false, true, false};
  ReplaceBesideQpdf(state, in, pair, std::to_string(state.range(0)));
}

// Real documents whose pages nearly all hold the word, beside qpdf: "the"
// set as longer text, so that paragraphs grow and boxes are fitted. The
// argument chooses the file: 0 a standard of 186 pages (drawn text, many
// figures), 1 a book of 352 pages set in one column.
void BM_FindReplaceDenseFileBesideQpdf(benchmark::State& state) {
  static const char* const kFiles[] = {"pdfcpu-itu-t81.pdf", "pdfjs-freeculture.pdf"};
  const char* corpus = std::getenv("RASTAVO_CORPUS");
  const std::string in = std::string(corpus && *corpus ? corpus : KYV_CORPUS_DIR) + "/" + kFiles[state.range(0)];
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !std::ifstream(in)) {
    state.SkipWithError("qpdf is not installed, or the corpus file is missing (set RASTAVO_CORPUS)");
    return;
  }
  state.SetLabel(kFiles[state.range(0)]);
  ReplaceBesideQpdf(state, in, ReplacePair{"the", "THE longer word", false, true, false},
                    "dense" + std::to_string(state.range(0)));
}

// A real book whose pages draw forms (a running head, a page number) and
// only a few of which hold the word, beside qpdf: the cost of the pages
// without a match, when the quick scan must read their forms to pass them
// by unimported.
void BM_FindReplaceRareWordBesideQpdf(benchmark::State& state) {
  const char* corpus = std::getenv("RASTAVO_CORPUS");
  const std::string in = std::string(corpus && *corpus ? corpus : KYV_CORPUS_DIR) + "/pdfjs-freeculture.pdf";
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0 || !std::ifstream(in)) {
    state.SkipWithError("qpdf is not installed, or the corpus file is missing (set RASTAVO_CORPUS)");
    return;
  }
  ReplaceBesideQpdf(state, in, ReplacePair{"Steamboat", "Riverboat", false, true, false}, "rare");
}

// The find side of the many-match replaces above alone: every match of
// their word found (each page that may hold it imported, converted to
// text boxes and searched), nothing replaced or written. The argument
// chooses the input: 0 the 250-page document's word on every page, 1 and 2
// the two dense files' "the". A replace's conversion also learns the word
// it is to replace, which a find does not: the two differ by that alone.
void BM_FindManyMatches(benchmark::State& state) {
  static const char* const kFiles[] = {"pdfcpu-itu-t81.pdf", "pdfjs-freeculture.pdf"};
  std::string in;
  if (state.range(0) == 0) {
    in = LongDocument();
    if (in.empty()) {
      state.SkipWithError("qpdf is not installed (or could not build the 250-page document)");
      return;
    }
  } else {
    const char* corpus = std::getenv("RASTAVO_CORPUS");
    in = std::string(corpus && *corpus ? corpus : KYV_CORPUS_DIR) + "/" + kFiles[state.range(0) - 1];
    if (!std::ifstream(in)) {
      state.SkipWithError("the corpus file is missing (set RASTAVO_CORPUS)");
      return;
    }
    state.SetLabel(kFiles[state.range(0) - 1]);
  }
  FindOptions options{};
  options.whole_words = true;
  std::vector<FoundText> found;
  for (auto _ : state) {
    if (FindText(in, state.range(0) == 0 ? "alpha" : "the", options, &found) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(found.size());
  }
  state.counters["matches"] = double(found.size());
}

// The quick scan of every page for a word none holds, with the codes kept
// from page to page as a find keeps them: 0 the 250-page document, whose
// five copies of each page share their content streams, 1 the 50-page
// fixture, each page its own content. "streams" is the content streams
// decoded per pass.
void BM_QuickScanPages(benchmark::State& state) {
  const std::string& in = state.range(0) == 0 ? LongDocument() : Fixture();
  if (in.empty()) {
    state.SkipWithError("qpdf is not installed (or could not build the 250-page document)");
    return;
  }
  GalleySession session;
  if (session.Open(in) != 0) {
    state.SkipWithError(yzvErrorMessage());
    return;
  }
  YzvOutputMap* expansion = yzvOutputMapCreateTypographic();
  const std::u16string pattern = yzvFindQuickText(expansion, u"zebra");
  const int pages = yzvDocPageCount(session.doc);
  int64_t streams = 0, held = 0;
  for (auto _ : state) {
    const std::shared_ptr<PageScanCodes> codes = yzvPageScanCodesCreate();
    const int64_t before = yzvPageScanStreamsRead();
    for (int i = 0; i < pages; ++i) {
      YZVPage* page = yzvDocGetPage(session.doc, i);
      if (!page) continue;
      if (yzvPageScanForText(page, expansion, pattern, false, codes.get()) != PageScan::kCannotHold) ++held;
      yzvPageRelease(page);
    }
    streams = yzvPageScanStreamsRead() - before;
  }
  yzvOutputMapFree(expansion);
  state.counters["streams"] = double(streams);
  state.counters["let_through"] = state.iterations() ? double(held) / double(state.iterations()) : 0;
  state.counters["pages"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The story form's markup, so that the export writes each paragraph by id.
const char* kStoryPrefs =
    "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
    "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
    "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
    "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
    "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";

// A first story naming no box, of N short paragraphs, every tenth with a
// link: the new box has one line per paragraph.
std::string NewBoxStory(int paragraphs) {
  std::string story = "<DOC><STORY>";
  for (int i = 0; i < paragraphs; ++i) {
    story += "<P>Paragraph " + std::to_string(i);
    if (i % 10 == 0) story += " <a href='https://example.org/p" + std::to_string(i) + "'>link</a>";
    story += " ends</P>";
  }
  return story + "</STORY></DOC>";
}

const std::string& TranslateFixture() {
  static const std::string path = std::string(KYV_SOURCE_DIR) + "/tests/Qestra/vadrel2/find_fixtures/translate.pdf";
  return path;
}

int ImportNewBox(GalleySession& session, const std::string& story) {
  xqTranslateContext in;
  yzvTranslateContextInit(session.doc, &in);
  const float rect[4] = {300, 72, 200, 500};
  std::copy(rect, rect + 4, in.newBoxRect);
  in.newBoxFont = "Helvetica";
  xqTranslateSetPage(&in, 0);
  return xqTranslateImportRun(&in, story, "t.xml");
}

int ExportStories(GalleySession& session, const std::string& prefs, std::string* out) {
  xqTranslateContext ctx;
  yzvTranslateContextInit(session.doc, &ctx);
  ctx.templatePath = prefs;
  const int status = xqTranslateExport(&ctx, false, true);
  *out = ctx.output;
  return status;
}

void BM_TranslateImportNewBox(benchmark::State& state) {
  const std::string story = NewBoxStory(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<GalleySession>();
    if (session->Open(TranslateFixture()) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    state.ResumeTiming();
    if (ImportNewBox(*session, story) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    // Closing the document is not the import's.
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  state.counters["paragraphs"] = double(state.range(0));
}

void BM_TranslateExportNewBox(benchmark::State& state) {
  const std::string story = NewBoxStory(int(state.range(0)));
  const std::string prefs = "/tmp/rastavo_bench_story_" + std::to_string(getpid()) + ".prefs";
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  GalleySession session;
  if (session.Open(TranslateFixture()) != 0 || ImportNewBox(session, story) != 0) {
    state.SkipWithError(yzvErrorMessage());
    std::remove(prefs.c_str());
    return;
  }
  std::string out;
  for (auto _ : state) {
    if (ExportStories(session, prefs, &out) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    benchmark::DoNotOptimize(out.size());
  }
  // RASTAVO_BENCH_DUMP=path keeps the last export, to compare outputs.
  if (const char* dump = std::getenv("RASTAVO_BENCH_DUMP")) {
    std::ofstream(std::string(dump) + "." + std::to_string(state.range(0)), std::ios::binary) << out;
  }
  std::remove(prefs.c_str());
  state.counters["bytes"] = double(out.size());
}

// A story export of a new box, every paragraph changed, imported back:
// each paragraph found by its id among the box's many.
void BM_TranslateImportIntoBox(benchmark::State& state) {
  const std::string story = NewBoxStory(int(state.range(0)));
  const std::string prefs = "/tmp/rastavo_bench_story_" + std::to_string(getpid()) + ".prefs";
  std::ofstream(prefs, std::ios::binary) << kStoryPrefs;
  int64_t imported = 0, undo_chars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<GalleySession>();
    std::string stories;
    if (session->Open(TranslateFixture()) != 0 || ImportNewBox(*session, story) != 0 ||
        ExportStories(*session, prefs, &stories) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    for (size_t at = stories.find(" ends<"); at != std::string::npos; at = stories.find(" ends<", at)) {
      stories.replace(at, 5, " closes");
    }
    xqTranslateContext in;
    yzvTranslateContextInit(session->doc, &in);
    xqTranslateSetPage(&in, 0);
    const int64_t captured = xqUndoCapturedChars();
    state.ResumeTiming();
    if (xqTranslateImportRun(&in, stories, "t.xml") != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
    state.PauseTiming();
    undo_chars = xqUndoCapturedChars() - captured;
    imported = in.imported;
    // RASTAVO_BENCH_DUMP=path keeps the box's text after the import, to
    // compare outputs.
    if (const char* dump = std::getenv("RASTAVO_BENCH_DUMP")) {
      std::string after;
      ExportStories(*session, prefs, &after);
      std::ofstream(std::string(dump) + ".into." + std::to_string(state.range(0)), std::ios::binary) << after;
    }
    session.reset();
    state.ResumeTiming();
  }
  std::remove(prefs.c_str());
  state.counters["imported"] = double(imported);
  // Characters the import captured for undo: linear in the box.
  state.counters["undo_chars"] = double(undo_chars);
}

// Every unit's target its source upper-cased: the text between tags, and
// not the names of entities.
std::string UpperCasedTargets(const std::string& xliff) {
  std::string out;
  size_t at = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t tgt = end == std::string::npos ? end : xliff.find("<target/>", end);
    if (tgt == std::string::npos) break;
    std::string target = xliff.substr(src + 8, end - src - 8);
    bool markup = false;
    for (char& ch : target) {
      if (ch == '<' || ch == '&') markup = true;
      if (!markup) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      if (ch == '>' || ch == ';') markup = false;
    }
    out += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
  }
  return out + xliff.substr(at);
}

// An XLIFF export of a document, every unit upper-cased, imported back and
// saved: 0 the 50-page fixture, 1 the 250-page document (its five times
// over). Each unit finds its paragraph by id among the document's; the
// time grows with the units, not with their square.
void BM_TranslateImportXliffPages(benchmark::State& state) {
  const std::string& in = state.range(0) == 0 ? Fixture() : LongDocument();
  if (in.empty()) {
    state.SkipWithError("qpdf is not installed (or could not build the 250-page document)");
    return;
  }
  std::string xliff;
  if (TranslateExportPdf(in, 0, -1, &xliff) != 0) {
    state.SkipWithError(yzvErrorMessage());
    return;
  }
  const std::string translation = UpperCasedTargets(xliff);
  const std::string out = "/tmp/rastavo_bench_translated_" + std::to_string(getpid()) + ".pdf";
  int32_t changed = 0;
  for (auto _ : state) {
    if (TranslateImportPdf(in, translation, out, &changed) != 0) {
      state.SkipWithError(yzvErrorMessage());
      break;
    }
  }
  // RASTAVO_BENCH_DUMP=path keeps the translated file, to compare outputs.
  if (const char* dump = std::getenv("RASTAVO_BENCH_DUMP")) {
    std::ifstream from(out, std::ios::binary);
    std::ofstream(std::string(dump) + ".translated." + std::to_string(state.range(0)) + ".pdf", std::ios::binary)
        << from.rdbuf();
  }
  std::remove(out.c_str());
  state.counters["imported"] = double(changed);
}

BENCHMARK(BM_FindWordFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfToTextFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceTextFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateExportFiftyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReplaceLongDocumentBesideQpdf)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickScanPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReplaceDenseFileBesideQpdf)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReplaceRareWordBesideQpdf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindManyMatches)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateImportNewBox)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateExportNewBox)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateImportIntoBox)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TranslateImportXliffPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
