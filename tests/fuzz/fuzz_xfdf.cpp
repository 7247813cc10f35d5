// Fuzzes XFDF merged into a small form document, with "Force" off and on
// (chosen by the first byte), then saves and reopens the result. Only the
// library's own exceptions may leave the merge; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/UString.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "tests/support/PdfText.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Page 2 is a broken Kids entry (a placeholder page); the structure tree
  // names element "fig".
  static const std::string pdf = testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] >> /StructTreeRoot 8 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 99 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [0 30 20 50] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Text /NM (t1) /Rect [50 50 60 60] /P 3 0 R >>",
      "<< /Type /StructElem /S /Figure /P 8 0 R >>",
      "<< /Type /StructTreeRoot /K [7 0 R] /IDTree << /Names [(fig) 7 0 R] >> /ParentTreeNextKey 0 >>",
  });
  if (size < 1 || size > 65536) return 0;
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  const bool force = data[0] & 1;
  JSONOptionsBase json(force ? "{\"Force\": true}" : "{\"Force\": false}");
  PDF::MergeXFDFOptions opts(json);
  // The text must start like XFDF, or it would be taken as a path.
  std::string text = "<xfdf>" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    doc.MergeXFDF(UString(StringRef(text)), &opts, (data[0] & 2) != 0);
    const char* out = nullptr;
    UInt32 out_size = 0;
    doc.GetSDFDoc()->Save(out, out_size, 0, nullptr, "%PDF-1.7");
    PDF::PDFDoc again(out, out_size);
    again.GetPageCount();
  } catch (const Common::Exception&) {
  }
  return 0;
}
