#pragma once
// One of the four directions; its axis is the lowest bit (0 horizontal, 1
// vertical) and 2 and 3 are the positive ones.
#include "Common/Types.h"

namespace kyv {
namespace Layout {

enum DirectionValue : UInt8 { eLeftDir = 0, eUpDir = 1, eRightDir = 2, eDownDir = 3 };

struct Direction {
  UInt8 m_val = eLeftDir;

  Direction() = default;
  constexpr Direction(UInt8 v) : m_val(v) {}
  UInt8 Axis() const { return m_val & 1; }
  Direction Opposite() const { return Direction(static_cast<UInt8>((m_val + 2) & 3)); }
  bool IsPositive() const { return m_val == eRightDir || m_val == eDownDir; }
  // The member of an (x, y) pair on this direction's axis.
  Int32 SelectOnAxis(const Int32 (&xy)[2]) const;
};

}  // namespace Layout
}  // namespace kyv
