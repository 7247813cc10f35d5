#pragma once
// A worksheet's drawing part: each anchored object (shape, connector,
// picture, group, graphic frame with a chart) with the anchor that places
// it by cells or by position, and the context its objects are drawn in.
// The context keeps the pictures the objects name, so it lives as long as
// the sheet record, past the writing of the pages.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/FlowStructsExcel/FlowSheetRecords.h"
#include "OOXML/Workbook/SheetConstructionContext.h"

namespace kyv {
namespace OPC {
class Part;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace Excel {

// Anchors read from one drawing at most; the rest are left out.
constexpr size_t kMaxSheetAnchors = 10000;

// A cell corner: 0-based column and row, offsets into the cell in EMU.
struct FlowAnchorMarker {
  std::optional<UInt32> m_column;
  std::optional<Int64> m_column_offset;
  std::optional<UInt32> m_row;
  std::optional<Int64> m_row_offset;
};

// A cell position as an anchor reports it: 1-based, -1 when not given.
struct FlowAnchorCell {
  Int32 row = -1;
  Int32 column = -1;
  bool operator==(const FlowAnchorCell&) const = default;
};

// The state of the form control a drawing shape stands for.
struct FlowFormControlState {
  std::string m_object_type;  // "CheckBox", "Radio", "Drop" ...; empty for none
  bool m_checked = false;
  std::string m_list_range;  // fmlaRange
  UInt32 m_selection = 0;    // sel
};

// One anchored object: an absolute anchor (position and extent), a
// one-cell anchor (from marker and extent) or a two-cell anchor (from and
// to markers).
struct FlowAnchorBase {
  enum Kind : UInt8 { kAbsolute, kOneCell, kTwoCell };
  Kind m_kind = kTwoCell;
  std::optional<FlowAnchorMarker> m_from, m_to;
  std::optional<std::pair<Int64, Int64>> m_position;  // EMU from the sheet origin
  std::optional<std::pair<Int64, Int64>> m_extent;    // EMU
  std::string m_edit_as;
  std::shared_ptr<const FlowDrawingObject> m_object;
  std::optional<FlowFormControlState> m_control;  // when the shape is a form control

  // (from, to) cells: one- and two-cell anchors give their from cell when
  // the marker has both a column and a row, two-cell anchors their to cell
  // likewise; the rest stays (-1, -1).
  std::pair<FlowAnchorCell, FlowAnchorCell> AnchorRange() const;
};

struct FlowSheetDrawing {
  std::vector<FlowAnchorBase> m_anchors;
  std::map<std::string, std::string> m_pictures;  // relationship id to bytes
  // Picture keys whose part did not read (missing, too large, over the
  // budget), so that repeated objects do not read it again.
  std::set<std::string> m_unread_pictures;
  SheetConstructionContext m_context;
};

// The anchors of a parsed xdr:wsDr element; objects that do not read are
// left out with a warning in the context. At most kMaxSheetAnchors.
void CollectSheetAnchors(const XML::ParserBranchBase& drawing, FlowSheetDrawing& out);

// The pictures the drawing's blips name, read from `part`'s relationships
// (each at most 64 MB, all together at most `budget` bytes, which is
// lowered by what is read).
void CollectSheetPictures(const XML::ParserBranchBase& drawing, OPC::Part* part, FlowSheetDrawing& out,
                          Int64& budget);

// The legacy VML drawing a sheet's legacyDrawing names (relationship
// `relationship_id` of `sheet_part`), as anchors added to `out`:
// - with `comments_as_displayed` (pageSetup cellComments="asDisplayed"),
//   the comment boxes shown on the sheet (x:ClientData ObjectType="Note"
//   with x:Visible), each a rectangle in its fill and outline holding the
//   comment's text from the sheet's comments part;
// - the pictures (v:image, v:shape with v:imagedata), read from the VML
//   part's relationships within `budget` (lowered by what is read).
// Shapes are placed by their x:Anchor (columns and rows with pixel
// offsets), else by their style's absolute position. What does not read
// is left out with a warning in out.m_context. Returns the anchors added.
size_t CollectSheetLegacyDrawing(OPC::Part* sheet_part, const std::string& relationship_id, bool comments_as_displayed,
                                 FlowSheetDrawing& out, Int64& budget);

// The comments of the sheet's comments part as plain text, by row and then
// column, each cut into its lines; at most the legacy drawing's shape count.
// A comments part that does not read is told in `warnings`.
std::vector<FlowEndComment> CollectSheetCommentTexts(OPC::Part* sheet_part, std::vector<std::string>& warnings);

// The pictures of a sheet's `controls` or `oleObjects` element: each
// control or OLE object of a markup-compatibility choice whose controlPr
// or objectPr names a picture part (its cached preview) and anchors it by
// two cells becomes a picture anchor of `out`, its bytes read within
// `budget`. The legacy drawing's picture of the same shape (already in
// `out`, placed by its client anchor) is then dropped, so the object shows
// once. Objects without such a picture keep their legacy one. What does
// not read is left out with a warning. Returns the anchors added.
size_t CollectSheetObjectPictures(const XML::ParserBranchBase& holder, OPC::Part* sheet_part, FlowSheetDrawing& out,
                                  Int64& budget);

// The states of the worksheet's form controls (its controls element, or
// the one in the choice of a markup-compatibility block), read from their
// control-properties parts, given to the drawing's shapes of the same id.
// Check boxes, option buttons, group boxes, labels, list boxes and
// drop-downs are then shown, though their shapes are saved hidden; a
// control whose controlPr says it does not print is hidden. Shapes named
// "[b2x]CheckBox:1" or "[b2x]Radio:0" (a converted binary workbook's check
// boxes and option buttons) take their kind and state from the name.
void ApplyFormControlStates(const XML::ParserBranchBase& worksheet, OPC::Part* sheet_part, FlowSheetDrawing& drawing);

// A check box or option button as it prints: a group of its box (ticked,
// or dotted when chosen) at the left and the shape with its text moved
// right of the box. Other shapes are returned as they are.
FlowDrawingObject WithFormControlMark(const FlowDrawingObject& shape, const FlowFormControlState& state);

// The pictures of a sheet's legacyDrawingHF (relationship `relationship_id`
// of `sheet_part`), by slot: shape id "LH", "CH", "RH", "LF", "CF", "RF"
// (any case) gives slots 1 to 6, an empty id slot 0, other shapes none.
// Each takes its imagedata's picture (read within `budget`, each part
// once; the first shape with a picture fills its slot) and its style's
// width and height in pixels ("pt" and "in" converted at 96 an inch). What
// does not read is left out with a warning in `warnings`.
struct SheetHeaderFooterPicture {
  std::string image;  // the image part's name; empty for an empty slot
  double width = 0, height = 0;
  std::shared_ptr<const std::vector<UInt8>> bytes;
};
std::vector<SheetHeaderFooterPicture> CollectHeaderFooterPictures(OPC::Part* sheet_part,
                                                                  const std::string& relationship_id, Int64& budget,
                                                                  std::vector<std::string>& warnings);

// The bytes of a part, or nothing when it has none or more than `limit`
// (then `*too_large` is set, when given).
std::string ReadSheetPartBytes(OPC::Part* part, Int64 limit, bool* too_large = nullptr);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
