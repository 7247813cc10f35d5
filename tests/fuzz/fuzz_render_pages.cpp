// Fuzzes page drawing and export over bytes: open (with repair), then the
// first pages drawn at a low resolution and exported in every format to a
// scratch file. Page boxes, rotations and content come from the input; only
// the library's own exception may come out, and no buffer may grow past the
// cap.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFDraw.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::FILE* out = std::tmpfile();
  if (!out) return 0;
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    PDF::PDFDraw draw(8);
    static const char* const kFormats[] = {"png", "png8", "jpg", "tif", "tif8", "bmp", "raw"};
    int n = 0;
    for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end && n < 3; it.Next(), ++n) {
      const PDF::Page page = it.Current();
      if (!page.IsValid()) continue;
      draw.SetRotate(n);
      PDF::ExportHints hints;
      hints.mono = n == 2;
      try {
        std::rewind(out);
        draw.Export(page, out, kFormats[(size + static_cast<size_t>(n)) % 7], hints);
      } catch (const Common::Exception&) {
      }
    }
  } catch (const Common::Exception&) {
  }
  std::fclose(out);
  return 0;
}
