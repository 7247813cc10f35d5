#include "Layout/FlowDocument/impl/PlacedLineStore.h"

#include <algorithm>
#include <utility>

#include "Common/BidiReordering.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {

void PlacedLineStore::Reorder(bool rtl_paragraph) {
  if (m_pieces.size() < 1) return;
  bool any_odd = rtl_paragraph;
  for (const PlacedPiece& p : m_pieces) any_odd = any_odd || (p.level & 1) != 0;
  if (!any_odd) return;
  // Neutral text between two runs of the same direction takes theirs;
  // elsewhere it keeps the paragraph's.
  const UInt8 base = rtl_paragraph ? 1 : 0;
  std::vector<UInt8> levels;
  levels.reserve(m_pieces.size());
  for (size_t i = 0; i < m_pieces.size(); ++i) {
    const PlacedPiece& p = m_pieces[i];
    if (!p.neutral) {
      levels.push_back(p.level);
      continue;
    }
    Int32 before = -1, after = -1;
    for (size_t k = i; k-- > 0;) {
      if (!m_pieces[k].neutral) {
        before = m_pieces[k].level & 1;
        break;
      }
    }
    for (size_t k = i + 1; k < m_pieces.size(); ++k) {
      if (!m_pieces[k].neutral) {
        after = m_pieces[k].level & 1;
        break;
      }
    }
    if (before < 0) before = base;
    if (after < 0) after = base;
    levels.push_back(before == after ? static_cast<UInt8>(before == 1 ? 1 : (base == 1 ? 2 : 0)) : base);
  }
  const std::vector<Int32> order = ICU::VisualOrder(levels);
  std::vector<PlacedPiece> visual;
  visual.reserve(m_pieces.size());
  for (Int32 logical : order) visual.push_back(std::move(m_pieces[static_cast<size_t>(logical)]));
  Int32 x = visual.empty() ? 0 : std::min_element(visual.begin(), visual.end(), [](const PlacedPiece& a,
                                                                                    const PlacedPiece& b) {
                                   return a.x < b.x;
                                 })->x;
  for (PlacedPiece& p : visual) {
    p.x = x;
    x += p.width;
  }
  m_pieces = std::move(visual);
}

bool JustificationState::Justify(PlacedLineStore& line, Int32 room, bool last_line) {
  extras.clear();
  stretch_points = 0;
  if (!justify || room <= 0 || last_line) return false;
  for (const PlacedPiece& p : line.Pieces()) stretch_points += static_cast<Int32>(p.stretch.size());
  if (stretch_points == 0) return false;
  const Int32 each = room / stretch_points;
  Int32 rest = room - each * stretch_points;
  Int32 shift = 0;
  for (PlacedPiece& p : line.Pieces()) {
    p.x += shift;
    Int32 inner = 0;
    size_t next_stretch = 0;
    for (UInt32 g = 0; g < p.glyphs.size(); ++g) {
      p.glyphs[g].x += inner;
      if (next_stretch < p.stretch.size() && p.stretch[next_stretch] == g) {
        const Int32 extra = each + (rest > 0 ? 1 : 0);
        if (rest > 0) --rest;
        extras.push_back(extra);
        const UInt8 kind = next_stretch < p.stretch_kind.size() ? p.stretch_kind[next_stretch] : 0;
        if (kind == kBreakCjkOpen) p.glyphs[g].x += extra;
        if (kind == kBreakCjkMiddle) p.glyphs[g].x += extra / 2;
        p.glyphs[g].advance += extra;
        inner += extra;
        ++next_stretch;
      }
    }
    p.width += inner;
    shift += inner;
  }
  return true;
}

}  // namespace Layout
}  // namespace kyv
