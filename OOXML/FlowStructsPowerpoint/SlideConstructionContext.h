#pragma once
// The drawing context of one slide element (the slide's own tree, its
// layout's or its master's): the colour-map chain and theme of the slide,
// the element's pictures, and the placeholder inheritance that completes
// every object collected from the element's shape tree.
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/FlowStructsPowerpoint/FlowSlide.h"

namespace kyv {
namespace OOXML {
namespace PPT {

// The (type, index) of a p:ph: an absent type is empty, an absent index -1.
struct PlaceholderKey {
  std::string m_type;
  Int64 m_index = -1;
};

struct SlideConstructionContext : DrawingContext {
  const FlowSlide* m_slide = nullptr;
  const FlowSlideLayout* m_layout = nullptr;  // null when missing
  const FlowSlideMaster* m_master = nullptr;  // null when missing
  // The presentation's p:defaultTextStyle, or null.
  const XML::ParserBranchBase* m_default_text_style = nullptr;
  Int32 m_slide_number = 1;
  // Master and layout trees draw no placeholders.
  bool m_skip_placeholders = false;
  // Shape ids hidden at the current animation step.
  std::set<UInt32> m_hidden_ids;
  // The slide's background fill, for shapes with useBgFill.
  std::optional<FlowFillProperties> m_background_fill;
  // The flow anchor of every slide part that has a page, for links.
  const std::map<const OPC::Part*, Int32>* m_slide_anchors = nullptr;
  // While a diagram's drawing is read: its nodes' text colour (the colour
  // definition's "node0" text fill), the body colour of every text there.
  std::optional<FlowSolidFill> m_diagram_text_color;

  void CompleteObject(const XML::ParserBranchBase& element, FlowDrawingObject& object) override;
};

// The first p:ph within ten levels below a slide element, or null.
const XML::ParserBranchBase* FindPlaceholderElement(const XML::ParserBranchBase& element);
PlaceholderKey ReadPlaceholderKey(const XML::ParserBranchBase* ph);
// The shape of `tree` (a p:spTree) that a placeholder with `key` inherits
// from, or null: an exact match, else one of the same type, else one of the
// same index; the last match in document order wins.
const XML::ParserBranchBase* FindPlaceholderParent(const XML::ParserBranchBase* tree, const PlaceholderKey& key);

}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv
