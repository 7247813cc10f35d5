#pragma once
// Kept to the standard headers: the build-time grid tool includes it too.
#include <cstdint>

namespace kyv {
namespace CMS {

// The 16-bit input code of node `c` of an axis of `points` nodes, as Little
// CMS's resampling passes it: c * 65535 / (points - 1), rounded to nearest,
// halves up. In integers, so that no rounding of the division can move a
// code.
constexpr std::uint16_t GridNodeCode(std::uint32_t c, std::uint32_t points) {
  const std::uint32_t span = points - 1;
  return static_cast<std::uint16_t>((2u * c * 65535u + span) / (2u * span));
}

static_assert(GridNodeCode(0, 17) == 0 && GridNodeCode(16, 17) == 65535 && GridNodeCode(1, 17) == 4096 &&
              GridNodeCode(8, 17) == 32768 && GridNodeCode(1, 23) == 2979);

}  // namespace CMS
}  // namespace kyv
