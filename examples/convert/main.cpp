// Converts one file into a PDF file through the conversion by file type:
// Word, Excel and PowerPoint files (also their 97-2003 forms), EMF and WMF
// pictures, plain text, Markdown, images and PDF files.
//
//   convert <input> <output.pdf>
//
// Prints the conversion's warnings and its JSON report; exits with 1 when
// the input cannot be converted, 2 for a wrong command line.
#include <cstdio>
#include <string>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert <input> <output.pdf>\n");
    return 2;
  }
  using namespace kyv;
  Korvane::Initialize(nullptr);
  int status = 0;
  try {
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> conversion =
        PDF::UniversalConversion::CreateFromPathWithDoc(doc, std::string(argv[1]), WorkerVar::NewDictionary());
    // One page per step; Convert() does it all in one call.
    while (conversion->GetStatus() == PDF::iDocumentConversion::eInProgress) conversion->ConvertNextPage();
    for (UInt32 i = 0; i < conversion->GetWarningCount(); ++i)
      std::printf("warning: %s\n", conversion->GetWarningTextUtf8(i).c_str());
    std::printf("%s\n", conversion->GetWarningTextUtf8(PDF::iDocumentConversion::kWholeReport).c_str());
    if (conversion->GetStatus() == PDF::iDocumentConversion::eDone) {
      doc.GetSDFDoc()->Save(UString(std::string(argv[2]), TextEncoding::kUTF8), SDF::SDFDoc::e_remove_unreferenced,
                            nullptr, "%PDF-1.7");
      std::printf("%u pages written to %s\n", conversion->GetConvertedPageCount(), argv[2]);
    } else {
      std::fprintf(stderr, "error: %s\n", conversion->GetErrorTextUtf8().c_str());
      status = 1;
    }
  } catch (const Common::Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.GetMessage());
    status = 1;
  }
  Korvane::Terminate(0);
  return status;
}
