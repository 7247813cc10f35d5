#pragma once
// Per-document boxes of glyphs in glyph units (font units with y down, or a
// Type 3 font's glyph space): from the outline where there is one, else the
// advance alone. A box is computed once per font and code.
#include <map>
#include <mutex>

#include "Common/Rect.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class Element;
class Font;

class GlyphBboxCache {
public:
  // The document's cache, made on first use.
  static GlyphBboxCache& ForDocument(SDF::SDFDoc& doc);

  bool FindOutlineBox(SDF::Obj* font, UInt32 code, Rect& box);
  bool FindWidthBox(SDF::Obj* font, UInt32 code, Rect& box);
  // An existing entry for the code stays.
  void StoreOutlineBox(SDF::Obj* font, UInt32 code, const Rect& box);
  void StoreWidthBox(SDF::Obj* font, UInt32 code, const Rect& box);
  // The union of the outline boxes stored for the font.
  void GrowUnion(SDF::Obj* font, const Rect& box);
  Rect GetUnion(SDF::Obj* font);

  // The box of a code: cached, else the outline's box from x 0 to at least
  // the advance (true), or the advance alone (false). Blank outlines count
  // as outlines with `keep_blank_outlines`.
  bool CreateGlyphBBox(const Font& font, UInt32 code, Rect& box, bool keep_blank_outlines);

private:
  using Boxes = std::map<SDF::Obj*, std::map<UInt32, Rect>>;
  Boxes m_outline;
  Boxes m_width_only;
  std::map<SDF::Obj*, Rect> m_union;
  std::mutex m_mutex;
};

// The codes of a text element with their positions: one byte per code for
// simple fonts, the element's code lengths otherwise; a four-byte code is a
// UTF-16 surrogate pair and gives its code point.
class CharIterator {
public:
  explicit CharIterator(const Element& element);
  bool Done() const { return m_remaining <= 0; }
  void Next();
  UInt32 GetCode() const { return m_code; }
  double GetX() const { return m_x; }
  double GetY() const { return m_y; }
  Int32 GetLength() const { return m_length; }

private:
  void Refresh();
  Int32 m_remaining = 0;
  const double* mp_pos = nullptr;
  const Int32* mp_lengths = nullptr;
  const UInt8* mp_bytes = nullptr;
  const UInt8* mp_end = nullptr;
  UInt32 m_code = 0;
  double m_x = 0, m_y = 0;
  Int32 m_length = 0;
};

// The text of a text element's codes through its font's Unicode mapping.
UString GetElementUnicodeText(const Element& element);

// Vertical extents of a text element: `below` grows by every glyph's box,
// then spans from the baseline to its top scaled to text space; `above` from
// the baseline to 0.8 of the font size; both mapped by CTM × text matrix.
// False, with both unchanged, for other elements.
bool GetTextElementExtents(const Element& element, Rect& below, Rect& above);

}  // namespace PDF
}  // namespace kyv
