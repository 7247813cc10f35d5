// Fuzzes the raw export against the four-byte page: raw rows are narrowed
// only where the page was painted, so every paint must say where it painted.
// The first pages of the input are exported in turn through one drawer (whose
// rows keep what earlier pages left) and compared with a fresh drawer's page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFDraw.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    PDF::PDFDraw raw(12);
    int n = 0;
    for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end && n < 3; it.Next(), ++n) {
      const PDF::Page page = it.Current();
      if (!page.IsValid()) continue;
      std::vector<UChar> want;
      try {
        // A damaged file may draw otherwise the first time it is read (a
        // repair on the way): the pages compared are both drawn after that.
        PDF::PDFDraw four(12);
        Int32 w = 0, h = 0, stride = 0;
        double dpi = 0;
        four.GetBitmap(page, w, h, stride, dpi, PDF::PDFDraw::kBGRA);
        const UChar* bgra = four.GetBitmap(page, w, h, stride, dpi, PDF::PDFDraw::kBGRA);
        if (!bgra) continue;
        for (Int32 y = 0; y < h; ++y)
          for (Int32 x = 0; x < w; ++x) {
            const UChar* p = bgra + size_t(y) * size_t(stride) + 4 * size_t(x);
            want.insert(want.end(), {p[2], p[1], p[0]});
          }
      } catch (const Common::Exception&) {
        continue;
      }
      std::FILE* f = std::tmpfile();
      if (!f) return 0;
      bool done = false;
      try {
        done = raw.Export(page, f, "raw", PDF::ExportHints());
      } catch (const Common::Exception&) {
      }
      std::vector<UChar> got(done ? size_t(std::ftell(f)) : 0);
      std::rewind(f);
      const bool read = got.empty() || std::fread(got.data(), 1, got.size(), f) == got.size();
      std::fclose(f);
      if (done && (!read || got != want)) __builtin_trap();
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
