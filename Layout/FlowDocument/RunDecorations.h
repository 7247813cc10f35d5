#pragma once
// Underlines, strike-throughs and the box behind a run (text background
// and border), drawn as relative moves on a content handler; lengths in
// 1/40 pt.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iContentHandler;
class iTextStyle;
class PaddingX4;

struct UnderlineGeometry {
  Int32 thickness = 0;
  Int32 unit = 0;
  Int32 kind = 0;
  bool wave = false;
};

UnderlineGeometry GetUnderlineGeometry(Int32 style, double points);
// The dash lengths of a dash kind for unit w; returns the count (0 solid).
UInt32 DashPattern(Int32 kind, Int32 w, Int32 out[6]);
UInt32 GetEffectiveUnderlineColor(const iTextStyle& style);

// A run as the line builder hands it over: start along the line, advance,
// and the line's extents towards the four sides.
struct RunBox {
  Int32 start = 0;
  Int32 advance = 0;
  Int32 inline_dir = 2;
  Int32 block_dir = 3;
};

void DrawDecorationLine(const RunBox& run, Int32 thickness, Int32 gap, Int32 offset, bool twice, UInt32 argb,
                        iContentHandler& handler, bool wave, Int32 unit);
// The decorations of one run; (x, y) is the line's reference point from
// the pen, `line_extents` the current line's extents.
void DrawRunDecorations(Int32 x, Int32 y, const RunBox& run, const iTextStyle& style, const PaddingX4& line_extents,
                        iContentHandler& handler, iContentHandler& second);

class PaginationContextCore;

// The label standing for a page or section break among formatting symbols:
// the text in 6 pt Arial centred between two dashed rules, at least
// `min_width` points wide. Returns the width (1/40 pt); the pen ends at the
// label's end on the baseline, the context's current style is kept.
Int32 DrawBreakLabel(PaginationContextCore& core, StringRef text, double min_width, iContentHandler& handler);
// The minimum width of the page-break label, in points.
constexpr double kPageBreakLabelWidth = 144;

}  // namespace Layout
}  // namespace kyv
