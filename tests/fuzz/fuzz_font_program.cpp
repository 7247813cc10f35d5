// Embedded font programs from arbitrary bytes, opened through the font
// object: the first byte picks the font kind and program key, the rest is
// the program. Every code's glyph, outline, width and text is asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PDF/Font.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "tests/PDF/Font/FontTestPdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const char* const kinds[] = {
      "/Subtype /Type1", "/Subtype /TrueType", "/Subtype /Type1", "/Subtype /Type1",
      "/Subtype /Type0", "/Subtype /Type0", "/Subtype /Type0", "/Subtype /TrueType"};
  static const char* const files[] = {
      "/FontFile 6 0 R", "/FontFile2 6 0 R", "/FontFile3 6 0 R", "/FontFile3 6 0 R",
      "/FontFile3 6 0 R", "/FontFile2 6 0 R", "/FontFile3 6 0 R", "/FontFile3 6 0 R"};
  static const char* const subtypes[] = {"", "", "/Subtype /Type1C", "/Subtype /OpenType",
                                         "/Subtype /CIDFontType0C", "", "/Subtype /OpenType",
                                         "/Subtype /OpenType"};
  int k = data[0] & 7;
  bool symbolic = (data[0] & 8) != 0;
  bool type0 = k >= 4 && k <= 6;
  std::string program(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string descriptor = std::string("<</Type /FontDescriptor /FontName /Fuzz /Flags ") + (symbolic ? "4 " : "32 ") +
                           files[k] + ">>";
  std::string font = type0 ? "<</Type /Font /Subtype /Type0 /BaseFont /Fuzz /Encoding /Identity-H "
                             "/DescendantFonts [7 0 R]>>"
                           : std::string("<</Type /Font ") + kinds[k] +
                                 " /BaseFont /Fuzz /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R>>";
  std::string cid = std::string("<</Type /Font /Subtype ") + (k == 5 ? "/CIDFontType2" : "/CIDFontType0") +
                    " /BaseFont /Fuzz /FontDescriptor 5 0 R /W [0 [500 600] 10 300 700]>>";
  std::string pdf = kyv::testing::BuildPdf(
      {font, descriptor, kyv::testing::StreamObject(subtypes[k], program), cid}, {4});
  try {
    kyv::PDF::PDFDoc doc(pdf.data(), pdf.size());
    kyv::PDF::Font f(doc.GetSDFDoc()->GetObj(4));
    kyv::UInt32 unicode[4];
    for (kyv::UInt32 code = 0; code < 256; ++code) {
      kyv::UInt32 index;
      f.GetGlyphIndex(code, index);
      f.GetGlyphOutline(code);
      f.GetWidth(code);
      f.MapToUnicode(code, unicode, 4);
    }
    f.GetLoadError();
  } catch (const std::exception&) {
  }
  return 0;
}
