#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Common/RefPtr.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
class UString;
namespace FontSupport {
class FontDescription;
}
namespace SDF {
class Obj;
class SDFDoc;
class SharedResource;
}  // namespace SDF
namespace FT {
class FreeTypeFace;
struct GlyphOutline;
}  // namespace FT
namespace PDF {

class FontImpl;
class iShapedText;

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
  // The codes that can have text, as ascending, disjoint and non-adjacent
  // [first, last] ranges: every code MapToUnicode gives a value for lies in
  // one (a range may hold codes without text too). False, with no ranges,
  // when the font's text source cannot be listed: then any code may have
  // text. Lets a reverse table be built without asking every code.
  bool GetTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>& ranges) const;
  // Why the embedded program is not drawn (empty when it is or when none).
  std::string GetLoadError() const;
  // The descriptor of what draws a font without a usable program (see
  // FontImpl::InitSubstFontDescriptor); a Type 0 font answers for its
  // descendant.
  SDF::Obj* InitSubstFontDescriptor() const;
  std::recursive_mutex* GetFontMutex() const;
  // The standard font a simple font stands for (0 Times-Roman .. 13
  // ZapfDingbats), 14 for none.
  Int32 GetStandardType1FontType() const;
  // The one-byte code of a simple font that shows the UTF-16 unit; false
  // (code 0) when none does.
  bool MapToCharcode(UInt32 unicode, UInt32& code) const;

  // `text` shaped with OpenType features on the program of a Type 0 font
  // (or its substitute's): glyph indices and positions in 1/4000 em. Other
  // fonts, and fonts without program data, give no glyphs and say why.
  RefPtr<iShapedText> GetShapedText(const UString& text) const;

  // Makes sure the font can draw `text`: a font drawn through a substitute
  // chosen for a description gets a substitute that covers it.
  void PrepareToRenderText(const UString& text) const;

  // The font for a description in `doc`: an Identity-H Type 0 font whose
  // CIDFontType0 descendant has no program and is drawn through the
  // substitute chosen for the description; the save replaces it by an
  // embedded subset. One font per name, character set, loose-match flag and
  // mode and document: a second request finds the first in the registry of
  // created fonts. `name` (UTF-8, null for none) replaces the composed
  // BaseFont when at least as long. `mode`: 0 codes are UTF-16 units, 1
  // codes are glyph indices of the substitute, negative neither.
  static void CreateIdentityFont(Font& out, SDF::SDFDoc& doc, const FontSupport::FontDescription& desc,
                                 StringRef name, Int32 mode);

private:
  // The editing engine's font class and the shaped-text hook build on this
  // word; it is kept so that the link stays the handle's second word.
  [[maybe_unused]] void* m_reserved = nullptr;
  SDF::SharedResourceLink m_link;
};

}  // namespace PDF
}  // namespace kyv
