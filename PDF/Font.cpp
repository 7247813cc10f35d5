#include "PDF/Font.h"

#include <algorithm>
#include <cstdint>

#include "Common/Exception.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/GlyphList.h"
#include "SDF/DocumentResourceCache.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {

// A font already made from the same object is shared, and `impl` then goes.
Font::Font(SDF::SharedResource* impl) {
  if (impl) SDF::AttachSharedResource(m_link, impl);
}

Font::Font(SDF::Obj* font_dict) {
  if (font_dict == nullptr) return;
  // Fonts are shared by the dictionary itself, whichever reference reached it.
  SDF::Obj* dict = font_dict->IsIndirect() ? font_dict->GetDirect(true) : font_dict;
  if (!SDF::FindSharedResource(dict, m_link)) {
    SDF::AttachSharedResource(m_link, FontImpl::CreateImplByType(dict).release());
  }
  if (dynamic_cast<FontImpl*>(m_link.GetResource()) == nullptr) {
    m_link.Attach(nullptr);
    throw Common::Exception("v", __LINE__, __FILE__, "kyv::PDF::Font::Font", "Bad font");
  }
}

Font& Font::operator=(const Font& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

SDF::Obj* Font::GetSDFObj() const {
  SDF::SharedResource* impl = m_link.GetResource();
  return impl ? impl->GetSDFObj() : nullptr;
}

FontImpl* Font::GetFontImpl() const {
  SDF::SharedResource* resource = m_link.GetResource();
  FontImpl* impl = resource != nullptr && resource->GetFamily() == SDF::SharedResource::eFont
                       ? static_cast<FontImpl*>(resource)
                       : nullptr;
  if (impl == nullptr)
    throw Common::Exception("mp_impl", __LINE__, "PDF/Font", "kyv::PDF::Font::GetFontImpl", "Bad font");
  return impl;
}

Font::Type Font::GetType() const { return static_cast<Type>(GetFontImpl()->GetType()); }
bool Font::IsSimple() const { return GetFontImpl()->IsSimple(); }
std::string Font::GetName() const { return GetFontImpl()->GetName(); }
bool Font::IsEmbedded() const { return GetFontImpl()->IsEmbedded(); }
bool Font::IsHorizontalMode() const { return GetFontImpl()->IsHorizontalMode(); }
bool Font::IsSymbolic() const { return GetFontImpl()->IsSymbolic(); }
double Font::GetWidth(UInt32 code) const { return GetFontImpl()->GetWidth(code); }
double Font::GetMissingWidth() const { return GetFontImpl()->GetMissingWidth(); }
double Font::GetAscent() const { return GetFontImpl()->GetAscent(); }
double Font::GetDescent() const { return GetFontImpl()->GetDescent(); }
UInt32 Font::NextCode(const UChar* data, size_t size, UInt32& code) const {
  return GetFontImpl()->NextCode(data, size, code);
}
bool Font::GetGlyphIndex(UInt32 code, UInt32& index) const { return GetFontImpl()->GetGlyphIndex(code, index); }
const FT::GlyphOutline* Font::GetGlyphOutline(UInt32 code) const { return GetFontImpl()->GetGlyphOutline(code); }
UInt16 Font::GetUnitsPerEm() const { return GetFontImpl()->GetUnitsPerEm(); }
UInt32 Font::MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const {
  return GetFontImpl()->MapToUnicode(code, out, capacity);
}
bool Font::GetTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& ranges) const {
  ranges.clear();
  if (!GetFontImpl()->AppendTextCodeRanges(ranges)) {
    ranges.clear();
    return false;
  }
  std::sort(ranges.begin(), ranges.end());
  size_t kept = 0;
  for (const auto& r : ranges) {
    // A damaged entry whose end lies before its start holds no code.
    if (r.first > r.second) continue;
    if (kept > 0 && (ranges[kept - 1].second == UINT32_MAX || r.first <= ranges[kept - 1].second + 1)) {
      ranges[kept - 1].second = std::max(ranges[kept - 1].second, r.second);
      continue;
    }
    ranges[kept++] = r;
  }
  ranges.resize(kept);
  return true;
}

std::string Font::GetLoadError() const { return GetFontImpl()->GetLoadError(); }
SDF::Obj* Font::InitSubstFontDescriptor() const { return GetFontImpl()->InitSubstFontDescriptor(); }
std::recursive_mutex* Font::GetFontMutex() const { return &GetFontImpl()->GetFontMutex(); }
Int32 Font::GetStandardType1FontType() const { return GetFontImpl()->GetStandardType1FontType(); }

namespace {

// Whether a glyph name stands for other text than `unicode`: a ligature
// ("f_f_i", "fi"), a variant form ("i.sc") or another character's name. A
// name no list knows ("g23") says nothing.
bool NamedOtherwise(const std::string& name, UInt32 unicode) {
  if (name.empty()) return false;
  if (name.find_first_of("_.", 1) != std::string::npos) return true;
  const UInt32 named = GlyphNameToUnicode(name.c_str());
  return named != 0 && named != unicode;
}

}  // namespace

bool Font::MapToCharcode(UInt32 unicode, UInt32& code) const {
  FontImpl* impl = GetFontImpl();
  code = 0;
  if (!impl->IsSimple()) return false;
  // The smallest code whose text is the unit, passing over a code whose
  // glyph is named as something else: files map a ligature's code to one
  // of its letters ("f_i" to "i"), and new text written in that code
  // printed the ligature for the letter.
  const auto* simple = dynamic_cast<const SimpleFont*>(impl);
  UInt32 text[4];
  bool found = false;
  for (UInt32 c = 0; c < 256; ++c) {
    if (impl->MapToUnicode(c, text, 4) != 1 || text[0] != unicode) continue;
    if (!found) code = c;
    found = true;
    if (!simple || !NamedOtherwise(simple->GetGlyphName(c), unicode)) {
      code = c;
      return true;
    }
  }
  return found;
}

}  // namespace PDF
}  // namespace kyv
