#pragma once
// Records the outline of what is drawn (paths, rectangles reported as
// boxes, pictures) in groups by stroke and fill state, and rasterises it,
// so that text can wrap around the real shape of a floating object.
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {

class FloatRaster;

class BoundingPolyFinder : public NullContentStream {
public:
  struct Group {
    Int32 line_width = 0;
    Int32 line_join = eLineJoinBevel;
    IntBox box;
    UInt32 first_vertex = 0;
    bool stroke_visible = false;
    bool fill_visible = false;
  };
  struct Vertex {
    double x, y;
    unsigned cmd;
  };

  BoundingPolyFinder(const uStreamContent* els, UInt32 count);
  ~BoundingPolyFinder() override;

  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override { iContentHandler::Rect(x, y, width, height); }
  void ClosePath() override;
  void SetLineWidth(Int32 width) override;
  void SetLineJoin(Int32 join) override;
  void SetStrokeColor(UInt32 argb) override;
  void SetFillColor(UInt32 argb) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void DrawPicture(const ImageFill& picture) override;
  void SetFont(const FontSupport::FontDescription& font, const TextMetrics& metrics, void* face) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void EndTransformGroup(StringRef name) override;

  // Dispatches elements until one opens a subpath; returns the rest after
  // it (and its count in `rest`).
  const uStreamContent* SkipToDrawing(const uStreamContent* els, UInt32 count, UInt32& rest);
  // Rasterises the finished groups at (p + (dx, dy)) * (sx, sy) and returns
  // the box they cover, in the offset space.
  IntBox RasterizeInto(FloatRaster& raster, double dx, double dy, double sx, double sy);

  const std::vector<Group>& Groups() const { return m_groups; }
  std::vector<Vertex> Vertices() const;
  Int32 DrawingCalls() const { return m_draw_calls; }
  void FinishSubpath();

private:
  struct Outline;
  void StartSubpath();
  void AddRect(Int32 x, Int32 y, Int32 w, Int32 h);
  void GrowGroupBox(double x, double y);
  void MapPoint(double& x, double& y) const;

  const uStreamContent* m_elements;
  UInt32 m_element_count;
  std::unique_ptr<Outline> m_outline;
  std::vector<Group> m_groups;
  Int32 m_pos[2] = {0, 0};
  Int32 m_draw_calls = 0;
  TextMetrics m_metrics{};
  std::vector<Common::Matrix2D> m_transforms;
  bool m_open = false;
};

}  // namespace Layout
}  // namespace kyv
