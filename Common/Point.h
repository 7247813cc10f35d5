#pragma once

namespace kyv {
namespace PDF {

// A point of the plane in doubles.
struct Point {
  double x = 0;
  double y = 0;

  constexpr Point() = default;
  constexpr Point(double px, double py) : x(px), y(py) {}
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace PDF
}  // namespace kyv
