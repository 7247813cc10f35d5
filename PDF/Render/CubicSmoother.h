#pragma once
// Freehand ink strokes as smooth paths: a polyline becomes a line to the
// middle of its first segment, one cubic per interior point (from the
// midpoint before it to the midpoint after it, the point itself as both
// controls) and a line to the last point.
#include <vector>

#include "Common/Point.h"
#include "Common/RefCountedObject.h"

namespace kyv {
namespace PDF {

// Builds a cubic path from points given one at a time. The output is the
// start point followed by groups of three (two controls and an end point).
class iCubicCurveBuilder : public RefCountedObject {
public:
  ~iCubicCurveBuilder() override = default;
  virtual const char* GetName() const = 0;
  virtual int GetInputCount() const = 0;
  virtual void AddPoint(double x, double y) = 0;
  virtual int GetPointCount() const = 0;
  // Output coordinates; 0 outside 0 .. GetPointCount() - 1.
  virtual double GetX(int i) const = 0;
  virtual double GetY(int i) const = 0;
};

class MidpointCubicSmoother : public iCubicCurveBuilder {
public:
  const char* GetTypeName() const override { return "InkAnnotCubicSmoother"; }
  const char* GetName() const override { return "InkAnnotCubicSmoother"; }
  int GetInputCount() const override { return static_cast<int>(m_input.size()); }
  void AddPoint(double x, double y) override;
  int GetPointCount() const override { return static_cast<int>(m_output.size()); }
  double GetX(int i) const override;
  double GetY(int i) const override;

private:
  std::vector<Point> m_input;
  std::vector<Point> m_output;
};

// Smooths `count` points into `out` (resized to the output) and returns it.
std::vector<Point>& SmoothInkPath(std::vector<Point>& out, const Point* points, int count);

}  // namespace PDF
}  // namespace kyv
