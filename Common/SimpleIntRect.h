#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Common {

// An integer rectangle given by its low corner and its extents.
struct SimpleIntRect {
  Int32 x = 0;
  Int32 y = 0;
  Int32 width = 0;
  Int32 height = 0;

  friend bool operator==(const SimpleIntRect&, const SimpleIntRect&) = default;
};

}  // namespace Common
}  // namespace kyv
