// Fonts created from arbitrary program bytes (simple and CID TrueType, both
// CID modes), flagged for subsetting, shown through the content writer and
// saved: creation may refuse the bytes, the save must not fail or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/SDFDoc.h"

namespace {

// One page with empty resources and no xref table or startxref, so opening it depends on the
// library finding the objects by scanning.
const char kPage[] =
    "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
    "/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  // Kind 0 makes the simple font; 1 and 2 make a CID font with 0 or 1 as last argument, so a first
  // byte of 5 gives 5 % 3 = 2 and passes 1. A one-byte input leaves an empty font program.
  const int kind = data[0] % 3;
  try {
    // The - 1 drops the literal's closing NUL. A new document per input keeps fonts of earlier
    // inputs out of this save.
    kyv::PDF::PDFDoc doc(kPage, sizeof kPage - 1);
    kyv::PDF::Font font =
        kind == 0 ? kyv::PDF::TrueTypeFont::StreamCreate(*doc.GetSDFDoc(), data + 1, static_cast<kyv::Int32>(size - 1),
                                                         true, true)
                  : kyv::PDF::Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), data + 1,
                                                               static_cast<kyv::UInt32>(size - 1), true, true,
                                                               kind == 1 ? 0 : 1);
    kyv::PDF::ElementWriterImpl writer;
    writer.Begin(doc.GetPage(1));
    kyv::PDF::ElementBuilder builder;
    writer.WriteElement(builder.CreateTextBegin(font, 12));
    const kyv::UString text(kyv::StringRef("Ag1 "));
    // The run must suit the font made above: plain bytes for the simple font, two-byte codes for
    // the CID ones.
    if (kind == 0)
      writer.WriteElement(builder.CreateTextRun("Ag1 ", font, 12));
    else
      writer.WriteElement(builder.CreateTwoByteTextRun(text, font, 12));
    writer.WriteElement(builder.CreateTextEnd());
    writer.End();
    // Drops this handle to the font before the save.
    font = kyv::PDF::Font();
    const char* out = nullptr;
    kyv::UInt32 out_size = 0;
    doc.GetSDFDoc()->Save(out, out_size, 0, nullptr, "%PDF-1.7");
    // A trap is no C++ exception, so the handler below cannot swallow it.
    if (out == nullptr || out_size == 0) __builtin_trap();
  } catch (const kyv::Common::Exception&) {
    // Refused programs are fine.
  }
  return 0;
}
