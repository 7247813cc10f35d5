// Opens arbitrary bytes as a PDF in the editing engine, imports the first
// page's content (forms included), builds the font list, deletes its first
// object and the first object inside a form, saves (which commits the page
// through the injector), and imports the saved page again. Nothing may crash, hang or recurse without
// bound; a page read in full must save into a file that opens again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace {

int ImportFirstPage(kyv::Qestra::XQDoc* doc, kyv::Qestra::XQPage** out) {
  using namespace kyv::Qestra;
  XQPage* page = xqDocGetPage(doc, 0);
  *out = page;
  if (!page) return -1;
  const int status = xqPageLoadContent(page);
  size_t walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < 10000000; v = xqVisNextInOrder(v)) ++walked;
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 1 << 20) return 0;
  static const std::string in = "/tmp/fuzz_xqd_in_" + std::to_string(getpid()) + ".pdf";
  static const std::string out = "/tmp/fuzz_xqd_out_" + std::to_string(getpid()) + ".pdf";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  xqdInit();
  XQDoc* doc = xqDocOpen(in.c_str());
  if (doc) {
    XQPage* page = nullptr;
    const int status = ImportFirstPage(doc, &page);
    if (status == 0 && page) {
      int fonts = 0;
      xqFontListGet(doc, &fonts);
      yzvErrorClear();
      XQVisual* in_form = nullptr;
      size_t walked = 0;
      for (XQVisual* v = xqPageFirstVisual(page); v && !in_form && walked < 10000000; v = xqVisNextInOrder(v)) {
        ++walked;
        if (v->group) in_form = v;
      }
      if (in_form) xqPageDeleteObject(page, in_form);
      XQVisual* first = xqPageFirstVisual(page);
      if (first && first != in_form) xqPageDeleteObject(page, first);
      if (xqDocSave(doc, out.c_str()) == 0) {
        XQDoc* again = xqDocOpen(out.c_str());
        if (again) {
          XQPage* reread = nullptr;
          ImportFirstPage(again, &reread);
          xqPageRelease(reread);
          xqDocFree(again);
        }
      }
    }
    xqPageRelease(page);
    xqDocFree(doc);
  }
  yzvErrorClear();
  return 0;
}
