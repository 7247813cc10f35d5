#include "Layout/FlowDocument/FlowUtilityRoutines.h"

#include <cmath>

#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

void ResetChartStroke(iContentHandler& h) {
  h.SetStrokeColor(0);
  h.SetLineWidth(0);
  h.SetLineCapAlt(0);
  h.SetLineJoin(1);
  h.SetDashPattern(nullptr, 0);
}

double VectorAngle(double x, double y) {
  const double r = std::sqrt(x * x + y * y);
  // The zero vector (and anything not finite) has no direction: 0.
  if (!(r > 0) || !std::isfinite(r)) return 0;
  const double s = y > 0 ? 1 : -1;
  const double c = std::fmax(-1.0, std::fmin(1.0, x / r));
  const double a = std::fmod(s * std::acos(c) + 2 * M_PI, 2 * M_PI);
  return a >= 2 * M_PI ? 0 : a;
}

void AdjustFrenchOrdinalStem(std::string& word, Int32 n) {
  if (n == 5) {
    word += 'u';
  } else if ((n == 9 || n == 19) && !word.empty()) {
    word.back() = 'v';
  }
}

StringRef NormaliseCSSKeyword(StringRef value, std::string& scratch) {
  const char* p = value.Data();
  size_t a = 0, b = value.Size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (a < b && blank(p[a])) ++a;
  while (b > a && blank(p[b - 1])) --b;
  scratch.assign(p != nullptr ? p + a : "", b - a);
  for (char& c : scratch)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return StringRef(scratch);
}

UInt32 AutoTextColor::Resolve(UInt32 background) const {
  if (!automatic) return color;
  const UInt32 alpha = background >> 24;
  if (alpha == 0) return 0xFF000000;
  // The background laid over white.
  auto over_white = [&](UInt32 c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
  const double r = over_white((background >> 16) & 0xFF), g = over_white((background >> 8) & 0xFF),
               b = over_white(background & 0xFF);
  const double luminance = std::nearbyint(0.299 * r + 0.587 * g + 0.114 * b);
  return luminance < 60 ? 0xFFFFFFFF : 0xFF000000;
}

}  // namespace Layout
}  // namespace kyv
