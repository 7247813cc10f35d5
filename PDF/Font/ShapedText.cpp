/*
 * Shapes a Unicode string on a composite font's glyph program and returns the glyphs and positions
 * as a result object that owns its data. GetShapedText first rules out fonts that are not Type 0,
 * then gets the program's bytes from ShapingProgram, opens them as a private face and shapes the
 * UTF-8 text on it. Without a composite font or program bytes the caller gets an empty result with
 * a status and cause; an embedded program that yields no bytes throws instead.
 */
#include "PDF/Font/ShapedText.h"

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/TextShaper.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

// Equals the 64000 passed to OpenFaceFromMemory times the 0.0625 passed to Shape; the three
// numbers have to change together, or positions no longer match the scale reported.
constexpr double kPositionScale = 4000.0;

// The program a composite font's glyph indices refer to: its embedded
// TrueType or compact program, else its substitute face's data.
std::vector<UInt8> ShapingProgram(FontImpl& impl, bool& found) {
  std::vector<UInt8> data;
  found = false;
  auto* type0 = dynamic_cast<Type0Font*>(&impl);
  CIDFont* descendant = type0 != nullptr ? type0->GetDescendant() : nullptr;
  SDF::Obj* fd = descendant != nullptr ? descendant->GetDescriptor() : nullptr;
  SDF::Obj* file = nullptr;
  // The first key present ends the search, usable or not: a descriptor with both FontFile and
  // FontFile2 uses neither and falls through to the active face.
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    if ((file = FindEntry(fd, key)) != nullptr) {
      if (std::string(key) == "FontFile" || !file->IsStream()) file = nullptr;
      break;
    }
  }
  if (file != nullptr) {
    // Set before reading, so an unreadable program comes back as found but empty, which
    // GetShapedText tells apart from having no program.
    found = true;
    if (!ReadFontStream(file, data)) data.clear();
    return data;
  }
  if (FT::FreeTypeFace* face = impl.GetActiveFace()) {
    const auto [bytes, size] = face->GetData();
    if (bytes != nullptr && size > 0) {
      found = true;
      data.assign(bytes, bytes + size);
    }
  }
  return data;
}

}  // namespace

ShapedTextImpl::ShapedTextImpl(std::vector<ShapedGlyph> records, const UString& text, const Font& font,
                               double scale, Int32 status, Int32 cause)
    : m_records(std::move(records)), m_text(text), m_font(font), m_scale(scale), m_status(status), m_cause(cause) {
  // Reads m_records, as the parameter has been moved from. m_glyphs maps public indices to
  // records: with glyphs 5, filler, 7 it holds 0 and 2, so index 1 gives glyph 7.
  for (UInt32 i = 0; i < m_records.size(); ++i)
    if (m_records[i].count != 0 || m_records[i].glyph != -1) m_glyphs.push_back(i);
}

// The accessors pass their own name and line, so the exception points at the public call.
const ShapedGlyph& ShapedTextImpl::At(UInt32 index, const char* function, Int32 line) const {
  if (index >= m_glyphs.size())
    throw Common::Exception("index < m_glyphs.size()", line, "PDF/Font/ShapedTextImpl", function,
                            "Index out of range");
  return m_records[m_glyphs[index]];
}

Int32 ShapedTextImpl::GetGlyph(UInt32 index) const {
  return At(index, "kyv::PDF::ShapedTextImpl::GetGlyph", 93).glyph;
}

double ShapedTextImpl::GetGlyphXPos(UInt32 index) const {
  return At(index, "kyv::PDF::ShapedTextImpl::GetGlyphXPos", 99).x;
}

double ShapedTextImpl::GetGlyphYPos(UInt32 index) const {
  return At(index, "kyv::PDF::ShapedTextImpl::GetGlyphYPos", 105).y;
}

RefPtr<iShapedText> Font::GetShapedText(const UString& text) const {
  if (GetType() != e_Type0)
    return RefPtr<iShapedText>(new ShapedTextImpl({}, text, *this, kPositionScale, iShapedText::e_not_shaped,
                                                  iShapedText::e_not_composite_font));
  FontImpl* impl = GetFontImpl();
  bool found = false;
  std::vector<UInt8> data = ShapingProgram(*impl, found);
  if (!found)
    return RefPtr<iShapedText>(new ShapedTextImpl({}, text, *this, kPositionScale, iShapedText::e_not_shaped,
                                                  iShapedText::e_no_font_data));
  // Only an embedded program gets here, since a face counts as found only with a size above zero.
  if (data.empty())
    throw Common::Exception("read.size() > 0", 565, "PDF/Font", "kyv::PDF::Font::GetShapedText",
                            "Unable to read font data");
  auto* type0 = dynamic_cast<Type0Font*>(impl);
  SDF::Obj* map = type0 != nullptr && type0->GetDescendant() != nullptr
                      ? FindEntry(type0->GetDescendant()->GetSDFObj(), "CIDToGIDMap")
                      : nullptr;
  // A missing map or a stream counts as not identity, which limits the result to positions only.
  const bool identity = map != nullptr && map->IsName() && std::string(map->GetName()) == "Identity";

  // A library, face, shaping font and shaper of this call's own: shaping
  // takes no lock.
  FT::FreeTypeLibrary library;
  std::shared_ptr<FT::FreeTypeFace> face =
      library.OpenFaceFromMemory(data.data(), static_cast<UInt32>(data.size()), StringRef(), 64000, 72);
  TextShaper shaper;
  FeatureFlags flags;
  if (identity) {
    for (UInt32 f : {1u, 2u, 3u, 18u, 12u, 17u, 13u, 11u, 14u}) flags.Enable(f);
  } else {
    // Six of the nine features enabled above are turned off here; 13, 14 and 17 stay on either
    // way.
    for (UInt32 f : {1u, 2u, 3u, 18u, 12u, 11u}) flags.Disable(f);
    for (UInt32 f : {13u, 14u, 17u}) flags.Enable(f);
  }
  std::shared_ptr<FeatureArray> features = shaper.GetFeatures(flags.enabled, flags.disabled);
  const std::string utf8 = text.ConvertToUtf8();
  ShapedRun run = shaper.Shape(StringRef(utf8), face->GetShaperFont(), 0.0625, 0, 0, 0, 0, features.get(), false);
  // Copied, so the result does not depend on the shaper or face, which end with this call.
  std::vector<ShapedGlyph> records(run.glyphs, run.glyphs + run.count);
  return RefPtr<iShapedText>(new ShapedTextImpl(
      std::move(records), text, *this, kPositionScale,
      identity ? iShapedText::e_shaped : iShapedText::e_shaped_positions_only,
      identity ? iShapedText::e_no_failure : iShapedText::e_glyph_map_not_identity));
}

}  // namespace PDF
}  // namespace kyv
