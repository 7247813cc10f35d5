/*
 * Declares the provider that fronts the FreeType library: lookups through the common provider
 * interface, plus calls that make a face from a known source or drop one. It stores only a plain
 * pointer back to the library, so each call relies on that library still being alive.
 */
#pragma once
#include <memory>

#include "FontSupport/FontDataCache.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/iFontProvider.h"

namespace kyv {
namespace FT {
// Declarations suffice, as this header uses both types only through pointers and references.
class FontSource;
class FreeTypeLibrary;
}
namespace FontSupport {

// Answers from the FreeType library's face cache; owned by the library.
class CachedFontProvider : public iFontProvider {
public:
  explicit CachedFontProvider(FT::FreeTypeLibrary* library) : m_library(library) {}

  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontDescription& request, UInt32 size,
                                            UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("CachedFontProvider"); }

  std::shared_ptr<FT::FreeTypeFace> GetFaceFromSource(const FT::FontSource& source,
                                                      const FontDescription& request, UInt32 size,
                                                      UInt32 resolution,
                                                      std::shared_ptr<FontData> data,
                                                      const SymbolMap* symbol_map);
  void ForgetFace(const FontDescription& request, UInt32 size, UInt32 resolution);

private:
  // Not owned: nothing here deletes it.
  FT::FreeTypeLibrary* m_library;
};

}  // namespace FontSupport
}  // namespace kyv
