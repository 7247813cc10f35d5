#pragma once
// A text run as line building works on it: the run's text cut once into
// spans kept with the run's shared text, handed out by index (also after
// the run was split at a line end, when the builder's own spans stand
// around a window of the shared ones), and the glyphs placed from it with
// the pen, the place trailing spaces end and the extent along the line.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/Saturate.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

// A piece of uniform kind: kind 0 is ordinary text; the default cutter also
// makes 5 (a tab) and 6 (a line break). Spans cut for line breaking carry
// the segment's break class as their kind and its direction class as
// `extra`.
struct RunSpan {
  Int32 offset = 0;  // bytes from the start of the builder's text
  Int32 length = 0;  // bytes
  Int32 kind = 0;
  Int32 extra = 0;
  friend bool operator==(const RunSpan&, const RunSpan&) = default;
};

// Unit vectors of the four line directions: left, up, right, down.
inline constexpr Int32 kRunUnitX[4] = {-1, 0, 1, 0};
inline constexpr Int32 kRunUnitY[4] = {0, -1, 0, 1};

// Places glyphs after the pen: each glyph `make` gives for a source glyph
// (called in order, just before its glyph is appended to `out`) moves by
// the pen as it stood at the call, less the first glyph's own offset when
// `shift_by_first`, and the pen moves past its advance along `direction`.
// Every glyph a line shows is placed here, whatever record holds it.
template <typename Glyph, typename Source, typename Make>
void PlaceGlyphs(std::vector<Glyph>& out, const Source* glyphs, UInt32 count, UInt8 direction, bool shift_by_first,
                 Int32 (&pen)[2], Make&& make) {
  const Int32 ux = kRunUnitX[direction & 3], uy = kRunUnitY[direction & 3];
  Int64 sx = pen[0], sy = pen[1];
  if (count > 0 && shift_by_first) {
    sx -= static_cast<Int64>(ux) * glyphs[0].x;
    sy -= static_cast<Int64>(uy) * glyphs[0].y;
  }
  // Room for the call at once, still doubling when calls add up: a line's
  // few glyphs a call otherwise cost several reallocations.
  const size_t needed = out.size() + count;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  Int64 px = pen[0], py = pen[1];
  for (UInt32 i = 0; i < count; ++i) {
    Glyph g = make(glyphs[i]);
    px += static_cast<Int64>(ux) * g.advance;
    py += static_cast<Int64>(uy) * g.advance;
    g.x = Common::ClampToInt32Symmetric(g.x + sx);
    g.y = Common::ClampToInt32Symmetric(g.y + sy);
    out.push_back(g);
  }
  pen[0] = Common::ClampToInt32Symmetric(px);
  pen[1] = Common::ClampToInt32Symmetric(py);
}

struct RunGlyph {
  Int32 x = 0;
  Int32 y = 0;
  Int32 cluster = 0;
  Int32 advance = 0;
  Int32 code = 0;  // the character the glyph shows
  Int32 flags = 0;
};

// The run's text, shared by every piece the run is split into, with its
// spans once they are cut.
struct SharedRunText {
  std::string text;
  std::vector<RunSpan> spans;
  bool prepared = false;
};

// Per-line figures that line breaking keeps while spans are placed.
struct LineSpanStats {
  Int32 pending = 0;
  Int32 pieces = 0;
  Int32 total = 0;
  Int32 later_total = 0;
  bool seen = false;
  Int32 trailing = 0;
  Int32 accumulated_trailing = 0;
};

class RunBuilder {
public:
  enum State : UInt8 { kUnprepared = 0, kPlain = 1, kSplit = 2 };

  // `text_base`: where the builder's text starts in the shared text (a run
  // split at a line end goes on from there).
  RunBuilder(std::shared_ptr<SharedRunText> shared, Int32 text_base = 0);
  // A builder over shared text that its caller keeps alive and unchanged
  // for the builder's life (a null pointer reads as an empty text). Spans
  // it lacks are cut into a copy of the builder's own.
  explicit RunBuilder(const SharedRunText* shared, Int32 text_base = 0) : m_shared(shared), m_text_base(text_base) {}

  // The span at a position of the run's logical order; the spans are cut
  // on first use. Throws a layout exception for a position out of range.
  RunSpan Span(UInt32 index) {
    // The common reads in place: a plain builder, or the shared window of
    // a forward one.
    if (m_state == kPlain && index < SharedCount()) return Rebased(m_shared->spans[index]);
    if (m_state == kSplit && !m_backwards && index >= m_at && index - m_at < m_end - m_first)
      return Rebased(m_shared->spans[m_first + index - m_at]);
    return SpanSlow(index);
  }
  UInt32 SpanCount() {
    if (m_state == kPlain) return SharedCount();
    if (m_state == kSplit) return static_cast<UInt32>(m_own.size()) + m_end - m_first;
    return UnpreparedSpanCount();
  }
  // The shared spans from `first` on, with `own` (when given) in front:
  // what is left of a run whose span was cut at a line end.
  void SetRest(const RunSpan* own, UInt32 first) {
    EnsurePrepared();
    m_own.clear();
    if (own != nullptr) m_own.push_back(*own);
    m_first = std::min(first, SharedCount());
    m_end = SharedCount();
    // The window goes in after the own span.
    m_at = static_cast<UInt32>(m_own.size());
    m_state = kSplit;
  }

  // The builder's own spans around the shared spans [first, end), inserted
  // at own index `at`.
  void SetWindow(std::vector<RunSpan> own, UInt32 at, UInt32 first, UInt32 end);
  void SetBackwards(bool backwards) { m_backwards = backwards; }

  // Direction of the line: 0 left, 1 up, 2 right, 3 down.
  void SetDirection(UInt8 direction) { m_direction = direction & 3; }
  void SetScale(double scale) { m_scale = scale; }
  // The span whose glyphs are being appended (its kind drives the trim).
  void SetCurrentSpan(UInt32 index) { m_current_span = index; }

  // Appends glyphs placed from the pen (less the first glyph's own offset
  // when `shift_by_first`), moves the pen past them, sets the extent along
  // the line and keeps where the text ends without its trailing spaces.
  void AppendGlyphs(const RunGlyph* glyphs, UInt32 count, StringRef text, bool shift_by_first);

  State GetState() const { return m_state; }
  Int32 PenX() const { return m_pen[0]; }
  Int32 PenY() const { return m_pen[1]; }
  Int32 TrimX() const { return m_trim[0]; }
  Int32 TrimY() const { return m_trim[1]; }
  Int32 Extent(UInt8 direction) const { return m_extents[direction & 3]; }
  const std::vector<RunGlyph>& Glyphs() const { return m_glyphs; }
  const std::string& PlacedText() const { return m_placed_text; }
  // The length of the trailing spaces along the line.
  Int32 TrimmedExtentDifference() const;

private:
  void Prepare();
  void EnsurePrepared() {
    if (m_state != kUnprepared) return;
    if (m_shared == nullptr || !m_shared->prepared) return Prepare();
    m_own.clear();
    m_state = kPlain;
  }
  UInt32 UnpreparedSpanCount();
  RunSpan SpanSlow(UInt32 index);
  UInt32 SharedCount() const { return static_cast<UInt32>(m_shared->spans.size()); }
  // Measured from the builder's own text.
  RunSpan Rebased(RunSpan span) const {
    span.offset = Common::ClampToInt32Symmetric(static_cast<Int64>(span.offset) - m_text_base);
    return span;
  }

  // The shared text, held by `m_owner` unless the caller keeps it.
  std::shared_ptr<SharedRunText> m_owner;
  const SharedRunText* m_shared = nullptr;
  Int32 m_text_base = 0;
  State m_state = kUnprepared;
  std::vector<RunSpan> m_own;
  UInt32 m_at = 0, m_first = 0, m_end = 0;
  bool m_backwards = false;
  UInt8 m_direction = 2;
  double m_scale = 1.0;
  UInt32 m_current_span = 0;
  std::vector<RunGlyph> m_glyphs;
  Int32 m_pen[2] = {0, 0};
  Int32 m_trim[2] = {0, 0};
  Int32 m_extents[4] = {0, 0, 0, 0};
  std::string m_placed_text;
};

// The run's text cut into spans: ordinary text between tabs and line breaks.
std::vector<RunSpan> CutRunSpans(StringRef text);

// `text` cut into the segments lines break between (a word with its one
// following space, a run of spaces, a hyphen, East Asian punctuation), one
// span each, as the prepared spans of `out`. The text itself may be kept
// elsewhere: `out.text` is left as it is.
void CutTextSpans(StringRef text, bool no_hyphen_breaks, bool cjk, SharedRunText& out);

// The spaces that may hang past a line's end (U+0020, U+2002, U+2003,
// U+F020); a no-break space is not one of them.
constexpr bool IsTrailingSpace(Int32 code) { return code == 32 || code == 0x2002 || code == 0x2003 || code == 0xF020; }

// The summed advances of the trailing spaces that end `glyphs`; `code(g)`
// is the character a glyph shows.
template <typename Glyph, typename Code>
Int64 TrailingSpaceAdvance(const Glyph* glyphs, size_t count, const Code& code) {
  Int64 sum = 0;
  for (size_t i = count; i-- > 0;) {
    if (!IsTrailingSpace(static_cast<Int32>(code(glyphs[i])))) break;
    sum += glyphs[i].advance;
  }
  return sum;
}

// round(scale x the advances of the spaces (U+0020, U+2002, U+2003, U+F020)
// that end the glyphs).
Int32 TrailingSpaceWidth(const RunGlyph* glyphs, UInt32 count, double scale);

// Adds a placed span to the line's figures.
void AccumulateSpan(LineSpanStats& stats, const RunSpan& span, const RunGlyph* glyphs, UInt32 count, double scale);

}  // namespace Layout
}  // namespace kyv
