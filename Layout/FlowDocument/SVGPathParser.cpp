/*
 * Turns path text into relative drawing calls in two runs over the same string: the first only
 * checks the command letters, the second draws. Both use the same loop, so a command accepted by
 * the check is also known to the drawing. The current point and the last control point are kept in
 * scaled points as doubles, and are converted to 1/40 point only when a call is made. Numbers that
 * cannot be read are skipped and do not fail the path; only an unsupported command does.
 */
#include "Layout/FlowDocument/SVGPathParser.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

namespace {

// 1.5 points give 60. NaN must be caught before the clamp, because fmin returns its other operand
// for NaN and the result would be the upper limit.
Int32 Fw(double points) {
  const double v = std::nearbyint(points * 40);
  if (!(v == v)) return 0;
  return static_cast<Int32>(std::fmax(-2147483647.0, std::fmin(2147483647.0, v)));
}

// Reads the numbers of one command's operand text.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    if (text[i] == '+' || text[i] == '-') ++i;
    bool dot = false;
    // A second dot or a sign ends the number, so "1.5.5" reads as 1.5 and 0.5, and "10-5" as 10
    // and -5.
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] == '.' && !dot))) {
      dot = dot || text[i] == '.';
      ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      // An exponent is taken only if digits follow; in "3e" the number is 3 and the letter is
      // skipped on the next round.
      if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        i = j;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      }
    }
    if (i == start || (i == start + 1 && (text[start] == '+' || text[start] == '-' || text[start] == '.'))) {
      ++i;  // not a number: skipped
      continue;
    }
    const double v = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    // A value too large for a double, such as 1e999, counts as 0, which keeps infinities out of
    // the current point.
    out.push_back(std::isfinite(v) ? v : 0);
  }
  return out;
}

}  // namespace

bool SVGParseImpl::Parse(StringRef data, std::string* error) {
  const std::string d = data.ToStdString();
  // The current point is kept from an earlier Parse on the same object, so a second path continues
  // where the first ended. Only the control point is forgotten.
  const double cur[2] = {m_cur[0], m_cur[1]};
  if (!Run(d, false, error)) return false;
  m_cur[0] = cur[0];
  m_cur[1] = cur[1];
  m_has_ctrl = false;
  return Run(d, true, error);
}

bool SVGParseImpl::Run(const std::string& d, bool draw, std::string* error) {
  size_t i = 0;
  while (i < d.size()) {
    const char letter = d[i];
    if (letter == ' ' || letter == ',' || letter == '\t' || letter == '\n' || letter == '\r') {
      ++i;
      continue;
    }
    if (letter == '{') {
      const size_t close = d.find('}', i);
      // A directive without its closing brace swallows the rest of the data.
      i = close == std::string::npos ? d.size() : close + 1;
      continue;
    }
    const char op = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const bool relative = letter != op;
    // The operands run up to the next letter (exponents excepted).
    size_t end = i + 1;
    while (end < d.size() && !(d[end] > '9' && d[end] != 'e' && d[end] != 'E')) ++end;
    const std::vector<double> v = Numbers(d.substr(i + 1, end - i - 1));
    // A number before any command ends up here as well, and fails the path as an unsupported
    // command.
    if (std::string("MLHVCSZE").find(op) == std::string::npos) {
      if (error != nullptr) *error = std::string("unsupported path command '") + letter + "'";
      return false;
    }
    i = end;
    if (!draw) continue;
    // A point of the command, relative to the current point.
    auto rel = [&](double x, double y, double& dx, double& dy) {
      // The scale applies before the subtraction, because m_cur is already scaled: with scale 2
      // and the point at 10, an absolute 8 gives 16 - 10 = 6, and a relative 8 gives 16.
      dx = x * m_scale[0] - (relative ? 0 : m_cur[0]);
      dy = y * m_scale[1] - (relative ? 0 : m_cur[1]);
    };
    switch (op) {
      case 'M':
      case 'L':
        // Operands are used in full pairs; "L 1 2 3" draws one line and drops the 3. The curves
        // treat incomplete groups the same way.
        for (size_t k = 0; k + 1 < v.size(); k += 2) {
          double dx, dy;
          rel(v[k], v[k + 1], dx, dy);
          // Further pairs after a move are lines.
          if (op == 'M' && k == 0) m_out.MoveBy(Fw(dx), Fw(dy));
          else m_out.LineBy(Fw(dx), Fw(dy));
          m_cur[0] += dx;
          m_cur[1] += dy;
        }
        m_has_ctrl = false;
        break;
      case 'H':
      case 'V':
        // Each operand is a line of its own along the one axis.
        for (double n : v) {
          const int axis = op == 'H' ? 0 : 1;
          const double delta = n * m_scale[axis] - (relative ? 0 : m_cur[axis]);
          m_cur[axis] += delta;
          if (axis == 0) m_out.LineBy(Fw(delta), 0);
          else m_out.LineBy(0, Fw(delta));
        }
        m_has_ctrl = false;
        break;
      case 'C':
        for (size_t k = 0; k + 5 < v.size(); k += 6) {
          double c1x, c1y, c2x, c2y, x, y;
          // All three points are measured from the start of the segment, so m_cur may move only
          // after the last of them is computed.
          rel(v[k], v[k + 1], c1x, c1y);
          rel(v[k + 2], v[k + 3], c2x, c2y);
          rel(v[k + 4], v[k + 5], x, y);
          m_out.CurveBy(CubicSegment{Fw(c1x), Fw(c1y), Fw(c2x), Fw(c2y), Fw(x), Fw(y)});
          // Kept as an absolute position, so that a following S can mirror it about the new
          // current point.
          m_ctrl[0] = m_cur[0] + c2x;
          m_ctrl[1] = m_cur[1] + c2y;
          m_has_ctrl = true;
          m_cur[0] += x;
          m_cur[1] += y;
        }
        break;
      case 'S':
        for (size_t k = 0; k + 3 < v.size(); k += 4) {
          // The first control point mirrors the last second one.
          const double c1x = m_has_ctrl ? m_cur[0] - m_ctrl[0] : 0, c1y = m_has_ctrl ? m_cur[1] - m_ctrl[1] : 0;
          double c2x, c2y, x, y;
          rel(v[k], v[k + 1], c2x, c2y);
          rel(v[k + 2], v[k + 3], x, y);
          m_out.CurveBy(CubicSegment{Fw(c1x), Fw(c1y), Fw(c2x), Fw(c2y), Fw(x), Fw(y)});
          m_ctrl[0] = m_cur[0] + c2x;
          m_ctrl[1] = m_cur[1] + c2y;
          m_has_ctrl = true;
          m_cur[0] += x;
          m_cur[1] += y;
        }
        break;
      case 'Z': m_out.ClosePath(); break;
      default: break;  // 'E' draws nothing
    }
  }
  return true;
}

bool DrawSvgPath(StringRef data, iPathContentHandler& out, double scale_x, double scale_y, ConversionRunInfo* log) {
  // A new parser starts at (0, 0), so absolute coordinates count from wherever the handler stands
  // at this call.
  SVGParseImpl parser(out, scale_x, scale_y);
  std::string error;
  if (parser.Parse(data, &error)) return true;
  if (log != nullptr) log->AddWarning("A shape's path was dropped: " + error);
  return false;
}

}  // namespace Layout
}  // namespace kyv
