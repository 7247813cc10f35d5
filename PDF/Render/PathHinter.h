#pragma once
// Moves path geometry onto the device pixel grid before it is drawn, so that
// thin lines, rectangle edges, clip boxes and image borders come out crisp
// and of consistent width. The hinter works in device pixels: it takes a
// path in user space with its CTM, decides whether the path is simple enough
// to be worth hinting, and when it changes something hands back the path in
// device space (to be drawn with the identity matrix) and, for strokes, the
// width to draw it with.
#include <unordered_map>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

class ClipRegion;

class PathHinter {
public:
  // Paths scoring this or more (many short, wiggly subpaths) are left alone.
  static constexpr double kMaxComplexity = 5.3;
  // Fills are snapped edge by edge only when larger than this in pixels both
  // ways; below, only whole rectangles are.
  static constexpr double kAxisFillSize = 7680;

  // The clip that thin fills are aligned to; null or an unclipped region
  // for none.
  void SetClip(const ClipRegion* clip) { m_clip = clip; }

  // A fill (`clip_mode` false) or a clipping path: rectangles snapped to
  // whole pixels by size, and for clips horizontal and vertical edges too.
  // True when `out` holds the changed path in device pixels.
  bool HintFill(const PathData& path, const Common::Matrix2D& ctm, bool winding, bool clip_mode,
                PathData& out);
  // Stroke adjustment: horizontal and vertical segments moved to pixel
  // centres or edges as the width needs, and the width made whole. `width`
  // is the device width in, the width to draw with out. True when `out`
  // holds the changed path in device pixels.
  bool HintStroke(const PathData& path, const Common::Matrix2D& ctm, double& width, PathData& out);
  // The corners of a placed image (four device points, in order around the
  // quadrilateral), snapped in place as a clip rectangle would be. False
  // when nothing changed.
  bool HintQuad(double corners[8]);

  // For fills made of many small shapes (the glyphs of a text run): true
  // when HintFill of a fill (not a clip) is sure to leave the shape's points
  // where they are. The shape is `count` points (x, y pairs in its own
  // units) taken through `m`, each within `margin` pixels of where the
  // fill's own arithmetic puts it; `placed` is the box on the page around
  // them (PlaceShape), and `rects` (`rect_count` boxes in the shape's units,
  // four values each) are around those of its subpaths that could be
  // four-sided. Such a fill changes only by its rectangles being snapped or
  // by points landing on coordinates snapped before on the page. False when
  // it cannot tell.
  // `axes`, where given, holds the shape's distinct x and y values
  // (SortAxes, made here the first time they are wanted): an axis the
  // shape is placed upright on is then looked at value by value, and only
  // where a value can come near a snapped coordinate; the verdict is the
  // same.
  struct ShapeAxes {
    bool made = false;
    std::vector<double> xs, ys;  // each ascending, without repeats
  };
  static void SortAxes(const double* points, size_t count, ShapeAxes& out);
  bool KeepsShape(const Common::Matrix2D& m, double margin, const double* points, size_t count,
                  const double placed[4], const double* rects, size_t rect_count,
                  ShapeAxes* axes = nullptr) const;
  // What a lower bound on the complexity score needs of one shape's
  // outline (in its own units), taken step by step as Prepare takes it.
  struct ShapeSteps {
    bool usable = false;           // closed and plain enough to be bounded
    double sum_x = 0, sum_y = 0;   // sums of weight * |dx|, |dy| over steps surely taken
    double weight = 0;             // the sum of their weights
    bool has_min = false;          // one of them is not empty:
    double min_x = 0, min_y = 0;   // |dx|, |dy| of the shortest
    double max_step = 0;           // the largest |dx| + |dy| of any step that may be taken
    double first[2] = {0, 0};      // the first point taken
    double last[2] = {0, 0};       // the point the shape leaves the next one's step from
    Int32 subpaths = 0;
  };
  static void MeasureSteps(const PathData& path, ShapeSteps& out);

  // A lower bound on the complexity score of a fill of shapes one after
  // another, each taken through its own matrix: when it reaches
  // kMaxComplexity, HintFill is sure to leave the fill alone.
  class ComplexityFloor {
  public:
    // `m` and `margin` as for KeepsShape; `placed` the shape's box on the
    // page (PlaceShape).
    void Add(const ShapeSteps& steps, const Common::Matrix2D& m, double margin, const double placed[4]);
    bool Refused() const;
    // The bound itself (0 when nothing is known).
    double Value() const;

  private:
    bool m_usable = true, m_any = false, m_has_short = false;
    double m_weighted = 0, m_shortest = 0, m_longest = 0;
    double m_box[4] = {0, 0, 0, 0};
    double m_last[2] = {0, 0};
    Int64 m_subpaths = 0;
  };
  // The box on the page around `box` (four values) taken through `m`,
  // widened by `margin`.
  static void PlaceShape(const Common::Matrix2D& m, const double box[4], double margin, double placed[4]);
  // Whether a fill as large as this (device pixels) has its horizontal and
  // vertical edges snapped one by one (KeepsShape does not cover that).
  static bool SnapsEdges(double width, double height) { return width > kAxisFillSize && height > kAxisFillSize; }

  // The complexity score of the last prepared path (for tests).
  double Complexity() const { return m_score; }

private:
  // Transforms the path into device pixels, cleans it up for a fill and
  // takes the statistics behind the complexity score. False when nothing
  // was added or a coordinate is not finite.
  bool Prepare(const PathData& path, const Common::Matrix2D& ctm, bool fill);
  void AddStat(double x, double y, int weight);
  // Snaps the fixed-point subpath starting at operator `op` (point `pt`);
  // moves both on past it. Returns whether a coordinate changed.
  bool HintSubpath(size_t& op, size_t& pt, bool clip_mode, bool axes);
  void SnapRect(Int64 rect[4], bool clip_mode) const;
  void ToPath(PathData& out) const;
  // Coordinates already snapped elsewhere on the page snap the same way
  // here, so that shapes sharing an edge keep sharing it. Returns whether
  // any coordinate differs from `before`.
  bool ApplySnapCache(const std::vector<Int64>& before);
  // Whether the snap cache holds a coordinate of `axis` in [lo, hi] (fixed
  // point).
  bool SnappedWithin(int axis, Int64 lo, Int64 hi) const;

  const ClipRegion* m_clip = nullptr;
  std::vector<UChar> m_ops;
  std::vector<double> m_pts;
  std::vector<Int64> m_fixed;  // m_pts in 1/512 pixel
  std::vector<Int64> m_before;  // m_fixed before snapping (kept for its storage)
  // Per axis: unsnapped fixed-point value to the value it snapped to, for
  // the page (one hinter per page).
  std::unordered_map<Int64, Int64> m_snap_cache[2];
  // The same keys in order, for asking whether any lies in a range: a
  // sorted array, as every glyph of a page asks and few coordinates are
  // added.
  std::vector<Int64> m_snap_keys[2];
  // Per axis: a bit for each value the snap cache may hold (by a hash of
  // the value), so that most coordinates are passed without a search.
  std::vector<UInt64> m_snap_seen[2];
  double m_bbox[4] = {0, 0, 0, 0};
  bool m_has_point = false;
  double m_prev[2] = {0, 0};
  double m_total = 0, m_weighted = 0, m_short = 0, m_longest = 0;
  double m_shortest = 0;  // the shortest step counted, once m_counted
  bool m_counted = false;
  Int32 m_subpaths = 0;
  double m_score = 0;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
