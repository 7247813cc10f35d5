#pragma once
// "Hello World!" down a column at x = 300 from y = 700, 12 points, in a
// Helvetica not embedded that writes vertically (a Type 0 font through
// UniGB-UTF16-V, its DW2 hanging a glyph from its pen at its foot).
// `metrics`, when given, are the descendant font's own W and W2 entries.
#include <string>

#include "support/PdfText.h"

namespace kyv {
namespace testing {

inline std::string HelveticaColumnPdf(const std::string& metrics = "") {
  const std::string content = "BT /F1 12 Tf 300 700 Td <00480065006c006c006f0020> Tj <0057006f0072006c00640021> Tj ET";
  return PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /UniGB-UTF16-V /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 /DW2 [0 -1000]" +
           (metrics.empty() ? std::string() : " " + metrics) + " >>",
       "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
       "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 >>"});
}

}  // namespace testing
}  // namespace kyv
