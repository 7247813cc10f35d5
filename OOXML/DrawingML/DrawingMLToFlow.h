#pragma once
// Collected DrawingML objects into flow content: each object becomes a
// floating box at its place with its drawing as fixed content (a group is
// one box holding all its children); shapes draw their preset or custom
// geometry with fill and outline, pictures become images, tables flow
// tables. An object that fails is replaced by nothing and reported.
#include <memory>
#include <optional>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"

namespace kyv {
namespace Layout {
class iContentNode;
}
namespace OOXML {

struct DrawingContext;

// The chain of enclosing groups, shared and never copied into the
// children: each level holds its map from child to page space (EMU) and
// the group's own properties (for a:grpFill).
struct GroupFrame {
  Common::Matrix2D m_to_page;
  const FlowShapeProperties* m_properties = nullptr;
  std::shared_ptr<const GroupFrame> m_parent;
  UInt32 m_depth = 0;
};

// The grey frame with a red cross that stands in for an object that cannot
// be drawn: width and height in twips, rotation in degrees.
Layout::BasicContentBuffer MakePlaceholderContent(Int32 width, Int32 height, double rotation);

// The gradient for a box of width x height (1/40 point); a gradient without
// stops throws "IsValid()".
Layout::Gradient GetLayoutGradient(const FlowGradientFillProperties& gradient, Int32 width, Int32 height);

// A line is drawn when it states no "noFill" and has a positive or default
// width.
bool IsLineVisible(const std::optional<FlowOutline>& line);

// The properties a shape is drawn with: the theme's styles its style
// references name (their placeholder colour replaced), then its own, its
// colours resolved in the context.
FlowShapeProperties EffectiveShapeProperties(const FlowDrawingObject& object, const GroupFrame* frame,
                                             DrawingContext& ctx);

// The drawing state of a shape's fill and outline, for a box of width x
// height in 1/40 point. A fill that cannot be used is left out with a
// warning.
ShapeDrawState MakeShapeDrawState(const FlowShapeProperties& properties, Int32 width, Int32 height,
                                  DrawingContext& ctx);

// The shape's geometry drawn in its own box (origin at its top-left) into
// `out`, with fill, outline and arrowheads; false when it has nothing to
// draw.
bool DrawShapeGeometry(const FlowShapeProperties& properties, Layout::BasicContentBuffer& out, DrawingContext& ctx);

// The matrix from an object's own box to its parent's space (EMU).
Common::Matrix2D ObjectToParent(const FlowTransform& xfrm);
// The matrix from a group's child space to its parent's space (EMU).
Common::Matrix2D GroupChildToParent(const FlowTransform& xfrm);

// One object as flow content under `parent`; `extent` (EMU), when given,
// is the size its anchor gives it, also when its own transform has none.
void DrawingObjectToFlow(const FlowDrawingObject& object, Layout::iContentNode& parent, DrawingContext& ctx,
                         std::optional<std::pair<Int64, Int64>> extent = std::nullopt);

// Every object as flow content under `parent`. The content may name images
// kept in the context: it must be written while the context lives.
void DrawingObjectsToFlow(const std::vector<std::shared_ptr<const FlowDrawingObject>>& objects,
                          Layout::iContentNode& parent, DrawingContext& ctx);

// The value congruent to `a` modulo 2p that lies in (-2p, 0]: the phase of
// a tile grid of period p, whose pairs of mirrored tiles keep in step.
double ReducePhase(double a, double p);

// A tiled picture fill (a:tile) laid over a shape: the tile's size and the
// grid's phase (1/40 point, from the shape's top-left), how many tiles
// cover the shape, and the flips.
struct PictureTiling {
  Int32 tile_width = 0, tile_height = 0;
  double phase_x = 0, phase_y = 0;
  Int32 columns = 1, rows = 1;
  bool flip_x = false, flip_y = false;
};
// The tiling of an image of image_w x image_h inches over a shape of
// shape_w x shape_h inches; nothing for a tile below 1/1440 inch. The
// alignment and flip are the tile's words ("tl" ... "br", "x", "y", "xy").
std::optional<PictureTiling> ComputePictureTiling(const TileInfo& tile, const std::string& alignment,
                                                  const std::string& flip, double image_w, double image_h,
                                                  double shape_w, double shape_h);

}  // namespace OOXML
}  // namespace kyv
