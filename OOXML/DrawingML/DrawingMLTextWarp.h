#pragma once
// WordArt: a text body whose bodyPr carries a preset text warp
// (a:prstTxWarp) drawn as its glyph outlines mapped through the warp, as
// filled paths.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Common/Matrix2D.h"

namespace kyv {
namespace Layout {
class BasicContentBuffer;
}
namespace OOXML {

struct DrawingContext;
struct FlowTextBody;

// Whether a preset is drawn warped here; the others keep flowing text.
bool IsDrawnTextWarp(const std::string& preset);

// Where the point (u, v) of the text's unit square (u across the text from
// its start, v down from its top) lands in a box of w x h under `preset`;
// `adjustments` are the warp's adjust values (1/100000, or 1/60000 degree
// for the arches' angles), missing ones taking the preset's defaults.
// `band` is the share of the half box an arch's text takes (0 to 1). The
// box's own coordinates, y down.
std::pair<double, double> WarpPoint(const std::string& preset, const std::map<std::string, double>& adjustments,
                                    double u, double v, double w, double h, double band);

// The body's text, warped in a box of w x h EMU whose points `to_page`
// takes to page units (1/40 point), into `out` as filled paths in the
// runs' colour, with the letters again as unseen text, each in a transform
// group that lays it over its outline (replay `out` with all its elements).
// The text's glyph records are kept in `ctx`, which `out` must not outlive. False, with `out` untouched, when nothing could be drawn
// (no text, no face for it, an unknown preset): the caller lays the text out
// unwarped.
bool DrawWarpedText(const FlowTextBody& body, double w, double h, const Common::Matrix2D& to_page,
                    DrawingContext& ctx, Layout::BasicContentBuffer& out);

// One line of `text` in `family` (Calibri when empty) at 1 point: its
// advance and its line height (ascent, descent and gap), in points; nullopt
// when no face answers or the text has no advance.
struct TextLineMeasure {
  double advance = 0, line_height = 0;
};
std::optional<TextLineMeasure> MeasureTextLine(const std::string& family, bool bold, bool italic,
                                               const std::string& text);

}  // namespace OOXML
}  // namespace kyv
