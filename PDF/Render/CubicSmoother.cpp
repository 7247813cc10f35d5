/*
 * Turns points into cubic segments as they arrive, so the output is a complete path after every
 * point. The last point is stored three times as a straight closing segment, and the next point
 * overwrites the final copy with a midpoint.
 */
#include "PDF/Render/CubicSmoother.h"

#include "Common/RefPtr.h"

namespace kyv {
namespace PDF {

void MidpointCubicSmoother::AddPoint(double x, double y) {
  const Point p(x, y);
  const size_t n = m_input.size();
  if (n == 0) {
    m_output.push_back(p);
  } else if (n == 1) {
    // Points (0,0), (4,0), (4,4) give (0,0), three times (2,0), then (4,0), (4,0), (4,2), then
    // three times (4,4): 10 outputs.
    const Point& p0 = m_input[0];
    const Point m((p0.x + x) / 2, (p0.y + y) / 2);
    m_output.insert(m_output.end(), {m, m, m, p, p, p});
  } else {
    // The previous point's last copy becomes the midpoint that ends the
    // cubic through it.
    const Point& prev = m_input[n - 1];
    m_output.back() = Point((prev.x + x) / 2, (prev.y + y) / 2);
    m_output.insert(m_output.end(), {p, p, p});
  }
  m_input.push_back(p);
}

double MidpointCubicSmoother::GetX(int i) const {
  return i >= 0 && i < GetPointCount() ? m_output[size_t(i)].x : 0;
}

double MidpointCubicSmoother::GetY(int i) const {
  return i >= 0 && i < GetPointCount() ? m_output[size_t(i)].y : 0;
}

std::vector<Point>& SmoothInkPath(std::vector<Point>& out, const Point* points, int count) {
  RefPtr<MidpointCubicSmoother> smoother(new MidpointCubicSmoother());
  for (int i = 0; i < count; ++i) smoother->AddPoint(points[i].x, points[i].y);
  // All input has been read by now, so `points` may lie inside `out`.
  out.resize(size_t(smoother->GetPointCount()));
  for (int i = 0; i < smoother->GetPointCount(); ++i) out[size_t(i)] = Point(smoother->GetX(i), smoother->GetY(i));
  return out;
}

}  // namespace PDF
}  // namespace kyv
