// Annotation dictionaries from the input (their bodies, with a subtype
// chosen by the first byte) read into a page's annotation items, dropped
// and read again. Nothing may crash, hang or grow without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "tests/support/PdfText.h"

using namespace kyv::Qestra;

// The fuzzed annotation is object 5. The fixed note, object 6, names it as its Popup, so the
// fuzzed dictionary is reached both from Annots and through another annotation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 14) return 0;
  static const char* kSubtypes[] = {"Text", "FreeText", "Square", "Ink", "Circle", "Line", "Polygon", "Highlight",
                                    "Stamp", "StrikeOut", "Underline", "Caret", "Squiggly", "Link", "Popup", "Widget"};
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The body shares a dictionary with the chosen Subtype, so it can repeat that key or close the
  // dictionary early.
  const std::string annot = "<< /Type /Annot /Subtype /" + std::string(kSubtypes[data[0] % 16]) + " " + body + " >>";
  const std::string pdf = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R] >>",
       "<< /Length 0 >>\nstream\n\nendstream", annot,
       "<< /Type /Annot /Subtype /Text /Rect [10 10 28 30] /Contents (note) /Popup 5 0 R >>"});
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  static const std::string in = "/tmp/fuzz_xqd_annots_" + std::to_string(getpid()) + ".pdf";
  // The temporary stream is destroyed at the end of the statement, which closes the file before it
  // is opened below.
  std::ofstream(in, std::ios::binary) << pdf;
  xqdInit();
  if (XQDoc* doc = xqDocOpen(in.c_str())) {
    if (XQPage* page = xqDocGetPage(doc, 0)) {
      for (XQAnnotItem* i = xqPageGetAnnotItems(page); i; i = i->next) {
        char id[8];
        xqAnnotGetOidStr(page, i->annot, id);
        xqAnnotIconIndex(i->annot);
      }
      // The walk must be over by now, since it follows next pointers inside the items. Then the
      // page goes, and the document last.
      xqPageDropAnnotItems(page);
      xqPageRelease(page);
    }
    xqDocFree(doc);
  }
  yzvErrorClear();
  return 0;
}
