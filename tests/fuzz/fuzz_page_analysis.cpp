// A one-page PDF whose content stream is the input (text in the standard
// 14 fonts, paths, inline and XObject images, marked content) is analysed
// and written out as text. Nothing may crash, hang or grow without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "fuzz/PageAnalysisFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 1 << 18) return 0;
  static const std::string path = "/tmp/fuzz_page_analysis_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(path, std::ios::binary) << kyv::testing::PageAnalysisFuzzPdf(data, size);
  AnalysisOptions options;
  // Captions and the table pass run too.
  options.features = 0x740411;
  // Odd-sized inputs take article mode, with its story members.
  if (size & 1) options.features |= 0x20;
  // Every other size in pairs collects drawn shapes as illustrations.
  if (size & 2) options.features |= 0x80;
  // And every fourth pair reads tab-aligned text as tables.
  if (size & 4) options.features |= 0x80000;
  PageAnalysis analysis;
  AnalysePdfPage(path, 0, options, &analysis);
  std::string text;
  WritePageText(path, 0, options, &text);
  yzvErrorClear();
  return 0;
}
