#pragma once
// Floating tables, framed paragraphs and anchored drawings of Word documents
// as floating-box settings: reference areas, alignments, offsets, wrap,
// distances, contours and sizes, in flow units (1/40 point) unless a member
// says otherwise. ApplyToFloatingBox gives them to a flow floating box.
#include <array>
#include <optional>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"
#include "OOXML/FlowStructsWord/WordTableRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleFloatingBox;
class SimpleTable;
class iContentNode;
}
namespace OOXML {
struct WordConverterState;
namespace wp {
namespace CT {
class Anchor;
}
}  // namespace wp

struct FloatingBoxSettings {
  Int32 horizontal_area = 0;  // 1 page, 2 margin, 4 column, 6 character, 7 paragraph/text, 8 left margin...
  Int32 vertical_area = 0;
  std::optional<UInt8> horizontal_alignment;
  std::optional<UInt8> vertical_alignment;
  std::optional<Int32> horizontal_offset;
  std::optional<Int32> vertical_offset;
  Int32 wrap_mode = 0;  // 1 none, 2 through, 4 tight, 5 around, 6 top and bottom
  std::array<std::optional<Int32>, 4> distance{};  // sides 0 left, 1 top, 2 right, 3 bottom
  std::optional<bool> allow_overlap;
  std::optional<bool> behind_text;
  std::optional<Int64> z_order;
  std::optional<bool> layout_in_cell;
  bool office_positioned = false;
  bool rectangular_wrap = false;
  std::vector<std::pair<Int32, Int32>> contour;
  // The frame content box.
  Int32 horizontal_sizing = 0;
  std::optional<double> width;   // points
  std::optional<double> height;  // points
  Int32 width_rule = 0;
  Int32 height_rule = 0;
  Int32 vertical_rule = 0;
  // The box inside an anchored drawing, points.
  double inner_width = 0;
  double inner_height = 0;
  double rotation = 0;  // degrees
};

// w:tblpPr into a table position record.
TablePositionRecord ReadTablePosition(const XML::ParserBranchBase* tblp_pr);
// A left or right distance in compatibility mode 15: the nearest multiple of
// 14.4 twips (halves away from zero), truncated, in single precision as
// Word computes it.
Int32 SnapFloatDistance(Int32 twips);
// The floating box of a floating table.
FloatingBoxSettings CreateFloatingBox(const TablePositionRecord& position, WordConverterState& state);
// The table position record of a table in a paragraph frame.
TablePositionRecord TablePositionFromFrame(const FrameRecord& frame);
// A paragraph frame; `left_page_margin` is the current section's, in points.
FloatingBoxSettings ApplyFrameProperties(const FrameRecord& frame, double left_page_margin, WordConverterState& state);
// A wp:anchor; `own_contour` tells whether the picture has a contour of its own.
FloatingBoxSettings DrawingAnchorToFloatingBox(const wp::CT::Anchor& anchor, WordConverterState& state,
                                               bool own_contour = false);

void ApplyToFloatingBox(const FloatingBoxSettings& settings, Layout::SimpleFloatingBox& box);

// The table placement step: a w:tbl with a table position floats in a
// floating box, one in a paragraph frame goes into the frame (consecutive
// tables with equal frames share it), any other stands in `parent`. The
// built flow table is returned; `styles` is the w:styles root or null.
Layout::SimpleTable* BuildTable(WordConverterState& state, XML::ParserBranchBase& tbl, Layout::iContentNode& parent,
                                const XML::ParserBranchBase* styles = nullptr);

}  // namespace OOXML
}  // namespace kyv
