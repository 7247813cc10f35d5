/*
 * Writes gradient fills as PDF shading patterns and shifts the tile grid of pattern brushes.
 * WriteGradientPattern copies the stops, pads them to at least two, stitches one linear function
 * per gap with WriteStopFunction and ends with the axis or the circles. AdjustBrushOrigin stands
 * apart and changes the Matrix of a pattern that is already there.
 */
#include "PDF/Shading/GradientPattern.h"

#include <cmath>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "PDF/ObjGeometry.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kFlowUnit = 0.025;

void PutColour(SDF::Obj* array, UInt32 argb, bool alpha_form) {
  // Alpha goes out as three equal components, a grey in DeviceRGB: 0x80FF0000 gives 128 / 255,
  // about 0.5, three times, and 1, 0, 0 in the colour form.
  if (alpha_form) {
    const double a = ((argb >> 24) & 0xFF) / 255.0;
    for (int i = 0; i < 3; ++i) array->PushBackNumber(a);
    return;
  }
  array->PushBackNumber(((argb >> 16) & 0xFF) / 255.0);
  array->PushBackNumber(((argb >> 8) & 0xFF) / 255.0);
  array->PushBackNumber((argb & 0xFF) / 255.0);
}

// Non-negative remainder of a 64-bit division, so that a negative origin
// still lands inside the tile.
Int64 Remainder(Int64 value, Int64 tile) {
  // The remainder takes the sign of the dividend: -3 % 10 is -3, and adding the tile gives 7.
  const Int64 r = value % tile;
  return r < 0 ? r + tile : r;
}

}  // namespace

void WriteStopFunction(SDF::Obj* functions, const GradientStop& a, const GradientStop& b,
                       bool alpha_form) {
  SDF::Obj* f = functions->PushBackDict();
  f->PutNumber("FunctionType", 2);
  f->PutNumber("N", 1);
  SDF::Obj* domain = f->PutArray("Domain");
  domain->PushBackNumber(0);
  domain->PushBackNumber(1);
  PutColour(f->PutArray("C0"), a.argb, alpha_form);
  PutColour(f->PutArray("C1"), b.argb, alpha_form);
}

PatternColor WriteGradientPattern(SDF::SDFDoc* doc, double x, double y, const FlowGradient& gradient,
                                  bool alpha_form) {
  if (!doc) KYV_THROW("doc", "No document");
  std::vector<GradientStop> stops = gradient.stops;
  // The pairing below needs two stops: one gives a constant colour.
  if (stops.empty()) stops.push_back(GradientStop{0, 0xFF000000});
  if (stops.size() == 1) stops.push_back(GradientStop{1, stops[0].argb});

  SDF::Obj* pattern = doc->CreateIndirectDict();
  pattern->PutName("Type", "Pattern");
  pattern->PutNumber("PatternType", 2);
  SDF::Obj* shading = pattern->PutDict("Shading");
  shading->PutName("ColorSpace", "DeviceRGB");
  SDF::Obj* extend = shading->PutArray("Extend");
  extend->PushBackBool(true);
  extend->PushBackBool(true);
  SDF::Obj* function = shading->PutDict("Function");
  function->PutNumber("FunctionType", 3);
  function->PutNumber("N", 1);
  SDF::Obj* domain = function->PutArray("Domain");
  domain->PushBackNumber(0);
  domain->PushBackNumber(1);
  SDF::Obj* bounds = function->PutArray("Bounds");
  // As the stops themselves are the bounds, there must be one function more than stops: a constant
  // one before the first, one per gap, and a constant one after the last. Stops at 0, 0.5 and 1
  // give three bounds, four functions and four Encode pairs.
  for (const GradientStop& s : stops) bounds->PushBackNumber(s.position);
  SDF::Obj* functions = function->PutArray("Functions");
  WriteStopFunction(functions, stops.front(), stops.front(), alpha_form);
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    WriteStopFunction(functions, stops[i], stops[i + 1], alpha_form);
  }
  WriteStopFunction(functions, stops.back(), stops.back(), alpha_form);
  SDF::Obj* encode = function->PutArray("Encode");
  for (size_t i = 0; i < stops.size() + 1; ++i) {
    encode->PushBackNumber(0);
    encode->PushBackNumber(1);
  }
  const Int32* v = gradient.v;
  SDF::Obj* coords;
  if (gradient.kind == 1) {
    shading->PutNumber("ShadingType", 2);
    coords = shading->PutArray("Coords");
    coords->PushBackNumber(x + v[0] * kFlowUnit);
    // Subtracted because flow offsets run down the page and PDF coordinates run up.
    coords->PushBackNumber(y - v[1] * kFlowUnit);
    // The cast comes before the sum, so two large Int32 values cannot overflow.
    coords->PushBackNumber(x + (static_cast<double>(v[0]) + v[2]) * kFlowUnit);
    coords->PushBackNumber(y - (static_cast<double>(v[1]) + v[3]) * kFlowUnit);
  } else {
    shading->PutNumber("ShadingType", 3);
    coords = shading->PutArray("Coords");
    const double cx = x + v[0] * kFlowUnit, cy = y - v[1] * kFlowUnit;
    coords->PushBackNumber(cx);
    coords->PushBackNumber(cy);
    coords->PushBackNumber(v[2]);
    coords->PushBackNumber(cx);
    coords->PushBackNumber(cy);
    coords->PushBackNumber(v[3] * kFlowUnit);
  }
  return PatternColor(pattern);
}

bool AdjustBrushOrigin(SDF::Obj* pattern, Int32 origin_x, Int32 origin_y, double scale) {
  if (!SDF::Obj::IsDict(pattern)) return false;
  Common::Matrix2D m = MatrixFromArray(pattern->FindObj("Matrix"));
  SDF::Obj* bbox = pattern->FindObj("BBox");
  double x2 = 0, y2 = 0;
  if (SDF::Obj::IsArray(bbox) && bbox->Size() >= 4) {
    x2 = bbox->GetAt(2)->GetNumber();
    y2 = bbox->GetAt(3)->GetNumber();
  }
  // Tile sizes from the file: truncated, kept in range, never 0.
  auto tile = [](double v) -> Int64 {
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(std::fabs(v) < 2147483647.0)) return 0;
    const Int64 t = static_cast<Int64>(v);
    return t < 0 ? -t : t;
  };
  const Int64 tx = tile(x2), ty = tile(y2);
  // A tile of 0 would divide by zero in Remainder.
  if (tx == 0 || ty == 0) return true;
  // Only the translation changes, so scale and rotation are kept. A BBox x2 of 8.7 is a tile of 8;
  // origin -3 then has remainder 5, and with scale 0.5 the offset is 2.5.
  m.h = static_cast<double>(Remainder(origin_x, tx)) * scale;
  m.v = static_cast<double>(Remainder(origin_y, ty)) * scale;
  pattern->PutMatrix("Matrix", m);
  return true;
}

}  // namespace PDF
}  // namespace kyv
