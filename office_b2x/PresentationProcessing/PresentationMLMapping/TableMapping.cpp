#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

void ShapeTreeMapping::WriteTable(const OfficeDrawing::GroupContainer& group, UInt32 /*tableProperties*/) {
  // Until the grid is rebuilt the cells stay shapes of their group.
  WriteGroup(group);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
