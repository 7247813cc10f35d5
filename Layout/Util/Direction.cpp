/*
 * Picks x for left or right and y for up or down; other values meet the assertion.
 */
#include "Layout/Util/Direction.h"

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

Int32 Direction::SelectOnAxis(const Int32 (&xy)[2]) const {
  if (m_val == eLeftDir || m_val == eRightDir) return xy[0];
  if (m_val == eUpDir) return xy[1];
  KYV_LAYOUT_ASSERT(m_val == eDownDir);
  return xy[1];
}

}  // namespace Layout
}  // namespace kyv
