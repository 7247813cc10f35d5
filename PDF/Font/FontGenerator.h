#pragma once
// Assembles CID-keyed compact font programs (CIDFontType0C) from glyph
// outlines: glyphs are encoded as Type 2 charstrings as they are added, then
// the tables are laid out until every offset they hold is stable. One
// generator serves all fonts of one save and resets itself after each
// program.
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class FontGenerator {
public:
  FontGenerator();

  // The string's SID: the one it got before, else 391 plus the number of
  // strings so far.
  UInt16 AddString(const std::string& text);

  // One glyph: the advance operand width × scale + 0.5 (width in the
  // outline's units), then the outline (ops 1 move, 2 line, 3 cubic, 4
  // quadratic, 6 close; points x, y with y up, in the outline's units)
  // scaled by the scale. Every point widens the bounding box.
  void AddGlyph(double width, const std::vector<double>& points, const std::vector<UInt8>& ops);
  // The charstring of the glyph added last (valid until the next glyph) and
  // the box of its points, x1 > x2 when it has none.
  const UInt8* LastGlyph(UInt32* size, double box[4]) const;
  // A glyph as LastGlyph gave it for the same width, scale and rounding: its
  // charstring is taken as it stands and its box widens the bounding box.
  void AddWrittenGlyph(const UInt8* charstring, UInt32 size, const double box[4]);
  // The rounding grid of coordinates, 0 for none.
  UInt32 GetGrid() const { return m_rounding_flag != 0 ? m_rounding_factor : 0; }

  // The program for the glyphs added so far, named `font_name` (the second
  // name is kept among the strings); `charset` lists the CIDs of glyphs 1
  // onwards. The bytes belong to the generator and stay valid until its next
  // use; null when the layout did not become stable (the glyphs then stay).
  // On success the generator is reset for the next font.
  const UInt8* WriteProgram(UInt32* size, const char* font_name, const char* second_name,
                            const std::vector<UInt16>& charset);

  // Units per em of the source outlines become 1000: scale = 1000 / units.
  void SetScale(double scale) { m_scale = scale; }
  double GetScale() const { return m_scale; }
  // Outline coordinates and the advance are rounded to multiples of
  // 1/factor when `flag` is not 0.
  void SetRounding(UInt32 factor, Int32 flag) {
    m_rounding_factor = factor;
    m_rounding_flag = flag;
  }
  // The vertical extent of the box (outline units), replacing the glyphs'.
  void SetVerticalBounds(double y1, double y2) {
    m_bbox[1] = y1;
    m_bbox[3] = y2;
  }
  // x1, y1, x2, y2 in outline units; x1 > x2 while no point was added.
  const double* GetBBox() const { return m_bbox; }
  UInt32 GetGlyphCount() const { return m_glyph_count; }

  // Forgets the glyphs and strings; scale and rounding stay.
  void Reset();

private:
  struct Layout {
    UInt32 charset = 0, charstrings = 0, fdselect = 0, fdarray = 0, private_offset = 0, private_size = 0;
    bool operator==(const Layout& o) const {
      return charset == o.charset && charstrings == o.charstrings && fdselect == o.fdselect &&
             fdarray == o.fdarray && private_offset == o.private_offset && private_size == o.private_size;
    }
  };
  // One pass over the program with the offsets of `used`; `measured`
  // receives the positions found.
  void WritePass(const Layout& used, Layout& measured, const std::string& font_name,
                 const std::vector<UInt16>& charset);
  void WidenBox(const double box[4]);

  UInt32 m_glyph_count = 0;
  double m_scale = 1.0;
  double m_bbox[4];
  double m_last_box[4];
  UInt32 m_rounding_factor = 0;
  Int32 m_rounding_flag = 0;
  std::map<std::string, UInt16> m_strings;
  std::vector<std::string> m_string_list;
  std::vector<UInt8> m_charstrings;
  std::vector<UInt8> m_program;
  std::vector<UInt32> m_glyph_ends;
};

}  // namespace SDF
}  // namespace kyv
