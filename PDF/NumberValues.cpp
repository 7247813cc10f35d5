/*
 * Compares PDF numbers with 0 and 1 within a tolerance, and turns colour component text into short
 * decimal text.
 */
#include "PDF/NumberValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

bool IsNumberOne(const SDF::Obj* obj) {
  // Null and non-numeric objects give false.
  return obj && obj->IsNumber() && std::fabs(obj->GetNumber() - 1) < 1e-6;
}

bool IsNumberZero(const SDF::Obj* obj) {
  return obj && obj->IsNumber() && std::fabs(obj->GetNumber()) < 1e-6;
}

std::string FormatColorComponent(const char* text, Int32 places) {
  const double v = (text ? std::strtod(text, nullptr) : 0.0) / 255.0;
  // Beyond 15 places a double has no digits left to round.
  const double scale = std::pow(10.0, std::clamp<Int32>(places, 0, 15));
  // Rounding the magnitude sends halves away from zero. "128" with 3 places: 0.50196 becomes
  // 501.96, then 502, then 0.502.
  double rounded = std::floor(std::fabs(v) * scale + 0.5) / scale;
  if (v < 0) rounded = -rounded;
  if (!std::isfinite(rounded)) rounded = 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", rounded);
  return buffer;
}

}  // namespace PDF
}  // namespace kyv
