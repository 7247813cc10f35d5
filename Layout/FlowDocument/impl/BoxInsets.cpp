/*
 * Grows a box's insets and margins as children are attached, and splits an axis's free space into
 * a part before and a part after the content. Attach leans on MergeSide for the two sides across
 * the stacking axis, while both AlignOffsets forms end in Share. Sums run in 64 bits and are
 * clamped to Int32 only at the end.
 */
#include "Layout/FlowDocument/impl/BoxInsets.h"

#include <algorithm>
#include <cstdlib>

#include "Common/Saturate.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32Symmetric;

std::pair<Int32, Int32> Share(UInt8 alignment, Int64 free) {
  const Int32 f = Sat(std::max<Int64>(0, free));
  if (alignment == 1) return {f, 0};
  if (alignment == 2) return {f / 2, f - f / 2};
  return {0, f};
}

Int64 Extent(const PaddingX4& p, UInt8 axis) {
  const Int32 a = axis & 1;
  return std::llabs(static_cast<Int64>(p[a]) + p[a + 2]);
}

}  // namespace

void BoxInsets::MergeSide(UInt8 side, const BoxInsets& child) {
  const Int32 s = side & 3;
  const Int64 a = child.m_inset[s], b = child.m_margin[s], c = m_inset[s], d = m_margin[s];
  const Int64 hi = std::max(a, c);
  const Int64 reach = std::max(a + b, c + d);
  // With no negative margin, the margin holds what reaches past the larger inset: insets 10 and 4
  // with margins 2 and 20 give inset 10, reach 24 and margin 14. A negative margin puts the whole
  // reach into the inset.
  if (b >= 0 && d >= 0) {
    m_inset[s] = Sat(hi);
    m_margin[s] = Sat(reach - hi);
  } else {
    m_inset[s] = Sat(reach);
    m_margin[s] = Sat(std::min(b, d));
  }
}

void BoxInsets::Attach(UInt8 side, const BoxInsets& child) {
  const Int32 s = side & 3;
  const Int32 other = s ^ 1;
  MergeSide(static_cast<UInt8>(other), child);
  MergeSide(static_cast<UInt8>((other + 2) & 3), child);
  const Int32 opp = (s + 2) & 3;
  m_inset[s] = Sat(static_cast<Int64>(m_inset[s]) + std::max(m_margin[s], child.m_margin[opp]) + child.m_inset[opp] +
                   child.m_inset[s]);
  m_margin[s] = child.m_margin[s];
}

std::pair<Int32, Int32> AlignOffsets(UInt8 alignment, UInt8 axis, const BoxInsets& content, const BoxInsets& frame) {
  if (alignment == 6) {
    const Int32 a = axis & 1;
    return {frame.m_inset[a], frame.m_inset[a + 2]};
  }
  return Share(alignment, Extent(frame.m_inset, axis) - Extent(content.m_inset, axis));
}

std::pair<Int32, Int32> AlignOffsets(UInt8 alignment, UInt8 axis, const BoxInsets& content, Int32 limit) {
  return Share(alignment == 6 ? 0 : alignment, Extent(content.m_inset, axis) - limit);
}

}  // namespace Layout
}  // namespace kyv
