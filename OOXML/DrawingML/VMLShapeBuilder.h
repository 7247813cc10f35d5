#pragma once
// The geometry of legacy VML shapes (v:rect, v:roundrect, v:oval, v:line,
// v:polyline, v:shape with its own path or its v:shapetype's, v:group) with
// their fills and strokes, drawn through the path commands into a content
// buffer. Positions, wraps, pictures and text boxes stay with the
// converter that places the shape.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class BasicContentBuffer;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

struct DrawingContext;

// Groups nested deeper than this are left out, with a warning.
constexpr UInt32 kMaxVMLGroupDepth = 64;
// Path commands read from one shape's path text are capped.
constexpr size_t kMaxVMLPathLength = 1 << 20;

// A CSS-like length of a VML style ("72pt", "1in", "2.5cm", "96px"; a bare
// number is pixels), in points, computed in double and saturated at
// +-14400 points; nullopt for text that is not a number.
std::optional<double> ReadVMLLength(std::string_view text);
// A VML style attribute ("width:72pt;height:1in") as its properties; keys
// and values trimmed, at most 256 of them.
std::map<std::string, std::string> ReadVMLStyle(std::string_view style);
// A VML colour ("#f00", "#FF0000", "red", "black [3213]", "window") as an
// opaque ARGB word; nullopt for "none", an empty or an unknown colour and
// for derived colours ("fill darken(118)").
std::optional<UInt32> ReadVMLColor(std::string_view text);
// A VML fraction ("0.5", "50%", "32768f" in 1/65536) clamped to [0, 1].
std::optional<double> ReadVMLFraction(std::string_view text);

// A shape's wrap outline ("wrapcoords": x y pairs separated by spaces, in
// 21600ths of the shape's width and height) as its points, at most 10,000;
// nullopt for an empty text, an odd count or a piece that is not a number.
std::optional<std::vector<std::pair<Int64, Int64>>> ReadVMLWrapCoords(std::string_view text);

// The box (left, top, width, height in points) a v:line's ends or a
// v:polyline's points span, in the space its position is given in; nullopt
// for other elements and for points that do not read.
std::optional<std::array<double, 4>> VMLPointsBox(const XML::ParserBranchBase& shape);

// The text of a WordArt shape (v:textpath, switched on in the shape or its
// shape type) with its typeface and colour.
struct VMLTextPath {
  std::string text;
  size_t characters = 0;  // the text's characters (not bytes)
  std::string font_family;  // empty when the style names none
  UInt32 color = 0xFF000000u;
  bool bold = false, italic = false;
  // A gradient fill paints the letters: its stops (position 0..1, ARGB) in
  // order, linear at `gradient_angle` degrees (clockwise from left to
  // right) or radial from the middle; `color` is then its middle colour.
  std::vector<std::pair<double, UInt32>> gradient;
  double gradient_angle = 0;
  bool gradient_radial = false;
  // A v:shadow that is on: its colour (alpha its opacity) and offset in
  // points.
  std::optional<UInt32> shadow_color;
  double shadow_dx = 0, shadow_dy = 0;
  // The shape's stroke drawn round the letters: its colour and width in
  // points.
  std::optional<UInt32> outline_color;
  double outline_width = 0;
  // fitshape: the letters stretch to fill the shape's box.
  bool fit_shape = false;
};
std::optional<VMLTextPath> ReadVMLTextPath(const XML::ParserBranchBase& shape,
                                           const std::map<std::string, const XML::ParserBranchBase*>& shape_types);
// The WordArt text as w:txbxContent: one centred paragraph of `points`.
std::string VMLTextPathContent(const VMLTextPath& text, double points);
// The size (points) of WordArt text in a box of w x h points, measured in
// its face: a text that fits its shape takes the largest size whose line
// stays in the box; other text keeps a margin in the height.
double FitVMLTextPath(const VMLTextPath& text, double w, double h);

// WordArt that fits its shape, drawn as Word draws it: the letters
// stretched over the box of w x h (1/40 point) as the plain text warp lays
// them, with the text unseen over them. False, `out` untouched, when it is
// not drawn so: text that does not fit its shape, one painted by a
// gradient, a shadow or an outline (the paragraph form paints those), or
// no face for it. The glyph records stay in `ctx`.
bool DrawFittedVMLTextPath(const VMLTextPath& text, Int32 w, Int32 h, DrawingContext& ctx,
                           Layout::BasicContentBuffer& out);

// A VML shape's picture: its v:imagedata child, which files also spell
// v:imageData; null when it has none.
const XML::ParserBranchBase* VMLImageData(const XML::ParserBranchBase* shape);
bool IsVMLImageData(const XML::ParserBranchBase* e);

// Whether the element is one of the VML shapes DrawVMLShape draws.
bool IsVMLGeometryShape(const XML::ParserBranchBase& e);

// The shape's outline, fill and stroke drawn into `out` for a box of
// width x height (1/40 point) whose top-left is the buffer's origin;
// `shape_types` holds the document's v:shapetype elements by id. A group
// draws its children in its coordinate space. False when nothing was drawn;
// a malformed shape (or group child) is dropped with a warning and leaves
// nothing behind in `out`.
bool DrawVMLShape(const XML::ParserBranchBase& shape, Int32 width, Int32 height,
                  const std::map<std::string, const XML::ParserBranchBase*>& shape_types,
                  Layout::BasicContentBuffer& out, std::vector<std::string>& warnings, UInt32 depth = 0);

// A shape inside a group, with its box in the group's box (1/40 point,
// from the group's top-left) through the coordinate spaces of the groups
// between them.
struct VMLGroupMember {
  const XML::ParserBranchBase* shape = nullptr;
  double x = 0, y = 0, width = 0, height = 0;
};
// The shapes (not groups) under a group of width x height (1/40 point), in
// document order; groups deeper than kMaxVMLGroupDepth are left out.
std::vector<VMLGroupMember> LayoutVMLGroup(const XML::ParserBranchBase& group, double width, double height);

// The first text-box rectangle of a shape of width x height (1/40 point):
// the textboxrect of its v:path, else of its type's, over the type's
// formulas, as left, top, width and height in the box; nothing when
// neither names one (the text takes the whole box).
std::optional<std::array<double, 4>> VMLTextBoxRectangle(
    const XML::ParserBranchBase& shape, const std::map<std::string, const XML::ParserBranchBase*>& shape_types,
    double width, double height);

// The v:shapetype elements under `root` by id, for DrawVMLShape.
std::map<std::string, const XML::ParserBranchBase*> CollectVMLShapeTypes(const XML::ParserBranchBase& root);

}  // namespace OOXML
}  // namespace kyv
