#pragma once
// Measures content: the axis-aligned bounding box of everything drawn, in
// 1/40-point integers, following relative moves and pushed transforms. The
// box stays empty (size 0) until the first drawing call anchors it at the
// pen.
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"

namespace kyv {
namespace Layout {

struct IntBox {
  Int32 x = 0, y = 0, width = 0, height = 0;
  bool operator==(const IntBox&) const = default;
};

// The box of an elliptical arc from `s` by `end`, rounded outward; arcs of
// curve types 1 and 2 are the large ones. Exposed for the outline tests.
IntBox ArcBoundingBox(double sx, double sy, const ArcSegment& arc);

class BBoxFindingStream : public PassThroughContentHandler {
public:
  explicit BBoxFindingStream(bool count_kind8_boxes = false);

  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override;
  void SetTextStyle(const TextStyleRecord& style) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void DrawPicture(const ImageFill& picture) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void EndTransformGroup(StringRef name) override;

  IntBox m_bb;
  Int32 m_pos[2] = {0, 0};
  Int32 m_start[2] = {0, 0};
  bool m_started = false;
  bool m_count_kind8_boxes;

private:
  struct TransformEntry {
    std::string name;
    Common::Matrix2D matrix;
  };
  void FirstMove();
  void IncludePoint(double x, double y);
  void IncludeBox(double x, double y, double w, double h);
  std::vector<TransformEntry> m_transforms;
};

}  // namespace Layout
}  // namespace kyv
