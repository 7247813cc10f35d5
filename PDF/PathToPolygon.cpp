/*
 * Turns path operators and their coordinates into a set of closed contours by repeated polygon
 * clipping. The walker gathers points into one contour buffer and passes it to a callback whenever
 * a contour ends; the callback merges it into the polygon built so far and empties the buffer.
 * That emptying is part of the contract, because the walker goes on filling the same buffer.
 * Clipping runs on scaled integers, and the results are converted back to doubles after each
 * merge.
 */
#include "PDF/PathToPolygon.h"

#include <cmath>

#include <agg_curves.h>
#include <polyclipping/clipper.hpp>

namespace kyv {
namespace PDF {

namespace {

// Clipper works on integers: coordinates are kept to 1/1024 of a unit.
constexpr double kScale = 1024.0;
// Coordinates beyond this would overflow Clipper's range after scaling.
constexpr double kMaxCoordinate = 1e12;

ClipperLib::cInt ToFixed(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > kMaxCoordinate) v = kMaxCoordinate;
  if (v < -kMaxCoordinate) v = -kMaxCoordinate;
  return static_cast<ClipperLib::cInt>(std::llround(v * kScale));
}

ClipperLib::Paths ToPaths(const ClipPolygon& polygon) {
  ClipperLib::Paths paths;
  for (const PolygonContour& contour : polygon.contours) {
    ClipperLib::Path path;
    for (const PolygonPoint& p : contour) path.emplace_back(ToFixed(p.x), ToFixed(p.y));
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

void PathToContours(const UChar* ops, size_t op_count, const double* coords, size_t coord_count,
                    const std::function<void(PolygonContour&)>& add_contour) {
  PolygonContour contour;
  double cx = 0, cy = 0;
  size_t at = 0;
  // Tests that n more coordinates exist without moving `at`; each case advances it only after
  // reading.
  auto take = [&](size_t n) { return at + n <= coord_count; };
  for (size_t i = 0; i < op_count; ++i) {
    switch (ops[i]) {
      case 1:
        if (!take(2)) return;
        // A move-to also ends a contour that was never closed. If the callback left points behind,
        // the new start would be joined to the old contour.
        if (!contour.empty()) add_contour(contour);
        cx = coords[at];
        cy = coords[at + 1];
        at += 2;
        contour.push_back({cx, cy});
        break;
      case 2:
        if (!take(2)) return;
        cx = coords[at];
        cy = coords[at + 1];
        at += 2;
        contour.push_back({cx, cy});
        break;
      case 3: {
        if (!take(6)) return;
        agg::curve4 curve;
        curve.approximation_scale(4.0);
        curve.init(cx, cy, coords[at], coords[at + 1], coords[at + 2], coords[at + 3],
                   coords[at + 4], coords[at + 5]);
        curve.rewind(0);
        double x = 0, y = 0;
        // The first vertex is the curve's own start, so a point already in the contour appears
        // twice in a row, which adds no area.
        for (unsigned cmd = curve.vertex(&x, &y); !agg::is_stop(cmd); cmd = curve.vertex(&x, &y)) {
          contour.push_back({x, y});
        }
        cx = coords[at + 4];
        cy = coords[at + 5];
        at += 6;
        break;
      }
      case 5: {
        if (!take(4)) return;
        const double x = coords[at], y = coords[at + 1], w = coords[at + 2], h = coords[at + 3];
        at += 4;
        contour.clear();
        cx = x;
        cy = y;
        contour.push_back({x, y});
        contour.push_back({x + w, y});
        contour.push_back({x + w, y + h});
        contour.push_back({x, y + h});
        add_contour(contour);
        break;
      }
      case 6:
        // Right after a rectangle the buffer is empty here, so the callback must accept an empty
        // contour.
        add_contour(contour);
        break;
      default:
        break;
    }
  }
  // Filling closes contours implicitly, so a last one without a close-path still counts.
  if (!contour.empty()) add_contour(contour);
}

void AddContour(PolygonContour& contour, ClipPolygon& polygon, PolygonFillMode mode) {
  if (contour.size() < 3) {
    // A point or a line encloses nothing.
    contour.clear();
    return;
  }
  ClipperLib::Path path;
  for (const PolygonPoint& p : contour) path.emplace_back(ToFixed(p.x), ToFixed(p.y));
  contour.clear();
  ClipperLib::Clipper clipper;
  clipper.AddPaths(ToPaths(polygon), ClipperLib::ptSubject, true);
  clipper.AddPath(path, ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  // A small square inside a larger one becomes a hole under exclusive-or and disappears under
  // union.
  const ClipperLib::ClipType type =
      mode == PolygonFillMode::kAlternate ? ClipperLib::ctXor : ClipperLib::ctUnion;
  const ClipperLib::PolyFillType fill =
      mode == PolygonFillMode::kAlternate ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
  clipper.Execute(type, result, fill, fill);
  // The result already contains the earlier contours, so it replaces them.
  polygon.contours.clear();
  for (const ClipperLib::Path& out : result) {
    PolygonContour converted;
    for (const ClipperLib::IntPoint& p : out) {
      // Dividing by a power of two is exact at this size, so the next merge gets the same integers
      // back and coordinates don't drift.
      converted.push_back({static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale});
    }
    polygon.contours.push_back(std::move(converted));
  }
}

ClipPolygon PathToPolygon(const UChar* ops, size_t op_count, const double* coords,
                          size_t coord_count, PolygonFillMode mode) {
  ClipPolygon polygon;
  PathToContours(ops, op_count, coords, coord_count,
                 [&](PolygonContour& contour) { AddContour(contour, polygon, mode); });
  return polygon;
}

}  // namespace PDF
}  // namespace kyv
