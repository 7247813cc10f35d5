// Opens FreeType faces from arbitrary bytes and asks for the outlines,
// coverage, names and shaping of a few glyphs. A TrueType collection header
// also goes through the collection extractor.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Common/Exception.h"
#include "FontSupport/FontCommon.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/TextShaper.h"

using namespace kyv;

namespace {

void Exercise(FT::FreeTypeLibrary& lib, const UInt8* data, UInt32 size) {
  std::shared_ptr<FT::FreeTypeFace> face = lib.OpenFaceFromMemory(data, size, StringRef(), 12 * 64, 72);
  const UInt32 glyphs = face->GetGlyphCount();
  for (UInt32 g = 0; g < glyphs && g < 8; ++g) {
    try {
      (void)face->GetGlyphOutline(g);
    } catch (const Common::Exception&) {
    }
  }
  try {
    (void)face->GetGlyphOutline(face->GetGlyphIndex('A'));
  } catch (const Common::Exception&) {
  }
  (void)face->GetCoverage().TotalCount();
  (void)face->GetPostScriptName();
  (void)face->GetNotice();
  TextShaper shaper;
  (void)shaper.Shape("fi A", face->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static FT::FreeTypeLibrary lib;
  const auto* bytes = reinterpret_cast<const UInt8*>(data);
  try {
    Exercise(lib, bytes, static_cast<UInt32>(size));
  } catch (const Common::Exception&) {
  }
  try {
    FontSupport::FontData out;
    FontSupport::ExtractTtfFromTtc(bytes, static_cast<UInt32>(size), out, nullptr, 0);
    Exercise(lib, out.Data(), out.Capacity());
  } catch (const Common::Exception&) {
  }
  return 0;
}
