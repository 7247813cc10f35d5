#pragma once
// Records a page's content while tracking positions, tests every reported
// box against the floats already placed and marks the content that
// collides, keeps the reference rectangles later drawing refers to, turns
// reference clips into real clip paths, and cuts the recording into ranges
// by depth level so that the page can be re-emitted sorted by depth.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/PositionTrackingHandler.h"

namespace kyv {
namespace Layout {

class iFloatManager;

class FloatFilteringBuffer : public PositionTrackingHandler {
public:
  struct Range {
    double offset;
    Int32 value;
    const uStreamContent* first;
    UInt32 count;
  };

  FloatFilteringBuffer(iFloatManager* manager, void* pagination);
  ~FloatFilteringBuffer() override;

  void Reset();
  iContentHandler* GetTarget() override { return &m_recording; }
  void SetFloatRect(Int32 kind, const RefRect& rect) override;
  void BeginStructure(StringRef name) override;
  void EndStructure(StringRef name) override;
  void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) override;
  void PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                 Int32 bottom) override;
  void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) override;
  void EndTransformGroup(StringRef name) override;
  void AddCallbackElements(iObstruction* obstruction, const uStreamContent* els,
                           UInt32 count) override;
  void PushOffset(double offset, bool relative) override;
  void PopOffset(double offset, bool relative) override;

  void CollectRanges(std::vector<Range>& out);
  const RefRect& RefRectAt(Int32 kind) const;
  ContentBufferSink& Recording() { return m_recording; }

private:
  struct TransformRecord {
    std::string name;
    Common::Matrix2D matrix;
    Int32 pos[2];
  };
  using TransformStack = std::vector<TransformRecord>;
  struct Level {
    double offset;
    Int32 below;
    Int32 pos[2];
    std::unique_ptr<TransformStack> transforms;
  };
  struct RangeStart {
    double offset;
    Int32 value;
    UInt32 first_unit;
  };
  void AppendRangeStart();

  RefRect m_ref_rects[InternalRefPos::eNumValues];
  std::deque<RefRect> m_table_records;
  std::unique_ptr<TransformStack> m_transform_stack;
  iFloatManager* m_float_manager;
  void* m_pagination;
  ContentBufferSink m_recording;
  std::vector<Level> m_levels;
  std::vector<RangeStart> m_ranges;
};

}  // namespace Layout
}  // namespace kyv
