#pragma once
// A DrawingML table (a:tbl in a graphic frame) as flow content at the
// frame's place.
#include "Common/Matrix2D.h"

namespace kyv {
namespace Layout {
class iContentNode;
}
namespace OOXML {

struct DrawingContext;
struct FlowDrawingObject;

// The frame's table under `parent`; `to_page` maps the frame's parent space
// to the page (EMU).
void DrawTableToFlow(const FlowDrawingObject& frame, const Common::Matrix2D& to_page, DrawingContext& ctx,
                     Layout::iContentNode& parent);

}  // namespace OOXML
}  // namespace kyv
