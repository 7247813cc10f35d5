// Bytes and an extension through conversion by file type: every route must
// make a conversion that runs to an end or throw the library's exception.
// The first byte chooses the extension.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size < 1 || size > (1 << 18)) return 0;
  static const char* const kExtensions[] = {"",     "pdf",  "PDF", "emf", "wmf",  "md",   "docx", "xlsx", "pptx",
                                            "doc",  "xls",  "ppt", "xml", "txt",  "png",  "zip",  "xyz", ".DOCX"};
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(size), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(data + 1, static_cast<UInt32>(size - 1));
    w.Flush();
  }
  mem->SetAsInputFilter();
  WorkerVar options = WorkerVar::NewDictionary();
  if (*ext) options.Set(StringRef("FileExtension"), StringRef(ext));
  try {
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> c = PDF::UniversalConversion::CreateFromFilterWithDoc(doc, std::move(mem), options);
    // Pages are bounded by the source; the step count only guards the loop.
    for (int steps = 0; steps < 10000 && c->GetStatus() == PDF::iDocumentConversion::eInProgress; ++steps)
      c->ConvertNextPage();
  } catch (const Common::Exception&) {
  }
  return 0;
}
