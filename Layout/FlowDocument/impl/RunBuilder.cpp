/*
 * Cuts a run's text into spans, hands them out by index and places glyphs while tracking the pen
 * and where trailing spaces begin. Cutting is lazy: the first request for a span or a count goes
 * through Prepare, which takes the builder from unprepared to plain, and SetWindow then makes it
 * split. Shared spans are offset from the shared text and are rebased to the builder's own start
 * when read. Direction, scale and current span have to be set before AppendGlyphs, which uses them
 * for the extent and the trim. Sums are clamped to plus or minus 2147483647 instead of
 * overflowing.
 */
#include "Layout/FlowDocument/impl/RunBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {

namespace {

// Not-a-number gives 0, and the symmetric limits mean that a result can always be negated. The
// cast drops fractions, so callers round first.
Int32 SatReal(double v) {
  if (!(v == v)) return 0;
  return static_cast<Int32>(std::clamp(v, -2147483647.0, 2147483647.0));
}

constexpr auto Sat = Common::ClampToInt32Symmetric;

Int32 RoundScaled(double scale, Int64 value) { return SatReal(std::round(scale * static_cast<double>(value))); }

// Narrower than IsTrailingSpace: U+2002 and U+2003 count as text for the trim position, though
// TrailingSpaceWidth treats them as spaces.
bool IsTrimSpace(Int32 code) { return code == 32 || code == 0xF020; }

[[noreturn]] void Unreachable(const char* function) {
  throw LayoutException("false", __LINE__, __FILE__, function, "Unreachable. Case not handled", 0);
}

}  // namespace

// Tabs and line breaks become one-byte spans of their own and empty stretches between them give
// none: "ab", tab, "c", newline is cut into (0,2) kind 0, (2,1) kind 5, (3,1) kind 0 and (4,1)
// kind 6.
std::vector<RunSpan> CutRunSpans(StringRef text) {
  std::vector<RunSpan> spans;
  const char* p = text.Data();
  const Int32 n = static_cast<Int32>(std::min<size_t>(text.Size(), 0x7FFFFFFF));
  Int32 start = 0;
  for (Int32 i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\t' && c != '\n') continue;
    if (i > start) spans.push_back(RunSpan{start, i - start, 0, 0});
    spans.push_back(RunSpan{i, 1, c == '\t' ? 5 : 6, 0});
    start = i + 1;
  }
  if (n > start) spans.push_back(RunSpan{start, n - start, 0, 0});
  return spans;
}

void CutTextSpans(StringRef text, bool no_hyphen_breaks, bool cjk, SharedRunText& out) {
  out.spans.clear();
  UInt32 pos = 0;
  while (pos < text.Size()) {
    TextSegment s = NextSegment(text, pos, no_hyphen_breaks, cjk);
    // Every span takes at least a byte, so the cut ends.
    if (s.length == 0) s.length = 1;
    out.spans.push_back(RunSpan{static_cast<Int32>(s.start), static_cast<Int32>(s.length), s.break_class, s.bidi});
    pos = s.start + s.length;
  }
  // Marks the spans as final, so that a builder over this text uses them and does not run
  // CutRunSpans over them.
  out.prepared = true;
}

// m_owner is declared before m_shared in the class, so the pointer has already been moved in when
// get() reads it; swapping the two declarations would break this.
RunBuilder::RunBuilder(std::shared_ptr<SharedRunText> shared, Int32 text_base)
    : m_owner(std::move(shared)), m_shared(m_owner.get()), m_text_base(text_base) {}

void RunBuilder::Prepare() {
  if (m_shared == nullptr || !m_shared->prepared) {
    // Spans are cut into the shared text when the builder holds it; text
    // that is only lent is cut into a copy of the builder's own.
    if (m_owner == nullptr || m_owner.get() != m_shared)
      m_owner = m_shared != nullptr ? std::make_shared<SharedRunText>(*m_shared) : std::make_shared<SharedRunText>();
    m_owner->spans = CutRunSpans(StringRef(m_owner->text));
    m_owner->prepared = true;
    // From here on the builder reads the text it owns, which may be the new copy; lent text is
    // never written to.
    m_shared = m_owner.get();
  }
  // A plain builder's own spans are the shared ones as they stand: they are
  // read in place rather than copied.
  m_own.clear();
  m_state = kPlain;
}

void RunBuilder::SetWindow(std::vector<RunSpan> own, UInt32 at, UInt32 first, UInt32 end) {
  // Has to come first: the shared spans are counted next, and they may not be cut yet or there may
  // be no shared text at all.
  if (m_state == kUnprepared) Prepare();
  const UInt32 shared = SharedCount();
  m_own = std::move(own);
  m_first = std::min(first, shared);
  // first is limited before end, since clamp needs its lower bound no higher than its upper one.
  // With 10 shared spans, first 12 and end 5 both become 10, an empty window.
  m_end = std::clamp(end, m_first, shared);
  m_at = std::min(at, static_cast<UInt32>(m_own.size()));
  m_state = kSplit;
}

UInt32 RunBuilder::UnpreparedSpanCount() {
  if (m_state != kUnprepared) Unreachable("kyv::Layout::RunBuilder::SpanCount");
  // Leaves the state plain, so the SpanCount call below takes its first branch and does not come
  // back here.
  Prepare();
  return SpanCount();
}

RunSpan RunBuilder::SpanSlow(UInt32 index) {
  if (m_state == kUnprepared) Prepare();
  if (m_state != kPlain && m_state != kSplit) Unreachable("kyv::Layout::RunBuilder::Span");
  if (index >= SpanCount()) {
    throw LayoutException("index < SpanCount()", __LINE__, __FILE__, "kyv::Layout::RunBuilder::Span",
                          "span index out of range", 0);
  }
  if (m_state == kPlain) return Rebased(m_shared->spans[index]);
  // With own spans A and B, at 1 and the window [3, 5), forward order is A, S3, S4, B: index 2
  // reads shared span 3 + 2 - 1 = 4, and index 3 reads own span 3 - 5 + 3 = 1. Backwards gives the
  // exact reverse, B, S4, S3, A. Own spans are returned as given, so their offsets must already
  // count from the builder's text.
  const UInt32 p = m_at, s = m_first, e = m_end;
  const UInt32 n = static_cast<UInt32>(m_own.size());
  UInt32 shared_index = 0;
  if (!m_backwards) {
    if (index < p) return m_own[index];
    if (index >= p + e - s) return m_own[index - e + s];
    shared_index = s + index - p;
  } else {
    const UInt32 d = n - p;
    if (index < d) return m_own[n - index - 1];
    if (index >= e + d - s) return m_own[n + e - s - index - 1];
    shared_index = e + d - index - 1;
  }
  return Rebased(m_shared->spans[shared_index]);
}

void RunBuilder::AppendGlyphs(const RunGlyph* glyphs, UInt32 count, StringRef text, bool shift_by_first) {
  const Int32 ux = kRunUnitX[m_direction], uy = kRunUnitY[m_direction];
  const size_t from = m_glyphs.size();
  PlaceGlyphs(m_glyphs, glyphs, count, m_direction, shift_by_first, m_pen, [](const RunGlyph& g) { return g; });
  // Projects the pen on the line direction, so a leftward line has a positive extent: pen x -300
  // at scale 0.5 gives 150. It covers everything placed so far, not just this call.
  m_extents[m_direction] = SatReal(std::round((static_cast<double>(uy) * m_pen[1] + static_cast<double>(ux) * m_pen[0]) * m_scale));
  if (text.Size() != 0 && text.Data() != nullptr) m_placed_text.append(text.Data(), text.Size());
  // Without glyphs there is no first or last one to look at below, and the trim position stays as
  // it was.
  if (count == 0) return;

  // Where the text ends without its trailing spaces, by the kind of span.
  Int32 kind = 0;
  if (m_state == kUnprepared) Prepare();
  if (m_current_span < SpanCount()) kind = Span(m_current_span).kind;
  const RunGlyph* first = &m_glyphs[from];
  const RunGlyph* last = &m_glyphs.back();
  auto back_by = [&](Int32 advance) {
    m_trim[0] = Sat(static_cast<Int64>(m_trim[0]) - static_cast<Int64>(ux) * advance);
    m_trim[1] = Sat(static_cast<Int64>(m_trim[1]) - static_cast<Int64>(uy) * advance);
  };
  if (kind == 0) {
    // Text sets the trim to the final pen and each space after it takes its advance off again:
    // advances 10, 5, 10, 5, 5 for "a b" and two spaces end at pen 35, trim 25. A call of spaces
    // alone leaves the trim where earlier text ended.
    bool after_text = false;
    for (const RunGlyph* g = first; g <= last; ++g) {
      if (!IsTrimSpace(g->code)) {
        m_trim[0] = m_pen[0];
        m_trim[1] = m_pen[1];
        after_text = true;
      } else if (after_text) {
        // The trailing spaces of this call do not count.
        back_by(g->advance);
      }
    }
  } else {
    m_trim[0] = m_pen[0];
    m_trim[1] = m_pen[1];
    // At most one space comes off for this kind, the first glyph being tried before the last;
    // other non-zero kinds count in full.
    if (kind == 1) {
      if (IsTrimSpace(first->code)) back_by(first->advance);
      else if (IsTrimSpace(last->code)) back_by(last->advance);
    }
  }
}

Int32 RunBuilder::TrimmedExtentDifference() const {
  const Int64 d = (static_cast<Int64>(m_pen[1]) - m_trim[1]) * kRunUnitY[m_direction] +
                  static_cast<Int64>(kRunUnitX[m_direction]) * (static_cast<Int64>(m_pen[0]) - m_trim[0]);
  return RoundScaled(m_scale, d);
}

Int32 TrailingSpaceWidth(const RunGlyph* glyphs, UInt32 count, double scale) {
  // Rounds the sum once, not each space: three advances of 5 at scale 0.5 give 7.5, so 8, where
  // rounding each would give 9.
  return RoundScaled(scale, TrailingSpaceAdvance(glyphs, count, [](const RunGlyph& g) { return g.code; }));
}

void AccumulateSpan(LineSpanStats& stats, const RunSpan& span, const RunGlyph* glyphs, UInt32 count, double scale) {
  if (span.kind == 0) {
    stats.pending = Sat(static_cast<Int64>(stats.pending) + span.length);
    const Int32 w = TrailingSpaceWidth(glyphs, count, scale);
    stats.trailing = Sat(static_cast<Int64>(stats.trailing) + w);
    stats.accumulated_trailing = Sat(static_cast<Int64>(stats.accumulated_trailing) + w);
    return;
  }
  stats.pieces = Sat(static_cast<Int64>(stats.pieces) + 1);
  stats.total = Sat(static_cast<Int64>(stats.total) + stats.pending);
  // Skips the length pending before the first non-zero kind. For kind 0 of length 4, kind 1, kind
  // 0 of length 3 and kind 5, pieces ends at 2, total at 4 + 4 = 8 and later_total at 4.
  if (stats.seen) stats.later_total = Sat(static_cast<Int64>(stats.later_total) + stats.pending);
  stats.seen = true;
  if (span.kind == 1) {
    // The span itself counts as 1 whatever its byte length, and it enters total only when the next
    // non-zero kind arrives. trailing starts afresh here, while accumulated_trailing goes on
    // growing.
    stats.pending = 1;
    stats.trailing = TrailingSpaceWidth(glyphs, count, scale);
    stats.accumulated_trailing = Sat(static_cast<Int64>(stats.accumulated_trailing) + stats.trailing);
  } else if (span.kind >= 5 && span.kind <= 7) {
    stats.pending = 1;
    stats.trailing = 0;
  } else {
    stats.pending = 0;
    stats.trailing = 0;
  }
}

}  // namespace Layout
}  // namespace kyv
