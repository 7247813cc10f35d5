// Fuzzes default-appearance strings through the DA parser, with resources
// that hold a font, a colour space, a pattern and a graphics state. Only the
// library's own exceptions are swallowed inside the parser; nothing may
// escape, crash or hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PDF/DAParser.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "tests/support/PdfText.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string pdf = testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/ColorSpace << /CS0 [/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>] >> "
      "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
      "/Coords [0 0 1 0] >> >> >> /ExtGState << /G0 << /ca 0.5 >> >> >>",
  });
  static PDF::PDFDoc doc(pdf.data(), pdf.size());
  if (size > 4096) return 0;
  SDF::Str da(reinterpret_cast<const char*>(data), static_cast<UInt32>(size));
  PDF::ElementBuilderImpl builder;
  PDF::DAParser parser(doc.GetSDFDoc());
  parser.Parse(builder, nullptr, &da, doc.GetSDFDoc()->GetObj(4));
  return 0;
}
