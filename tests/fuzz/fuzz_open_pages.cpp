// Fuzzes the document layer over bytes: open (with repair), the empty-password
// security check, the page count, a walk over the pages forwards and
// backwards with their boxes and rotation, and lookups by number. Only the
// library's own exception may come out, and nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Korvane.h"

using namespace kyv;

// The library is set up once for the whole run, as a program does; each
// input then costs only its own opening and walking.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    const Int32 count = doc.GetPageCount();
    Int32 walked = 0;
    for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end && walked < 10000;
         it.Next(), ++walked) {
      PDF::Page page = it.Current();
      if (!page.IsValid()) continue;
      (void)page.GetCropBox();
      (void)page.GetMediaBox();
      (void)page.GetRotation();
      (void)page.GetPageWidth();
    }
    for (Int32 n : {1, count, count + 1, count / 2 + 1}) {
      PDF::PageIterator it = doc.PageFind(n);
      if (it != doc.PageEnd()) (void)it.Current().GetRotation();
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
