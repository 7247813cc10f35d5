// Structure tags, link signals and headings from input through the flow
// page writer: every line of the input is one handler call (its first byte
// chooses it, the rest is its text), so tags nest, pair and close in any
// order, anchors and links refer to anything, and pages end anywhere. The
// written document is saved: the structure tree, links and outline must
// stay writable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Korvane.h"
#include "SDF/SDFDoc.h"

using namespace kyv;

namespace {

FT::FreeTypeFace* Face() {
  static std::unique_ptr<FT::FreeTypeLibrary> lib = std::make_unique<FT::FreeTypeLibrary>();
  static std::shared_ptr<FT::FreeTypeFace> face =
      lib->OpenFaceFromFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "", 12 * 64, 72);
  return face.get();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  FT::FreeTypeFace* face = Face();
  PDF::PDFDoc doc;
  Layout::ConversionRunInfo log;
  PDF::FlowToPDFStream w(doc, &log);
  const std::string input(reinterpret_cast<const char*>(data), size);
  w.Settings().structure_tag_level = !input.empty() && (input[0] & 1) ? 1 : 0;
  w.Settings().include_bookmarks = !input.empty() && (input[0] & 2);
  try {
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    if (face != nullptr) {
      FontSupport::FontDescription desc;
      face->Describe(desc);
      Layout::TextStyleRecord style;
      style.size = 480;
      w.SetTextStyle(style);
      w.SetFont(desc, Layout::TextMetrics{{400, -100, 0}}, face);
    }
    size_t at = input.empty() ? 0 : 1;
    int calls = 0;
    while (at < input.size() && calls++ < 2000) {
      size_t end = input.find('\n', at);
      if (end == std::string::npos) end = input.size();
      const char op = input[at];
      const std::string text = input.substr(at + 1, end - at - 1);
      at = end + 1;
      const Int32 n = text.empty() ? 0 : static_cast<Int32>(static_cast<unsigned char>(text[0])) * 40;
      switch (op) {
        case 'B': w.BeginStructure(StringRef(text)); break;
        case 'E': w.EndStructure(StringRef(text)); break;
        case 'S': w.OnSignal(StringRef(text)); break;
        case 'M': w.MoveBy(n, n / 2); break;
        case 'L': w.LineBy(n, -n / 3); break;
        case 'R': w.SetFillColor(0xFF000000); w.Rect(0, 0, n + 40, n + 40); break;
        case 'b': w.OnBoundingBox(n, n, n, n, static_cast<Int32>(text.size() % 4)); break;
        case 'P': w.EndPage(); w.BeginPage(12000 + n, 12000); break;
        case 'G': {
          FT::cGlyphPos g[4] = {};
          for (int i = 0; i < 4; ++i) {
            g[i].x = i * 300;
            g[i].advance = 300;
            g[i].glyph = 36 + i;
            g[i].code = 'A' + i;
          }
          w.DrawGlyphs(g, static_cast<UInt32>(1 + text.size() % 4));
          break;
        }
        default: break;
      }
    }
    w.EndPage();
    w.EndDocument();
    const char* buffer = nullptr;
    UInt32 length = 0;
    doc.GetSDFDoc()->Save(buffer, length, 0, nullptr, "%PDF-1.7");
  } catch (const std::exception&) {
  }
  return 0;
}
