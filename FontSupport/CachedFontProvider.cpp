/*
 * Passes face lookups, creation from a given source and removal on to the FreeType library,
 * keeping no face or key here; caching is the library's work.
 */
#include "FontSupport/CachedFontProvider.h"

#include "FontSupport/FreeTypeLibrary.h"

namespace kyv {
namespace FontSupport {

std::shared_ptr<FT::FreeTypeFace> CachedFontProvider::GetFace(const FontDescription& request,
                                                              UInt32 size, UInt32 resolution) {
  return m_library->GetFace(request, size, resolution);
}

std::shared_ptr<FT::FreeTypeFace> CachedFontProvider::GetFaceFromSource(
    const FT::FontSource& source, const FontDescription& request, UInt32 size, UInt32 resolution,
    std::shared_ptr<FontData> data, const SymbolMap* symbol_map) {
  // data is this call's own reference, so moving it hands that reference on without a further
  // count.
  return m_library->GetFace(source, request, size, resolution, std::move(data), symbol_map);
}

void CachedFontProvider::ForgetFace(const FontDescription& request, UInt32 size, UInt32 resolution) {
  m_library->Forget(request, size, resolution);
}

}  // namespace FontSupport
}  // namespace kyv
