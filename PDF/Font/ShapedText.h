#pragma once
// Text shaped with OpenType features on a composite font's program (or its
// substitute's): glyph indices and their positions, as a shared result.
#include <vector>

#include "Common/RefCountedObject.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"

namespace kyv {
namespace PDF {

class iShapedText : public RefCountedObject {
public:
  enum Status : Int32 { e_shaped = 0, e_shaped_positions_only = 1, e_not_shaped = 2 };
  enum FailureCause : Int32 {
    e_no_failure = 0,
    e_not_composite_font = 1,
    e_glyph_map_not_identity = 2,
    e_no_font_data = 3,
  };
  // Position units per em.
  virtual double GetPositionScale() const = 0;
  virtual Int32 GetStatus() const = 0;
  virtual Int32 GetFailureCause() const = 0;
  virtual UString GetSourceText() const = 0;
  virtual UInt32 GetGlyphCount() const = 0;
  // Each throws "Index out of range" for an index not below the count.
  virtual Int32 GetGlyph(UInt32 index) const = 0;
  virtual double GetGlyphXPos(UInt32 index) const = 0;
  virtual double GetGlyphYPos(UInt32 index) const = 0;
};

class ShapedTextImpl final : public iShapedText {
public:
  // Keeps the records that are glyphs: filler records of clusters (glyph -1,
  // cluster length 0) are skipped.
  ShapedTextImpl(std::vector<ShapedGlyph> records, const UString& text, const Font& font, double scale,
                 Int32 status, Int32 cause);
  const char* GetTypeName() const override { return "ShapedTextImpl"; }
  double GetPositionScale() const override { return m_scale; }
  Int32 GetStatus() const override { return m_status; }
  Int32 GetFailureCause() const override { return m_cause; }
  UString GetSourceText() const override { return m_text; }
  UInt32 GetGlyphCount() const override { return static_cast<UInt32>(m_glyphs.size()); }
  Int32 GetGlyph(UInt32 index) const override;
  double GetGlyphXPos(UInt32 index) const override;
  double GetGlyphYPos(UInt32 index) const override;

private:
  const ShapedGlyph& At(UInt32 index, const char* function, Int32 line) const;
  std::vector<ShapedGlyph> m_records;
  std::vector<UInt32> m_glyphs;
  UString m_text;
  Font m_font;
  double m_scale;
  Int32 m_status;
  Int32 m_cause;
};

}  // namespace PDF
}  // namespace kyv
