#pragma once
// One slide into flow content: the background of the slide (else of its
// layout, else of its master), the non-placeholder shapes of master and
// layout unless the slide turns them off, then the slide's own shape tree,
// each placeholder completed from its layout and master.
#include <set>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class iContentNode;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class Powerpoint2FlowConverter;
namespace PPT {
struct FlowSlide;
struct SlideConstructionContext;
}  // namespace PPT

class FlowSlideBuilder {
public:
  FlowSlideBuilder(Powerpoint2FlowConverter& converter, const PPT::FlowSlide& slide, Int32 slide_number);

  // Draws the slide into `node`; the shapes whose ids are in `hidden` are
  // left out (animation steps). A shape that fails is skipped with a
  // warning; a failure of the slide itself throws.
  void Build(Layout::iContentNode& node, const std::set<UInt32>& hidden);

private:
  // Diagrams drawn from the drawing each keeps of itself.
  void DrawDiagrams(const XML::ParserBranchBase& tree, PPT::SlideConstructionContext& ctx, Layout::iContentNode& node);

  Powerpoint2FlowConverter& m_converter;
  const PPT::FlowSlide& m_slide;
  Int32 m_slide_number;
};

// The shapes hidden at each click step of a slide's p:timing: the first
// entry is the slide before any click. More than kMaxClickSteps steps, or
// time nodes nested deeper than kMaxTimeNodeDepth, set `capped`.
std::vector<std::set<UInt32>> ReadAnimationSteps(const XML::ParserBranchBase* sld, bool& capped);

}  // namespace OOXML
}  // namespace kyv
