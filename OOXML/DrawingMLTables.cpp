#include "OOXML/DrawingMLTables.h"

#include <algorithm>

#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "OOXML/DrawingContext.h"
#include "OOXML/DrawingMLShapes.h"
#include "OOXML/DrawingMLToFlow.h"

namespace kyv {
namespace OOXML {
void DrawTableToFlow(const FlowDrawingObject& frame, const Common::Matrix2D& to_page, DrawingContext& ctx,
                     Layout::iContentNode& parent) {
  (void)frame, (void)to_page, (void)parent;
  ctx.Warn("Table skipped");
}

}  // namespace OOXML
}  // namespace kyv
