// One process per page, as a batch of thumbnails runs the program: the
// start-up, the document's opening and the first page at 72 dpi to PNG,
// for rastavo and, beside it, mutool when installed. The counter "cpu_ms"
// is the CPU time the child used, all its threads included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `args` with its output discarded; the child's CPU seconds, or -1,
// and its peak resident memory in KiB when `peak_kib` is given.
double RunChild(std::vector<std::string> args, long* peak_kib = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (peak_kib) *peak_kib = usage.ru_maxrss;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool HaveMutool() { return RunChild({"mutool", "-v"}) >= 0; }

std::string BlankPdf(const std::filesystem::path& dir) {
  const std::string path = (dir / "blank.pdf").string();
  std::ofstream(path) << "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\n"
                         "trailer<</Root 1 0 R>>\n%%EOF\n";
  return path;
}

// Arguments: (0 blank page, 1 text page, 2 CJK page with a predefined CMap
// and an installed substitute, 3 image page (a JPEG 2000 mask), 4 AES-256
// encrypted page opened with its user password) x (0 rastavo, 1 mutool).
void BM_ProcessFirstPage(benchmark::State& state) {
  const bool peer = state.range(1) == 1;
  if (peer && !HaveMutool()) {
    state.SkipWithError("mutool is not installed");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rastavo_process_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const char* const kFiles[] = {"", "pdf20-Simple-PDF-2.0-file.pdf", "pdfcpu-korean.pdf", "pdfium-jpx_lzw.pdf",
                                "pikepdf-graph-encrypted.pdf"};
  const char* const kLabels[] = {"blank page", "text page", "CJK page", "image page", "AES-256 page"};
  const std::string password = state.range(0) == 4 ? "user" : "";
  const std::string pdf =
      state.range(0) == 0 ? BlankPdf(dir) : std::string(KYV_CORPUS_DIR) + "/" + kFiles[state.range(0)];
  if (!std::filesystem::exists(pdf)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  state.SetLabel(std::string(peer ? "mutool " : "rastavo ") + kLabels[state.range(0)]);
  double cpu = 0;
  for (auto _ : state) {
    std::vector<std::string> args =
        peer ? std::vector<std::string>{"mutool", "draw", "-q", "-r", "72", "-o", (dir / "m.png").string()}
             : std::vector<std::string>{KYV_RASTAVO_PATH, "--noprompt", "-f", "png", "-d", "72", "--pages", "1",
                                        "-o", dir.string()};
    if (!password.empty()) args.insert(args.end(), {peer ? "-p" : "--pass", password});
    args.push_back(pdf);
    if (peer) args.push_back("1");
    const double used = RunChild(std::move(args));
    if (used < 0) {
      state.SkipWithError("the program did not start");
      break;
    }
    cpu += used;
  }
  std::filesystem::remove_all(dir);
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000 / std::max<double>(1, state.iterations()));
}
BENCHMARK(BM_ProcessFirstPage)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

// A slide deck's first eight pages at 150 dpi to PNG, one process, as the
// long-document comparison runs it: rastavo (0) draws two pages at once,
// each from a document of its own; mutool (1) beside it. "peak_mib" is the
// largest resident size over the runs.
void BM_ProcessSlideDeckPeak(benchmark::State& state) {
  const bool peer = state.range(0) == 1;
  if (peer && !HaveMutool()) {
    state.SkipWithError("mutool is not installed");
    return;
  }
  const std::string pdf = std::string(KYV_CORPUS_DIR) + "/pdfcpu-GoForOptimization.pdf";
  if (!std::filesystem::exists(pdf)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rastavo_slide_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  state.SetLabel(peer ? "mutool" : "rastavo");
  double cpu = 0;
  long peak = 0;
  for (auto _ : state) {
    long kib = 0;
    const double used =
        peer ? RunChild({"mutool", "draw", "-q", "-r", "150", "-o", (dir / "m-%04d.png").string(), pdf, "1-8"}, &kib)
             : RunChild({KYV_RASTAVO_PATH, "--noprompt", "-f", "png", "--dpi", "150", "--pages", "1-8", "-o",
                         dir.string(), pdf},
                        &kib);
    if (used < 0) {
      state.SkipWithError("the program did not start");
      break;
    }
    cpu += used;
    peak = std::max(peak, kib);
  }
  std::filesystem::remove_all(dir);
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000 / std::max<double>(1, state.iterations()));
  state.counters["peak_mib"] = benchmark::Counter(peak / 1024.0);
}
BENCHMARK(BM_ProcessSlideDeckPeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
