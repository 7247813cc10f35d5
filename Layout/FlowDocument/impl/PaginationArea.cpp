// The placement context's area: the room a container offers its child, the
// collapsing of margins between neighbours, and the current font's metrics.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "Common/Saturate.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32;

// Two margins share their room: the larger of two positive ones, the sum
// when one is negative and that is smaller.
Int64 Collapse(Int64 m, Int64 n) { return std::min(std::max(m, n), m + n); }

// The step of the reference position in x and y for left, up, right and down; y grows downwards.
// Opposite directions are two entries apart, which Advance relies on.
constexpr Int32 kUnit[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};

}  // namespace

Int32 PaginationCtx::AvailableLength(Int32 axis) const {
  const Int32 a = axis & 1;
  const Int64 v = static_cast<Int64>(m_reach[a]) + m_reach[a + 2] - m_margins[a] - m_margins[a + 2];
  return Sat(v);
}

// Works for any of the four directions; o is the side facing the previous box. Moving down with a
// pending margin of 10, a box margin of 15 above, hard extents of 20 above and 30 below and no
// reach above, the gap is 15 + 20 = 35 and the step 65: the reach below shrinks by 65 and y grows
// by 65.
PaginationCtx::Advanced PaginationCtx::Advance(Int32 d, const PaddingX4& hard, const PaddingX4& margins) {
  d &= 3;
  const Int32 o = (d + 2) & 3;
  Advanced out;
  out.gap = Sat(Collapse(m_margins[o], margins[o]) + hard[o] - static_cast<Int64>(m_reach[o]));
  out.extent = hard[d];
  // The box's far margin is not added to the step. It waits on the near side to collapse with the
  // next box's margin.
  m_margins[o] = margins[d];
  m_reach[o] = 0;
  const Int64 step = static_cast<Int64>(out.gap) + out.extent;
  m_reach[d] = Sat(m_reach[d] - step);
  m_ref[0] = Sat(m_ref[0] + kUnit[d][0] * step);
  m_ref[1] = Sat(m_ref[1] + kUnit[d][1] * step);
  return out;
}

// Each copy has a vector of its own, so keeping more glyphs leaves earlier pointers valid until
// ReleasePageGlyphs.
const FT::cGlyphPos* PaginationContextCore::KeepGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) {
  m_page_glyphs.emplace_back(glyphs, glyphs + count);
  return m_page_glyphs.back().data();
}

FontMetrics PaginationCtx::CurrentFontMetrics() {
  TextContext& text = m_core->Text();
  const double size = text.CurrentStyle().GetFontSize();
  FT::FreeTypeFace* face = text.Face();
  const Int32 mode = m_core->m_content_mode;
  if (face == nullptr || face->GetFTFace() == nullptr || face->GetFTFace()->size == nullptr)
    return ComputeFontMetrics(size, face, mode);
  const FT_Size_Metrics& sm = face->GetFTFace()->size->metrics;
  for (const PaginationContextCore::FontMetricsMemo& memo : m_core->m_font_metrics_memo) {
    // The size metrics are compared too, since the same face object can be set to another size.
    // The weak pointer is locked last, once the cheaper tests agree.
    if (memo.valid && memo.ft_face == face->GetFTFace() && memo.size == size && memo.mode == mode &&
        memo.ascender == sm.ascender && memo.descender == sm.descender && memo.height == sm.height &&
        memo.char_size == face->GetCharSize() && memo.face.lock().get() == face)
      return memo.metrics;
  }
  // Entries are replaced in turn, so a ninth distinct font overwrites the oldest one.
  PaginationContextCore::FontMetricsMemo& memo = m_core->m_font_metrics_memo[m_core->m_font_metrics_next];
  m_core->m_font_metrics_next = (m_core->m_font_metrics_next + 1) % PaginationContextCore::kFontMetricsMemos;
  memo.metrics = ComputeFontMetrics(size, face, mode);
  memo.face = text.SharedFace();
  memo.ft_face = face->GetFTFace();
  memo.size = size;
  memo.mode = mode;
  memo.ascender = sm.ascender;
  memo.descender = sm.descender;
  memo.height = sm.height;
  memo.char_size = face->GetCharSize();
  memo.valid = true;
  return memo.metrics;
}

}  // namespace Layout
}  // namespace kyv
