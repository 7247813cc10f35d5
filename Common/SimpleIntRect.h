#pragma once
#include <algorithm>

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

  // True when `other` lies inside, edges included; zero-sized rectangles
  // take part like any other. Sums are 64-bit so that no extent wraps.
  bool Contains(const SimpleIntRect& other) const noexcept {
    return x <= other.x && Int64(other.x) + other.width <= Int64(x) + width && y <= other.y &&
           Int64(other.y) + other.height <= Int64(y) + height;
  }
  // The common part: the larger low corner, extents held at 0.
  SimpleIntRect Intersect(const SimpleIntRect& other) const noexcept {
    const Int64 lx = x > other.x ? x : other.x;
    const Int64 ly = y > other.y ? y : other.y;
    const Int64 hx = std::min(Int64(x) + width, Int64(other.x) + other.width);
    const Int64 hy = std::min(Int64(y) + height, Int64(other.y) + other.height);
    return {Int32(lx), Int32(ly), Int32(std::max<Int64>(0, hx - lx)),
            Int32(std::max<Int64>(0, hy - ly))};
  }
};

}  // namespace Common
}  // namespace kyv
