// Fuzzes content through the reader, the writer and the reader again. When
// the first read found nothing to complain about, the second must give the
// same element kinds (runs of text counted as one, since the writer joins
// them); a difference aborts. Only the library's own exceptions may come out.
// Inputs whose first byte is odd have their text read as replacement-text
// runs, whose offsets and spans add new-line and marked-content elements:
// those kinds are left out of the comparison then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/SDFDoc.h"
#include "tests/support/PdfText.h"

using namespace kyv;

namespace {

void Push(std::vector<Int32>& kinds, Int32 type, bool replacement) {
  if (replacement && (type == PDF::Element::e_text_new_line ||
                      type == PDF::Element::e_marked_content_begin ||
                      type == PDF::Element::e_marked_content_end)) {
    return;
  }
  if (type == PDF::Element::e_text && !kinds.empty() && kinds.back() == type) return;
  kinds.push_back(type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string pdf = testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R >>",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/ExtGState << /GS1 << /ca 0.5 /BM /Multiply >> >> "
      "/XObject << /Im1 5 0 R >> /Properties << /MC0 << /MCID 1 >> >> >>",
      "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
      "/Length 1 >>\nstream\nx\nendstream",
  });
  static PDF::PDFDoc doc(pdf.data(), pdf.size());
  if (size > 1 << 16 || size == 0) return 0;
  const bool replacement = (data[0] & 1) != 0;
  ++data;
  --size;
  SDF::Obj* resources = doc.GetPage(1).GetResourceDict();
  std::vector<Int32> first, second;
  std::string written;
  // The written names (Im0, G1...) are those of the writer's resources.
  SDF::Obj* written_resources = nullptr;
  bool clean = false;
  try {
    PDF::ElementReaderImpl reader;
    reader.BeginContent(std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size)),
                        resources, doc.GetSDFDoc());
    PDF::ElementWriterImpl writer;
    writer.Begin(doc.GetSDFDoc(), false);
    while (PDF::Element* e = reader.Next()) {
      Push(first, e->GetType(), replacement);
      if (replacement && e->GetType() == PDF::Element::e_text) {
        if (auto* builder = dynamic_cast<PDF::ElementBuilderImpl*>(e)) builder->SetReplacementRuns(true);
      }
      writer.WriteElement(*e);
    }
    clean = reader.GetErrorCount() == 0;
    reader.End();
    written = writer.GetWrittenText();
    written_resources = writer.GetResources();
  } catch (const Common::Exception&) {
    return 0;
  }
  try {
    PDF::ElementReaderImpl again;
    again.BeginContent(std::make_unique<Filters::ExtBufInputFilter>(
                           written.data(), static_cast<UInt32>(written.size())),
                       written_resources, doc.GetSDFDoc());
    while (PDF::Element* e = again.Next()) Push(second, e->GetType(), replacement);
    again.End();
  } catch (const Common::Exception&) {
    if (clean) std::abort();
    return 0;
  }
  if (clean && first != second) std::abort();
  return 0;
}
