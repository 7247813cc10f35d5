// Converts Word documents, workbooks and presentations (by extension) to PDF with the
// built-in converters, for checks against other converters by hand:
// word_to_pdf_probe in.docx out.pdf in.xlsx out.pdf in.pptx out.pdf ...
// The conversion options (JSON) come from KYV_PROBE_OPTIONS, "{}" without it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include "OOXML/Conversion/OfficeToPDF.h"
#include "PDF/PDFDoc.h"
#include "PDF/Korvane.h"
#include "SDF/SDFDoc.h"
#include "Common/UString.h"
using namespace kyv;
int main(int argc, char** argv) {
  Korvane::Initialize(nullptr);
  const char* env_options = std::getenv("KYV_PROBE_OPTIONS");
  const std::string options = env_options != nullptr ? env_options : "{}";
  for (int i = 1; i + 1 < argc; i += 2) {
    PDF::PDFDoc doc;
    const std::string in = argv[i];
    const std::string ext = in.size() > 5 ? in.substr(in.size() - 5) : in;
    const bool workbook = ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
    const bool presentation = ext == ".pptx" || ext == ".pptm" || ext == ".potx" || ext == ".ppsx";
    OOXML::OfficeToPDFResult r = workbook       ? OOXML::ConvertWorkbookToPDF(in, doc, options)
                                 : presentation ? OOXML::ConvertPresentationToPDF(in, doc, options)
                                                : OOXML::ConvertWordToPDF(in, doc, options);
    printf("%s ok=%d pages=%d error=%s\n", argv[i], r.ok, r.pages, r.error.c_str());
    for (auto& w : r.warnings) printf("  warning: %s\n", w.c_str());
    if (r.ok) doc.GetSDFDoc()->Save(UString(argv[i + 1], TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  }
  return 0;
}
