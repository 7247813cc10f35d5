#pragma once
// A Word drawing's frame (wp:inline or wp:anchor) as a record: its extent,
// positions, wrap and relative sizes, read without the drawing itself, and
// resolved against the section page. The Word converter calls
// ReadWordDrawingAnchor for each w:drawing and places the graphic the
// record names.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

// The section page in twips: size and margins (left, top, right, bottom).
struct WordPageGeometry {
  Int32 width_twips = 12240, height_twips = 15840;
  std::array<Int32, 4> margins_twips{1440, 1440, 1440, 1440};
};

// wp:positionH or wp:positionV.
struct FlowWordDrawingPosition {
  std::string relative_from;     // as written: "page", "margin", "column", "paragraph" ...
  std::optional<std::string> align;  // "left", "center", "right", "top", "bottom", "inside", "outside"
  std::optional<Int64> offset;   // EMU, saturated
  std::optional<double> percent;  // wp14:pctPosHOffset / pctPosVOffset as a fraction
};

struct FlowWordDrawingWrap {
  enum Kind : UInt8 { kNone, kSquare, kTight, kThrough, kTopAndBottom };
  Kind kind = kNone;
  std::string side = "bothSides";  // wrapText
  std::vector<std::pair<Int64, Int64>> polygon;  // wrapPolygon vertices, in 21600ths of the extent
};

// wp14:sizeRelH or wp14:sizeRelV.
struct FlowWordRelativeSize {
  std::string relative_from;  // "page", "margin", "leftMargin", "topMargin" ...
  double fraction = 0;        // pctWidth / pctHeight, 100000 being the whole
};

struct FlowWordDrawingAnchor {
  bool is_inline = true;
  Int64 cx = 0, cy = 0;                  // wp:extent, EMU
  std::array<Int64, 4> effect_extent{};  // left, top, right, bottom, EMU
  std::array<Int64, 4> distances{};      // distL, distT, distR, distB, EMU
  FlowWordDrawingPosition horizontal, vertical;
  bool simple_position = false;
  Int64 simple_x = 0, simple_y = 0;
  bool behind_text = false, allow_overlap = true, layout_in_cell = true, locked = false, hidden = false;
  Int64 z_order = 0;  // relativeHeight
  FlowWordDrawingWrap wrap;
  std::optional<FlowWordRelativeSize> relative_width, relative_height;
  std::string name, description;
  std::string graphic_uri;  // a:graphicData uri
  // The a:graphicData element: valid as long as the parse tree it came from.
  const XML::ParserBranchBase* graphic_data = nullptr;
};

// wp:inline or wp:anchor; anything else gives an inline record of size 0.
// Lengths that overflow saturate; values that do not read are left at
// their defaults with a note in `warnings` (may be null).
FlowWordDrawingAnchor ReadWordDrawingAnchor(const XML::ParserBranchBase* frame,
                                            std::vector<std::string>* warnings = nullptr);

// The drawing's size (EMU) on `page`: a relative size, when given and
// positive, over the length its relativeFrom names; an unknown relativeFrom
// keeps the extent, with a note.
std::pair<Int64, Int64> ResolveWordDrawingExtent(const FlowWordDrawingAnchor& anchor, const WordPageGeometry& page,
                                                 std::vector<std::string>* warnings = nullptr);

// The top-left (EMU from the page's top-left) of an anchored drawing of
// `size` positioned against the page or its margins (a column is the
// margin box of a one-column section); none for positions the flow decides
// (paragraph, character, line) and for inline drawings. `odd_page` decides
// inside and outside.
std::optional<std::pair<Int64, Int64>> ResolveWordDrawingPosition(const FlowWordDrawingAnchor& anchor,
                                                                  const WordPageGeometry& page,
                                                                  std::pair<Int64, Int64> size, bool odd_page = true);

}  // namespace OOXML
}  // namespace kyv
