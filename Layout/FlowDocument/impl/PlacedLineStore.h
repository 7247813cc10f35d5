#pragma once
// The placements of one line: runs of glyphs of one style and direction,
// reordered into visual order for right-to-left text, and the stretching
// of justified lines over their spaces and East Asian punctuation.
#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FontRequest.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

class iTextStyle;

// A run of glyphs of one style and one direction on a line.
class iContentElement;

struct PlacedPiece {
  const iTextStyle* style = nullptr;
  // The style whose font sets the line height, when not `style`.
  const iTextStyle* metrics_style = nullptr;
  std::shared_ptr<FT::FreeTypeFace> face;
  FontSupport::FontRequest request;
  std::vector<FT::cGlyphPos> glyphs;  // x from the piece's start
  // The size (1/64 pt) superscript and subscript glyphs were shaped at,
  // which they are drawn at too; 0 for the style's own.
  UInt32 script_size64 = 0;
  // Glyphs from `first` on that belong to another face (a fallback for
  // characters `face` lacks), up to the next entry; a null face goes back
  // to `face`. Sorted by `first`.
  struct FaceRun {
    UInt32 first = 0;
    std::shared_ptr<FT::FreeTypeFace> face;
  };
  std::vector<FaceRun> face_runs;
  // The font's ascent, descent (negative, below the baseline) and gap.
  TextMetrics metrics{};
  std::string text;
  Int32 x = 0;       // from the line's start
  Int32 width = 0;
  Int32 baseline = 0;  // shift of the baseline, negative is up
  UInt8 level = 0;     // bidi embedding level
  bool label = false;
  bool tab_leader = false;
  std::string link;
  // Text without a strong direction (spaces, digits, punctuation): its
  // level comes from its neighbours when the line is reordered.
  bool neutral = false;
  // Glyphs that take extra width in a justified line, and how: 0 after the
  // glyph, 5 before it (an opening bracket moves to the end of its cell),
  // 6 half before it (a centred dot, colon or semicolon).
  std::vector<UInt32> stretch;
  std::vector<UInt8> stretch_kind;
  // A picture, anchor or fixed content standing on the baseline: its box is
  // `width` x `object_height`.
  const iContentElement* object = nullptr;
  Int32 object_size[2] = {0, 0};
  Int32 object_depth = 0;
};

// The placements of one line, kept for reordering into visual order.
class PlacedLineStore {
public:
  void Clear() { m_pieces.clear(); }
  void AddElement(PlacedPiece piece) { m_pieces.push_back(std::move(piece)); }
  std::vector<PlacedPiece>& Pieces() { return m_pieces; }
  const std::vector<PlacedPiece>& Pieces() const { return m_pieces; }
  // Puts the pieces in visual order by their embedding levels and lays
  // them out from the line's start again; their total width is kept.
  void Reorder(bool rtl_paragraph);

private:
  std::vector<PlacedPiece> m_pieces;
};

// The stretching of a justified line: the room left spread over the
// stretch points (spaces inside the line).
struct JustificationState {
  bool justify = false;
  Int32 stretch_points = 0;
  std::vector<Int32> extras;
  // Spreads `room` over the line's stretch points; a last line and a line
  // without stretch points stay as they are. Returns whether it stretched.
  bool Justify(PlacedLineStore& line, Int32 room, bool last_line);
};

}  // namespace Layout
}  // namespace kyv
