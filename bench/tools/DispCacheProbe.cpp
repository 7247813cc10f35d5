// Times each file's first page drawn at one resolution and then another by
// one draw object, with the display-list cache off and on, pair by pair:
// disp_cache_probe [--dpi A B] [--rounds N] [--only on|off] file.pdf...
// Prints per file the best wall and process CPU of each, and their ratio.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Korvane.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

namespace {

double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Times {
  double wall = 1e9, cpu = 1e9;
};

bool DrawTwice(const std::string& file, double first, double second, bool cache, Times& best) {
  const double cpu0 = ProcessCpu();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    kyv::PDF::PDFDoc doc(file.c_str());
    if (doc.GetPageCount() < 1) return false;
    kyv::PDF::PDFDraw draw(first);
    draw.SetViewerCache(cache);
    kyv::Int32 w, h, stride;
    double dpi;
    draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, kyv::PDF::PDFDraw::kBGRA);
    draw.SetDPI(second);
    draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, kyv::PDF::PDFDraw::kBGRA);
  } catch (const std::exception&) {
    return false;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, ProcessCpu() - cpu0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double first = 20, second = 150;
  int rounds = 3;
  // --only on|off draws one way alone, for a profiler.
  int only = -1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dpi") && i + 2 < argc) {
      first = std::atof(argv[++i]);
      second = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = std::strcmp(argv[++i], "on") == 0 ? 1 : 0;
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  kyv::Korvane::Initialize("");
  std::printf("file\toff_wall_ms\ton_wall_ms\toff_cpu_ms\ton_cpu_ms\twall_ratio\n");
  for (const std::string& f : files) {
    Times off, on;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
      // Alternate which goes first, so neither always finds a warm disk.
      if (only >= 0) ok = DrawTwice(f, first, second, only == 1, only == 1 ? on : off);
      else if (r % 2 == 0) ok = DrawTwice(f, first, second, false, off) && DrawTwice(f, first, second, true, on);
      else ok = DrawTwice(f, first, second, true, on) && DrawTwice(f, first, second, false, off);
    }
    if (!ok) continue;
    if (only >= 0) {
      const Times& t = only == 1 ? on : off;
      std::printf("%s\t%.2f wall\t%.2f cpu\n", f.c_str(), t.wall * 1e3, t.cpu * 1e3);
      continue;
    }
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.3f\n", f.c_str(), off.wall * 1e3, on.wall * 1e3, off.cpu * 1e3,
                on.cpu * 1e3, on.wall / off.wall);
    std::fflush(stdout);
  }
  kyv::Korvane::Terminate(0);
  return 0;
}
