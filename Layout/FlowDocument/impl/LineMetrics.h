#pragma once
// Line heights and the small computations that finish a line: the metrics
// of a font, the line-height rules of a paragraph style merged into a line's
// extents, grid snapping, the alignment shift, line-number texts, rotated
// lines and the spacing before and after paragraphs. Lengths are 1/40 pt.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/PaddingX4.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}
namespace Layout {

class iTextStyle;
class iParagraphStyle;

// Points to flow units: times 40, to the nearest, halves to even, saturated.
Int32 PointsToFlow(double points);
// A double to the nearest integer, halves to even, saturated.
Int32 RoundEven(double v);

// The hard extents of a box (its content from the origin to each edge) and
// its margins (spacing outside them that neighbours may share).
struct ExtentRecord {
  PaddingX4 hard;
  PaddingX4 margin;
};

struct FontMetrics {
  Int32 ascent = 0;
  Int32 descent = 0;
  Int32 gap = 0;
  Int32 line_ascent = 0;
  Int32 line_descent = 0;
};

// The metrics of a face at `size` points in layout mode `mode`; without a
// face they come from the size alone. `font_scale` turns the face's 26.6
// values into flow units, `gap_scale` its line gap.
FontMetrics ComputeFontMetrics(double size, FT::FreeTypeFace* face, Int32 mode, double font_scale = 0.625,
                               double gap_scale = 0.625);

// Line-height modes of a paragraph style.
enum LineHeightMode : Int32 { kLineHeightInvalid = 0, kLineHeightAuto = 1, kLineHeightAtLeast = 2,
                              kLineHeightExact = 3, kLineHeightGrid = 4 };

// Merges the content extents (above, below) and their extra spacing into
// the record's sides opposite and toward the stacking direction `sd`.
void MergeExtent(ExtentRecord& rec, Int32 side, Int32 content, Int32 extra);

// The line metrics of a text style (given as its font metrics and its
// vertical position adjustment in points) under the paragraph's line-height
// rule, merged into `rec`. `no_below` leaves the part below the baseline out
// of the spacing.
void ApplyLineHeight(const FontMetrics& metrics, double vertical_adjust, const iParagraphStyle& para, Int32 mode,
                     bool no_below, Int32 sd, ExtentRecord& rec);

// Grid line heights: the line of height `height` grows to the smallest
// multiple of `pitch` (at least `multiple` of them); the extra goes half
// above, the odd unit below.
struct GridSnap {
  Int32 height = 0;
  Int32 add_above = 0;
  Int32 add_below = 0;
};
GridSnap SnapToGrid(Int32 height, Int32 pitch, double multiple);

// Justification values of a paragraph style.
enum Justification : UInt8 { kJustifyInvalid = 0, kJustifyLeft = 1, kJustifyRight = 2, kJustifyCenter = 3,
                             kJustifyBoth = 4, kJustifyDistribute = 5 };

// The alignment a line takes: right-to-left paragraphs in modes 1 and 3
// swap the sides; with `align_at_start` a paragraph of more than one line
// keeps to its start.
UInt8 EffectiveJustification(UInt8 justification, bool rtl, Int32 mode, bool align_at_start, bool multi_line);
// How far a line's content moves toward its end: `room` for a right line,
// half of it for a centred one; a negative shift is kept unless the line
// holds a single element and no text.
Int32 AlignShift(UInt8 justification, Int32 room, Int32 placed_count, Int32 text_items);

// A line number from its template: "{{#}}" replaced by the number, or the
// number followed by the template when it has no such place.
std::string LineNumberText(StringRef tmpl, Int64 number);

// Rotated lines. The angle in degrees becomes radians in (-pi, pi]; angles
// whose magnitude reaches 90 degrees have no usable geometry and are left
// out (the answer is `valid` false).
struct LineAngle {
  bool valid = false;
  double theta = 0;
  // The line's start and end extents and the extra extents used by the
  // rotation (the rotation record).
  Int32 record[4] = {0, 0, 0, 0};
  // How much longer the line may be along the inline axis.
  Int32 extra = 0;
};
// `available` is the line's room on the inline axis (2147483647 for none);
// `above` and `below` are the line extents of the style.
LineAngle ComputeLineAngle(Int32 degrees, Int64 available, Int32 above, Int32 below);
// The extent of a rotated line along the inline axis.
Int32 RotatedLineExtent(double theta, Int64 extent);

// Spacing before and after paragraphs. `line_size` is the size of the line
// the rule is based on, in points. Negative values give 0 and values beyond
// `limit` (the page's extent) give the limit.
Int32 ComputeSpaceAfter(const iParagraphStyle& style, double line_size, Int64 limit = 0x7fffffff);
Int32 ComputeSpaceBeforeRule(const iParagraphStyle& style, double line_size, Int64 limit = 0x7fffffff);
Int32 ClampSpacing(Int64 value, Int64 limit);

}  // namespace Layout
}  // namespace kyv
