#pragma once
#include <mutex>
#include <string>

#include "Common/Types.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
class SharedResource;
}  // namespace SDF
namespace FT {
class FreeTypeFace;
struct GlyphOutline;
}  // namespace FT
namespace PDF {

class FontImpl;

// A font as callers hold it: a value handle over the implementation that the
// document shares between all handles of one font dictionary. One word comes
// before the link, so the implementation pointer is the handle's second word.
class Font {
public:
  // An empty handle.
  Font() = default;
  // Attaches to the document's implementation for impl's font dictionary;
  // when the document already holds one, that one is shared and `impl` stays
  // the caller's.
  explicit Font(SDF::SharedResource* impl);
  Font(const Font& other) = default;
  Font& operator=(const Font& other);

  // The document's shared implementation for a font dictionary, made by the
  // dictionary's kind on first use; a null object gives an empty handle.
  // Throws "Bad font" when the object already stands for another resource.
  explicit Font(SDF::Obj* font_dict);

  // The kinds GetType returns.
  enum Type { e_Type1 = 0, e_TrueType = 1, e_MMType1 = 2, e_Type3 = 3, e_Type0 = 4, e_CIDType0 = 5, e_CIDType2 = 6 };

  // The font dictionary; null for an empty handle.
  SDF::Obj* GetSDFObj() const;
  SDF::SharedResource* GetImpl() const noexcept { return m_link.GetResource(); }
  const SDF::SharedResourceLink& GetLink() const noexcept { return m_link; }

  // The operations below throw "Bad font" on an empty handle.
  FontImpl* GetFontImpl() const;
  Type GetType() const;
  bool IsSimple() const;
  // The BaseFont name.
  std::string GetName() const;
  bool IsEmbedded() const;
  bool IsHorizontalMode() const;
  bool IsSymbolic() const;
  // 1/1000 of text space.
  double GetWidth(UInt32 code) const;
  double GetMissingWidth() const;
  double GetAscent() const;
  double GetDescent() const;
  // Reads one character code from a string; returns the bytes it took.
  UInt32 NextCode(const UChar* data, size_t size, UInt32& code) const;
  bool GetGlyphIndex(UInt32 code, UInt32& index) const;
  // The glyph outline of a code in font units (GetUnitsPerEm per em, y up),
  // cached by the font; null for fonts without outlines (Type 3).
  const FT::GlyphOutline* GetGlyphOutline(UInt32 code) const;
  UInt16 GetUnitsPerEm() const;
  // At most capacity code points; returns how many were written.
  UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) const;
  // Why the embedded program is not drawn (empty when it is or when none).
  std::string GetLoadError() const;
  std::recursive_mutex* GetFontMutex() const;

private:
  // The editing engine's font class and the shaped-text hook build on this
  // word; it is kept so that the link stays the handle's second word.
  [[maybe_unused]] void* m_reserved = nullptr;
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv
