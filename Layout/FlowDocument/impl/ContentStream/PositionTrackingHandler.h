#pragma once
// A pass-through handler that keeps the absolute pen position and folds
// runs of relative moves into one: the target sees at most one move before
// each drawing call, by the sum of the moves received.
#include <memory>
#include <vector>

#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"

namespace kyv {
namespace Layout {

class PositionTrackingHandler : public PassThroughContentHandler {
public:
  explicit PositionTrackingHandler(iContentHandler* target = nullptr);
  // Takes ownership of the target, deleted with this handler.
  explicit PositionTrackingHandler(std::unique_ptr<iContentHandler> owned_target);

  void MoveBy(Int32 dx, Int32 dy) override;
  void LineBy(Int32 dx, Int32 dy) override;
  void CurveBy(const CubicSegment& seg) override;
  void QuadCurveBy(const QuadraticSegment& seg) override;
  void ArcBy(const ArcSegment& seg) override;
  void Rect(Int32 x, Int32 y, Int32 width, Int32 height) override;
  void ClosePath() override;
  void SetStrokeGradient(const Gradient& g) override;
  void SetFillGradient(const Gradient& g) override;
  void OnSignal(StringRef text) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void DrawPicture(const ImageFill& picture) override;
  void OnValue(Int32 value) override;
  void EndPage() override;
  void AddLink(const LinkDescription& link) override;
  void SetClipPath(const uStreamContent* els, UInt32 count) override;
  void BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 count) override;
  void PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                 Int32 bottom) override;
  void EndClipGroup(StringRef name) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void OnNamedPosition(StringRef name) override;
  void SetFloatRect(Int32 kind, const RefRect& rect) override;
  void OnLayoutRecord(const InternalStreamData& data) override;
  UInt32 AddElements(const uStreamContent* els, UInt32 count) override;

  void FlushPendingMove();
  void SetPosition(Int32 x, Int32 y) {
    m_pos[0] = x;
    m_pos[1] = y;
  }

  Int32 m_pos[2] = {0, 0};
  Int32 m_pending[2] = {0, 0};
  UInt32 m_pending_count = 0;

protected:
  void Advance(Int32 dx, Int32 dy);

private:
  std::unique_ptr<iContentHandler> m_owned;
};

// Collects the vertical positions where content may be broken: the pen's y
// at every "{{PotentialParaBreak}}" signal, the last one dropped again at
// "{{PopPotentialParaBreak}}". Other signals are not passed on.
class ParaBreakPositionsCollector : public PositionTrackingHandler {
public:
  explicit ParaBreakPositionsCollector(std::vector<Int32>* positions) : m_positions(positions) {}
  void OnSignal(StringRef text) override;

private:
  std::vector<Int32>* m_positions;
};

}  // namespace Layout
}  // namespace kyv
