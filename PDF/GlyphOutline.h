#pragma once
#include <vector>

#include "Common/Types.h"

// FreeType's point and outline records, declared here so that users of the
// glyph-path data need not include FreeType.
struct FT_Vector_;
struct FT_Outline_;

namespace kyv {
namespace PDF {

// Operators of the library's path data; each is followed in the coordinate
// array by its points, x before y.
enum PathOperator : UChar {
  kPathMoveTo = 1,     // x y
  kPathLineTo = 2,     // x y
  kPathCubicTo = 3,    // x1 y1 x2 y2 x3 y3
  kPathConicTo = 4,    // cx cy x y
  kPathRect = 5,       // x y width height
  kPathClose = 6,      // no points
};

// Where the decomposition of one glyph outline goes. Outline points are stored
// with their y negated, so the path's y axis points the other way from the
// outline's; no scaling happens here.
struct GlyphPathSink {
  std::vector<UChar>* operators;
  std::vector<double>* coordinates;
  // Emit quadratic segments as cubic ones.
  bool convert_conics;
  // The current point, already in path coordinates; starts at (0, 0).
  double current_x;
  double current_y;
};

// FreeType's decomposition callbacks; `user` is a GlyphPathSink. They always
// return 0, so decomposition never stops on their account.
int GlyphPathMoveTo(const FT_Vector_* to, void* user);
int GlyphPathLineTo(const FT_Vector_* to, void* user);
int GlyphPathConicTo(const FT_Vector_* control, const FT_Vector_* to, void* user);
int GlyphPathCubicTo(const FT_Vector_* control1, const FT_Vector_* control2, const FT_Vector_* to,
                     void* user);

// Empties both arrays, decomposes `outline` into them and closes the last
// contour. Returns FreeType's error code (0 on success); on an error the
// arrays hold what was decomposed before it and no closing operator.
int DecomposeGlyphOutline(const FT_Outline_* outline, bool convert_conics,
                          std::vector<UChar>& operators, std::vector<double>& coordinates);

// The comparison of the sorted glyph-name tables, for bsearch and qsort: both
// records begin with a pointer to a NUL-terminated glyph name, compared byte
// by byte as unsigned values. Returns -1, 0 or 1.
int CompareGlyphNames(const void* key, const void* record);

}  // namespace PDF
}  // namespace kyv
