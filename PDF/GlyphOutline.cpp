/*
 * Turns a FreeType glyph outline into the library's path data, an operator array and a coordinate
 * array. DecomposeGlyphOutline hands FreeType the callback table and a GlyphPathSink, and FreeType
 * calls back once for each move, line or curve in contour order. The sink carries the current
 * point between callbacks, which the conversion of quadratics to cubics needs. CompareGlyphNames
 * is independent of this and orders records by glyph name.
 */
#include "PDF/GlyphOutline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace kyv {
namespace PDF {

namespace {

constexpr double kOneThird = 1.0 / 3.0;

GlyphPathSink& Sink(void* user) { return *static_cast<GlyphPathSink*>(user); }

void PushPoint(GlyphPathSink& sink, double x, double y) {
  sink.coordinates->push_back(x);
  sink.coordinates->push_back(y);
}

// Stores an outline point in path coordinates and makes it current.
void PushOutlinePoint(GlyphPathSink& sink, const FT_Vector* point) {
  const double x = static_cast<double>(point->x);
  const double y = -static_cast<double>(point->y);
  PushPoint(sink, x, y);
  sink.current_x = x;
  sink.current_y = y;
}

// The two zeros are FreeType's shift and delta, so the callbacks receive the outline's coordinates
// unscaled and unshifted.
const FT_Outline_Funcs kGlyphPathFuncs = {
    GlyphPathMoveTo, GlyphPathLineTo, GlyphPathConicTo, GlyphPathCubicTo, 0, 0,
};

}  // namespace

int GlyphPathMoveTo(const FT_Vector_* to, void* user) {
  GlyphPathSink& sink = Sink(user);
  // FreeType signals no end of contour, so the start of the next one closes the one before. The
  // first contour finds the array empty and closes nothing.
  if (!sink.operators->empty()) sink.operators->push_back(kPathClose);
  sink.operators->push_back(kPathMoveTo);
  PushOutlinePoint(sink, to);
  return 0;
}

int GlyphPathLineTo(const FT_Vector_* to, void* user) {
  GlyphPathSink& sink = Sink(user);
  sink.operators->push_back(kPathLineTo);
  PushOutlinePoint(sink, to);
  return 0;
}

int GlyphPathConicTo(const FT_Vector_* control, const FT_Vector_* to, void* user) {
  GlyphPathSink& sink = Sink(user);
  if (!sink.convert_conics) {
    sink.operators->push_back(kPathConicTo);
    PushPoint(sink, static_cast<double>(control->x), -static_cast<double>(control->y));
    PushOutlinePoint(sink, to);
    return 0;
  }
  // Degree elevation: the cubic's controls lie two thirds of the way from
  // each end point towards the quadratic's control point.
  const double cx = static_cast<double>(control->x);
  const double cy = static_cast<double>(control->y);
  const double x1 = static_cast<double>(to->x);
  const double y1 = static_cast<double>(to->y);
  sink.operators->push_back(kPathCubicTo);
  // cy is still in the outline's direction while current_y is already negated, hence the minus.
  // From (0, 0) with control (30, 60) and end (60, 0) the cubic's controls are (20, -40) and (40,
  // -40).
  PushPoint(sink, (sink.current_x + 2 * cx) * kOneThird, (sink.current_y - 2 * cy) * kOneThird);
  PushPoint(sink, (x1 + 2 * cx) * kOneThird, (-y1 - 2 * cy) * kOneThird);
  PushOutlinePoint(sink, to);
  return 0;
}

int GlyphPathCubicTo(const FT_Vector_* control1, const FT_Vector_* control2, const FT_Vector_* to,
                     void* user) {
  GlyphPathSink& sink = Sink(user);
  sink.operators->push_back(kPathCubicTo);
  PushPoint(sink, static_cast<double>(control1->x), -static_cast<double>(control1->y));
  PushPoint(sink, static_cast<double>(control2->x), -static_cast<double>(control2->y));
  PushOutlinePoint(sink, to);
  return 0;
}

int DecomposeGlyphOutline(const FT_Outline_* outline, bool convert_conics,
                          std::vector<UChar>& operators, std::vector<double>& coordinates) {
  operators.clear();
  coordinates.clear();
  GlyphPathSink sink{&operators, &coordinates, convert_conics, 0.0, 0.0};
  FT_Error error = FT_Outline_Decompose(const_cast<FT_Outline*>(outline), &kGlyphPathFuncs, &sink);
  if (error != 0) return error;
  // No further move follows the last contour, so it is closed here.
  operators.push_back(kPathClose);
  return 0;
}

int CompareGlyphNames(const void* key, const void* record) {
  const unsigned char* a = *static_cast<const unsigned char* const*>(key);
  const unsigned char* b = *static_cast<const unsigned char* const*>(record);
  for (;; ++a, ++b) {
    // A name that is a prefix of another sorts first, because its NUL is the smaller byte.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

}  // namespace PDF
}  // namespace kyv
