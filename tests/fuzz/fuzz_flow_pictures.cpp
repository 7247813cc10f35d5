// Picture bytes of every kind (rasters, SVG, metafiles, anything) through
// the flow page writer, with crop, rotation, mirroring, opacity, clipping
// and tiling taken from the input's first bytes. A picture that cannot be
// drawn is skipped with a warning; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Korvane.h"
#include "SDF/SDFDoc.h"

using namespace kyv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > 1 << 20) return 0;
  PDF::PDFDoc doc;
  Layout::ConversionRunInfo log;
  PDF::FlowToPDFStream w(doc, &log);
  Layout::ImageFill f;
  const uint8_t* p = data;
  f.flags = p[0] | (p[1] << 8);
  f.flags &= ~static_cast<UInt32>(Layout::ImageFill::kDataCopied | Layout::ImageFill::kPath);
  f.width = static_cast<int8_t>(p[2]) * 100;
  f.height = static_cast<int8_t>(p[3]) * 100;
  for (int i = 0; i < 4; ++i) f.crop[i] = static_cast<int8_t>(p[4 + i]) / 50.0f;
  f.rotation = static_cast<int8_t>(p[8]) * 7.5;
  f.opacity = p[9] / 200.0;
  f.tiles_x = static_cast<int8_t>(p[10]) % 9;
  f.tiles_y = static_cast<int8_t>(p[11]) % 9;
  f.data = data + 16;
  f.length = static_cast<UInt32>(size - 16);
  try {
    w.BeginDocument();
    w.BeginPage(12000, 12000);
    w.MoveBy(2000, 2000);
    if (p[12] & 1) w.OnSignal(StringRef("{{ImageURI}}https://example.com/"));
    if (p[12] & 2) w.BeginStructure(StringRef("<<Figure::fuzz>>"));
    w.DrawPicture(f);
    // The same picture again comes from the cache.
    w.DrawPicture(f);
    if (p[12] & 2) w.EndStructure(StringRef("<<Figure::fuzz>>"));
    w.EndPage();
    w.EndDocument();
    const char* buffer = nullptr;
    UInt32 length = 0;
    doc.GetSDFDoc()->Save(buffer, length, 0, nullptr, "%PDF-1.7");
  } catch (const std::exception&) {
  }
  return 0;
}
