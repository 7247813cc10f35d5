// Fuzzes the content reader over arbitrary content streams, with a small
// document whose resources give the operators something to find: fonts (one
// Type 3 whose glyph shows itself), images, forms (one drawing itself),
// patterns, a shading, graphics states with a soft mask, property lists and
// default colour spaces. Every form, pattern, soft mask and glyph met is
// entered, so recursion and nesting limits are exercised. Only the library's
// own exception may come out, and nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"

using namespace kyv;

namespace {

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string ResourceDocument() {
  std::map<int, std::string> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R >>";
  o[4] =
      "<< /Font << /F1 5 0 R /T3 6 0 R /F0 12 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R >> "
      "/Pattern << /P1 9 0 R /P2 13 0 R >> /Shading << /Sh1 10 0 R >> "
      "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 8 0 R >> /CA 0.5 /BM [/Foo /Multiply] "
      "/D [[2 1] 0] /Font [5 0 R 12] >> >> "
      "/Properties << /MC0 << /MCID 1 >> /OC1 << /Type /OCG /Name (x) >> >> "
      "/ColorSpace << /CS0 [/ICCBased 14 0 R] /CS1 [/Indexed /DeviceRGB 1 <000000ffffff>] "
      "/CS2 [/Pattern /DeviceRGB] /DefaultRGB [/CalRGB << /WhitePoint [1 1 1] >>] >> >>";
  o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /Widths [250 300] >>";
  o[6] =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/FirstChar 97 /LastChar 97 /Widths [500] /Encoding << /Differences [97 /a] >> "
      "/CharProcs << /a 11 0 R >> /Resources 4 0 R >>";
  o[7] = Stream("/Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                "abcd");
  o[8] = Stream("/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 1 1] /Resources 4 0 R",
                "0 0 m 5 5 l S /Fm1 Do /P1 scn");
  o[9] = Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                "/Resources 4 0 R",
                "0 0 5 5 re f /Pattern cs /P1 scn 0 0 1 1 re f");
  o[10] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>";
  o[11] = Stream("", "500 0 d0 BT /T3 1 Tf (a) Tj ET 0 0 m 1 1 l S");
  o[12] = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
          "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 900 /W [1 [500 600] 10 20 700] >>] >>";
  o[13] = "<< /PatternType 2 /Shading 10 0 R >>";
  o[14] = Stream("/N 3", "");
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> at;
  for (const auto& [num, body] : o) {
    at[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  const int size = o.rbegin()->first + 1;
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int i = 1; i < size; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[i]);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Reads a level to its end, entering what can be entered; `budget` bounds
// the elements of one input across all levels.
void ReadLevel(PDF::ElementReaderImpl& reader, int& budget) {
  while (PDF::Element* e = reader.Next()) {
    if (--budget < 0) return;
    try {
      switch (e->GetType()) {
        case PDF::Element::e_form:
          reader.FormBegin();
          break;
        case PDF::Element::e_text:
          reader.Type3FontBegin(e->GetTextDataSize() > 0 ? e->GetTextData()[0] : 0, 0, 0,
                                nullptr);
          break;
        case PDF::Element::e_path:
          if (e->GetGState()->GetFillPattern().IsSet()) {
            reader.PatternBegin(*e->GetGState(), true, false);
          } else if (e->GetGState()->GetSoftMask()) {
            reader.SoftMaskBegin(false);
          } else {
            continue;
          }
          break;
        default:
          continue;
      }
    } catch (const Common::Exception&) {
      continue;  // refused: the level goes on
    }
    ReadLevel(reader, budget);
    reader.End();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = ResourceDocument();
  static PDF::PDFDoc doc(file.data(), file.size());
  static SDF::Obj* resources = doc.GetPage(1).GetResourceDict();
  if (size > (1u << 20)) return 0;
  PDF::ElementReaderImpl reader;
  try {
    reader.BeginContent(std::make_unique<Filters::ExtBufInputFilter>(
                            data, static_cast<UInt32>(size)),
                        resources, doc.GetSDFDoc());
    int budget = 100000;
    ReadLevel(reader, budget);
    reader.End();
  } catch (const Common::Exception&) {
  }
  return 0;
}
