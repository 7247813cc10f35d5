#pragma once
// DrawingML drawing objects as value records, and their collection from a
// parsed shape tree: shapes and connectors, pictures, groups with their
// children, graphic frames with a table. Records own every text they keep,
// so they may outlive the parse tree; children of a group never copy the
// group's properties, and nesting deeper than kMaxGroupDepth is skipped.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OOXML/Base/DrawingMLValues.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class PresetShapeGeometry;
struct DrawingContext;
struct FlowTextBody;

constexpr UInt32 kMaxGroupDepth = 64;
// A gradient keeps at most this many stops, as a VML fill's "colors" do;
// each stop costs work wherever the gradient is copied or painted.
constexpr size_t kMaxGradientStops = 64;

// Keeps at most `most` (at least 2) of `items`, evenly spaced, the first and
// the last among them.
template <class T>
void KeepEvenlySpaced(std::vector<T>& items, size_t most) {
  const size_t n = items.size();
  if (most < 2 || n <= most) return;
  // The i-th kept index never falls below i, so moving forward is safe.
  for (size_t i = 1; i < most; ++i) items[i] = std::move(items[i * (n - 1) / (most - 1)]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(most), items.end());
}

struct FlowNonVisualProperties {
  UInt32 m_id = 0;
  std::string m_name;
  std::string m_description;
  std::string m_title;
  bool m_hidden = false;
};

// a:xfrm (or p:xfrm): EMU, degrees.
struct FlowTransform {
  std::optional<Int64> m_x, m_y, m_cx, m_cy;
  std::optional<Int64> m_child_x, m_child_y, m_child_cx, m_child_cy;
  std::optional<double> m_rotation;
  std::optional<bool> m_flip_h;
  std::optional<bool> m_flip_v;

  // What the source states replaces; the rest stays.
  void Merge(const FlowTransform& source);
};

struct FlowGeometry {
  std::string m_preset;  // empty for a custom geometry
  std::map<std::string, std::string> m_adjustments;
  // The custom geometry, unevaluated; shared by copies of the record.
  std::shared_ptr<const PresetShapeGeometry> m_custom;
};

struct FlowShapeProperties {
  std::optional<FlowTransform> m_xfrm;
  std::optional<FlowGeometry> m_geometry;
  FlowFillProperties m_fill;
  std::optional<FlowOutline> m_line;
  bool m_group_fill = false;  // a:grpFill: the enclosing group's fill
  // The effect list's outer shadow; unset when the properties state no
  // effect list, so that an inherited one holds.
  std::optional<FlowShadow> m_shadow;

  // What the source states replaces; the rest stays.
  void Merge(const FlowShapeProperties& source);
  // A line that is there, not switched off, and painted with a resolved
  // colour or a gradient.
  bool HasVisibleLine() const;
};

struct FlowStyleReference {
  std::optional<UInt32> m_index;
  std::optional<FlowSolidFill> m_color;
};

struct FlowShapeStyle {
  FlowStyleReference m_line_reference;
  FlowStyleReference m_fill_reference;
  FlowStyleReference m_effect_reference;
  FlowStyleReference m_font_reference;
};

// a:tbl: widths and heights in EMU.
struct FlowTableCell {
  std::string m_text;  // the paragraphs' plain text, one line each
  // The cell's a:txBody as paragraphs (null without one); shared, so
  // copies of the table keep one body.
  std::shared_ptr<FlowTextBody> m_text_body;
  // tcPr anchor: 0 top, 1 centre, 2 bottom.
  UInt8 m_anchor = 0;
  std::string m_vertical;  // tcPr vert, as written ("horz" when absent)
  Int32 m_grid_span = 1, m_row_span = 1;
  bool m_h_merge = false, m_v_merge = false;
  // Margins in EMU; an empty tcPr gives 0.1/0.05/0.1/0.05 inch.
  Int64 m_margin_left = 91440, m_margin_right = 91440, m_margin_top = 45720, m_margin_bottom = 45720;
  FlowFillProperties m_fill;
  std::optional<FlowOutline> m_left, m_right, m_top, m_bottom;
};

struct FlowTable {
  std::vector<Int64> m_grid;
  std::vector<Int64> m_row_heights;
  std::vector<std::vector<FlowTableCell>> m_rows;
  std::string m_style_id;
  bool m_first_row = false, m_band_rows = false;
  bool m_last_row = false, m_first_col = false, m_last_col = false, m_band_cols = false;
};

struct FlowDrawingObject {
  enum Kind : UInt8 { kShape, kConnector, kPicture, kGroup, kGraphicFrame };
  Kind m_kind = kShape;
  FlowNonVisualProperties m_non_visual;
  FlowShapeProperties m_shape_properties;
  std::optional<FlowShapeStyle> m_style;
  std::optional<FlowBlipFill> m_picture;  // p:pic's blipFill
  std::vector<std::shared_ptr<const FlowDrawingObject>> m_children;  // groups
  std::optional<FlowTable> m_table;  // graphic frames
  // A graphic frame's chart (c:chart or cx:chart): the relationship id of
  // its chart part, resolved when the frame is drawn.
  std::string m_chart_id;
  std::shared_ptr<const FlowTextBody> m_text_body;  // shapes with a txBody
};

// The objects of a p:spTree (or a p:grpSp's children); objects that do not
// read are skipped with a warning in the context.
std::vector<std::shared_ptr<const FlowDrawingObject>> CollectShapeTree(const XML::ParserBranchBase& tree,
                                                                       DrawingContext& ctx);

// One object element (p:sp, p:pic, p:grpSp, p:graphicFrame, or a
// word-processing wps:wsp or wpg:wgp); null, with a warning when it fails,
// for anything else.
std::shared_ptr<const FlowDrawingObject> CollectDrawingObject(const XML::ParserBranchBase& element,
                                                              DrawingContext& ctx);

// ---- Readers of the DrawingML elements ----
// The colour child of a node (srgbClr, sysClr, schemeClr, prstClr, hslClr,
// scrgbClr) with its transforms.
void CollectColorChoice(FlowSolidFill& fill, const XML::ParserBranchBase* node);
// One colour element itself, with its transforms, into `fill` (its resolved
// colour not yet computed); false when it is no colour element.
bool CollectColorElement(FlowSolidFill& fill, const XML::ParserBranchBase* element);
// An a:effectLst's outer shadow (a record without one when it has none).
FlowShadow CollectEffectList(const XML::ParserBranchBase* effect_list);
// The fill child of a node (noFill, solidFill, gradFill, blipFill, pattFill,
// grpFill); true when it found one.
bool CollectFill(FlowFillProperties& fill, const XML::ParserBranchBase* node, bool* group_fill = nullptr);
// One fill element itself; false when it is none.
bool CollectFillElement(FlowFillProperties& fill, const XML::ParserBranchBase* fill_element,
                        bool* group_fill = nullptr);
void CollectLine(FlowOutline& line, const XML::ParserBranchBase* ln);
void CollectTransform(FlowTransform& xfrm, const XML::ParserBranchBase* xfrm_element);
void CollectGeometry(FlowGeometry& geometry, const XML::ParserBranchBase* node, DrawingContext& ctx);
void CollectShapeProperties(FlowShapeProperties& properties, const XML::ParserBranchBase* sp_pr,
                            DrawingContext& ctx);
void CollectShapeStyle(FlowShapeStyle& style, const XML::ParserBranchBase* style_element);

// Attribute and child access by local name, for any parsed element.
std::optional<std::string> AttributeText(const XML::ParserBranchBase* element, const char* local_name);
// The key under which a drawing context's parts hold the picture that a
// legacy (VML) drawing keeps for the shape of this id, the picture of an
// embedded object stored without one of its own.
std::string LegacyPictureKey(const std::string& shape_id);
const XML::ParserBranchBase* FindChild(const XML::ParserBranchBase* element, const char* local_name);
// The text content of an element, typed or not.
std::string ElementText(const XML::ParserBranchBase* element);

}  // namespace OOXML
}  // namespace kyv
