#include "PDF/Font.h"

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "PDF/Font/DocResourceCache.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {

Font::Font(SDF::SharedResource* impl) { m_link.Attach(impl); }

Font::Font(SDF::Obj* font_dict) {
  if (font_dict == nullptr) return;
  SDF::SDFDoc* doc = font_dict->GetDoc();
  SDF::DocImpl* doc_impl = doc ? doc->GetImpl() : nullptr;
  if (doc_impl != nullptr && DocResourceCache::KeyOf(font_dict) != nullptr) {
    Common::RecursiveLockGuard guard(doc_impl->GetResourceLock());
    DocResourceCache* cache = DocResourceCache::ForDoc(doc);
    if (cache != nullptr) {
      if (SDF::SharedResource* found = cache->Find(font_dict)) {
        if (dynamic_cast<FontImpl*>(found) == nullptr)
          throw Common::Exception("v", __LINE__, __FILE__, "kyv::PDF::Font::Font", "Bad font");
        m_link.Attach(found);
        return;
      }
    }
  }
  std::unique_ptr<FontImpl> impl = FontImpl::CreateImplByType(font_dict);
  m_link.Attach(impl.get());
  if (m_link.GetResource() == impl.get()) {
    impl.release();
  } else if (dynamic_cast<FontImpl*>(m_link.GetResource()) == nullptr) {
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
  FontImpl* impl = dynamic_cast<FontImpl*>(m_link.GetResource());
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
std::string Font::GetLoadError() const { return GetFontImpl()->GetLoadError(); }
std::recursive_mutex* Font::GetFontMutex() const { return &GetFontImpl()->GetFontMutex(); }

}  // namespace PDF
}  // namespace kyv
