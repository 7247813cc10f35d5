#pragma once
// SVG path data as flow path calls: the commands M, L, H, V, C, S and Z
// (upper case absolute, lower case relative), "E" skipped, and "{...}"
// directives passed over. Coordinates are points, scaled per axis; the
// handler receives relative moves in 1/40 point.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iPathContentHandler;
class ConversionRunInfo;

class SVGParseImpl {
public:
  SVGParseImpl(iPathContentHandler& out, double scale_x = 1, double scale_y = 1)
      : m_out(out), m_scale{scale_x, scale_y} {}

  // Checks the whole path first: a command it cannot draw (the arcs, the
  // quadratic curves, anything else) draws nothing of the path and gives
  // false with the command in `error`.
  bool Parse(StringRef data, std::string* error = nullptr);

private:
  bool Run(const std::string& d, bool draw, std::string* error);

  iPathContentHandler& m_out;
  double m_scale[2];
  double m_cur[2] = {0, 0};
  double m_ctrl[2] = {0, 0};
  bool m_has_ctrl = false;
};

// Draws the path data; a path with a command that cannot be drawn is
// dropped with a warning in `log` (when given).
bool DrawSvgPath(StringRef data, iPathContentHandler& out, double scale_x, double scale_y, ConversionRunInfo* log);

}  // namespace Layout
}  // namespace kyv
