#include "Layout/FlowDocument/impl/LineBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/RunDecorations.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/LineBuilderSupport.h"
#include "Layout/FlowDocument/impl/MutableImage.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/RunBuilder.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

constexpr UInt32 kLineBreakManual = 2;
constexpr UInt32 kLineBreakHashSigns = 4;
constexpr UInt32 kLineBreakNone = 5;

// Rules under which lines break only where the content says so.
bool NoAutomaticBreaks(UInt32 rule) {
  return rule == kLineBreakManual || rule == kLineBreakHashSigns || rule == kLineBreakNone;
}

constexpr UInt32 kMaxHyphenatedWord = 64;

bool IsSpace(UInt32 cp) { return cp == 0x20 || cp == 0x2002 || cp == 0x2003 || cp == 0xF020 || cp == 0xA0; }

// Glyphs of one shaping, copied out of the context's buffer.
struct Shaped {
  std::vector<ShapedGlyph> glyphs;
  Int32 advance = 0;
};

Shaped ShapeCopy(PaginationCtx& ctx, StringRef text) {
  Shaped out;
  const ShapedText t = ctx.ShapeText(text);
  out.glyphs.assign(t.glyphs, t.glyphs + t.count);
  out.advance = t.advance;
  // Positions are rounded glyph by glyph: the text reaches as far as its
  // furthest glyph end, which may pass the summed advance by a unit or two.
  for (const ShapedGlyph& g : out.glyphs) out.advance = std::max(out.advance, g.x - t.lead + g.advance);
  return out;
}

// ShapeCopy's advance alone, without copying the glyphs (the bisection for
// where a line ends asks it of many prefixes).
Int32 ShapedAdvance(PaginationCtx& ctx, StringRef text) {
  const ShapedText t = ctx.ShapeText(text);
  Int32 advance = t.advance;
  for (UInt32 i = 0; i < t.count; ++i) advance = std::max(advance, t.glyphs[i].x - t.lead + t.glyphs[i].advance);
  return advance;
}

// The advance of the spaces that end a shaping: they may hang past the
// line's end.
Int32 HangingSpaces(const Shaped& shaped) {
  return static_cast<Int32>(TrailingSpaceAdvance(shaped.glyphs.data(), shaped.glyphs.size(),
                                                 [](const ShapedGlyph& g) { return g.character; }));
}

// The longest words are shaped in windows of this many bytes (cut at a
// character boundary).
constexpr UInt32 kShapingWindow = 512;

StringRef Window(StringRef text) {
  if (text.Size() <= kShapingWindow) return text;
  UInt32 end = kShapingWindow;
  // Back to the start of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  if (end == 0) end = kShapingWindow;
  return StringRef(text.Data(), end);
}

// Code points of a text with their byte offsets (one past the end last).
void CodePoints(StringRef text, std::vector<UInt32>& cps, std::vector<UInt32>& offsets) {
  cps.clear();
  offsets.clear();
  UInt32 pos = 0;
  while (pos < text.Size()) {
    offsets.push_back(pos);
    cps.push_back(Utf8Next(text, pos));
  }
  offsets.push_back(text.Size());
}

ColorValue ColorOf(const iTextStyle& style) { return style.GetColor(); }

// Lines are filled rightward in their own frame; right-to-left and turned
// lines are put in order and turned when they are drawn.
constexpr UInt8 kLineDirection = 2;

// A shaped glyph as the line keeps it, before it is placed; a repeated fill
// (tab leaders, "#" lines) keeps no cluster data.
FT::cGlyphPos UnitGlyph(const ShapedGlyph& g) {
  FT::cGlyphPos pos{};
  pos.x = g.x;
  pos.y = g.y;
  pos.glyph = g.glyph;
  pos.advance = g.advance;
  pos.code = static_cast<Int32>(g.character);
  return pos;
}

}  // namespace

// ---- Line building ----

bool LineBuilder::AtEnd() const { return m_cursor.item >= m_content->items.size(); }

namespace {

// The index of the text item that continues the word ending item `i`'s
// text, or -1 when a line may break there.
Int64 WordContinuation(const std::vector<InlineItem>& items, const iParagraphStyle& para, size_t i) {
  const InlineItem& item = items[i];
  if (item.kind != InlineItem::kText || item.label || item.run.spans.empty()) return -1;
  // Marks without width and floats anchored inside a word do not part it.
  size_t j = i + 1;
  while (j < items.size() && (items[j].kind == InlineItem::kZeroWidth || items[j].kind == InlineItem::kFloat)) ++j;
  if (j >= items.size() || items[j].kind != InlineItem::kText || items[j].label || items[j].text.empty()) return -1;
  RunBuilder run(&item.run);
  const RunSpan last = run.Span(run.SpanCount() - 1);
  const StringRef tail(item.text.data() + last.offset, last.length);
  if (BreakAtJoin(tail, StringRef(items[j].text), para.GetJustification() == kJustifyBoth)) return -1;
  return static_cast<Int64>(j);
}

// The state of the line being filled.
class LineFiller {
public:
  LineFiller(PaginationCtx& ctx, const ParagraphContent& content, const LineSetup& setup, BuiltLine& out)
      : m_ctx(ctx), m_content(content), m_para(*content.para), m_setup(setup), m_out(out) {}

  void Run(LineCursor& c);
  // The style the context was last given from the line's own styles
  // (null after a right-to-left copy).
  const iTextStyle* LastStyle() const { return m_last_style; }

private:
  struct PendingTab {
    bool active = false;
    Int32 alignment = 1;
    Int32 stop = 0;  // from the line's start
    Int32 pen_at_tab = 0;
    size_t first_piece = 0;
    std::string leader;
    const iTextStyle* style = nullptr;
  };

  void UseStyle(const iTextStyle* style, bool rtl);
  // Appends shaped glyphs as (part of) the current piece.
  void Append(const InlineItem& item, const RunSpan& seg, const Shaped& shaped, StringRef text, bool rtl);
  void CloseTab();
  void StartTab(const InlineItem& item);
  // A right- or centre-aligned list label ends at, or is centred on, the
  // first line's start: it moves back into the indent.
  void AlignLabel();
  void AddLeader(const iTextStyle* style, StringRef fill, Int32 x, Int32 width);
  // A note separator: a struck-through run without glyphs as long as the
  // room left allows (at most 144 pt unless it is a continuation's); the
  // line ends after it.
  void DrawSeparator(const InlineItem& item);
  // Breaks what is left of a segment (`rest`) that does not fit; the bytes
  // of it placed (0 none). `whole_word`: nothing of the segment was placed
  // on an earlier line; `emergency`: the word began the line, so it is cut
  // where the line ends; `hyphenate`: the segment holds the whole word.
  UInt32 BreakSegment(const InlineItem& item, const RunSpan& rest, bool whole_word, bool rtl, bool emergency,
                      bool hyphenate);
  // The index of the text item that continues the word ending item `i`'s
  // text, or -1 when a line may break there.
  Int64 WordGoesOnIn(size_t i) const;
  // The width of the word's rest from item `next` on, up to its next
  // break opportunity; more than `limit` once it passes it.
  Int64 FollowingWidth(size_t next, Int64 limit);
  Int32 Room() const { return m_setup.length - m_pen; }
  // The middle of the line from its start, or, unless the tab is relative
  // to the margin, the middle between the paragraph's edge and the line's end.
  Int32 PositionalCentre(const InlineItem& item) const {
    if (item.relative_to_margin) return m_setup.length / 2;
    return static_cast<Int32>((static_cast<Int64>(m_setup.origin) + m_setup.length) / 2 - m_setup.origin);
  }
  UInt8 LevelFor(Int32 bidi) const {
    const UInt8 base = m_setup.rtl ? 1 : 0;
    if (bidi == kBidiRtl) return 1;
    if (bidi == kBidiLtr) return base == 1 ? 2 : 0;
    return base;
  }

  PaginationCtx& m_ctx;
  const ParagraphContent& m_content;
  const iParagraphStyle& m_para;
  const LineSetup& m_setup;
  BuiltLine& m_out;
  Int32 m_pen = 0;
  bool m_has_word = false;
  // The last text placed ends inside a word that goes on in the next run,
  // and whether that word began the line.
  bool m_word_open = false;
  bool m_word_from_start = false;
  // The next text starts a piece of its own (after a tab).
  bool m_no_join = false;
  bool m_label_aligned = false;
  PendingTab m_tab;
  std::vector<std::unique_ptr<SimpleTextStyle>> m_rtl_styles;
  const iTextStyle* m_last_style = nullptr;
};

void LineFiller::UseStyle(const iTextStyle* style, bool rtl) {
  const iTextStyle* s = style != nullptr ? style : &m_para;
  if (rtl && !s->GetRightToLeft()) {
    auto copy = std::make_unique<SimpleTextStyle>();
    copy->CopyFormatting(*s, false);
    copy->SetRightToLeft(true);
    m_ctx.SetTextStyle(*copy);
    m_rtl_styles.push_back(std::move(copy));
    m_last_style = nullptr;
    return;
  }
  // Nothing else sets the context's style while a line is filled: given
  // the style it was last given, it stays as it is (scripts take their
  // size from the face, and are set again).
  if (s == m_last_style && !s->GetSuperscript() && !s->GetSubscript()) return;
  m_ctx.Core().Text().SetHeldTextStyle(*s);
  m_last_style = s;
}

void LineFiller::Append(const InlineItem& item, const RunSpan& seg, const Shaped& shaped, StringRef text,
                        bool rtl) {
  std::vector<PlacedPiece>& pieces = m_out.store.Pieces();
  const UInt8 level = LevelFor(seg.extra);
  const bool neutral = seg.extra == kBidiNeutral;
  const bool join = !m_no_join && !pieces.empty() && pieces.back().style == item.style &&
                    pieces.back().link == item.link &&
                    pieces.back().level == level && !pieces.back().tab_leader &&
                    pieces.back().x + pieces.back().width == m_pen && pieces.back().label == item.label && !rtl &&
                    (!neutral || !m_setup.rtl) && !(pieces.back().neutral && !neutral);
  m_no_join = false;
  if (!join) {
    PlacedPiece p;
    p.style = item.style;
    p.metrics_style = item.metrics_style;
    p.face = m_ctx.Core().Text().SharedFace();
    p.request = m_ctx.Core().Text().CurrentRequest();
    p.x = m_pen;
    p.level = level;
    p.label = item.label;
    p.link = item.link;
    const FontMetrics fm = m_ctx.CurrentFontMetrics();
    p.metrics = TextMetrics{{fm.ascent, -fm.descent, fm.gap}};
    p.neutral = neutral;
    p.baseline = m_ctx.BaselineShift();
    if (item.style != nullptr && (item.style->GetSuperscript() || item.style->GetSubscript()))
      p.script_size64 = m_ctx.Core().Text().ScriptFontSize64();
    pieces.push_back(std::move(p));
    ++m_out.placed_count;
    ++m_out.text_items;
  }
  PlacedPiece& p = pieces.back();
  const Int32 base = p.width;
  const bool cjk_point =
      !item.label && (seg.kind == kBreakCjkOpen || seg.kind == kBreakCjkMiddle || seg.kind == kBreakCjkClose);
  const FT::FreeTypeFace* run_face = p.face_runs.empty() ? nullptr : p.face_runs.back().face.get();
  const auto make = [&](const ShapedGlyph& g) {
    // The glyph's index in the piece: it is appended next.
    const UInt32 index = static_cast<UInt32>(p.glyphs.size());
    // Glyphs of a fallback face are drawn in it.
    if (g.face != run_face) {
      std::shared_ptr<FT::FreeTypeFace> owned;
      if (g.face != nullptr) owned = m_ctx.Core().Text().SharedFallbackFace(g.face);
      if (g.face == nullptr || owned) {
        p.face_runs.push_back({index, std::move(owned)});
        run_face = g.face;
      }
    }
    if (IsSpace(g.character) && !item.label) {
      p.stretch.push_back(index);
      p.stretch_kind.push_back(0);
    }
    FT::cGlyphPos pos = UnitGlyph(g);
    pos.extra = g.count;
    return pos;
  };
  // The piece reaches as far as its shaping does (see `ShapeCopy`), which
  // the summed advances the pen moves by may fall short of: the piece's
  // width, not the pen, places what follows.
  Int32 pen[2] = {base, 0};
  PlaceGlyphs(p.glyphs, shaped.glyphs.data(), static_cast<UInt32>(shaped.glyphs.size()), kLineDirection, false, pen,
              make);
  // East Asian punctuation takes its extra at its last glyph.
  if (cjk_point && !shaped.glyphs.empty() && !IsSpace(shaped.glyphs.back().character)) {
    p.stretch.push_back(static_cast<UInt32>(p.glyphs.size() - 1));
    p.stretch_kind.push_back(static_cast<UInt8>(seg.kind == kBreakCjkClose ? 0 : seg.kind));
  }
  p.width += shaped.advance;
  p.text.append(text.Data(), text.Size());
  m_pen += shaped.advance;
  m_out.max_font_size = std::max(m_out.max_font_size, item.style != nullptr ? item.style->GetFontSize() : 0.0);
}

void LineFiller::AddLeader(const iTextStyle* style, StringRef fill, Int32 x, Int32 width) {
  if (width <= 0) return;
  if (fill.IsEmpty()) {
    // A tab of underlined text is underlined (a blank form line): a piece
    // without glyphs carries its decoration across the tab's room.
    if (style == nullptr || style->GetUnderline() == 0) return;
    PlacedPiece p;
    p.style = style;
    p.level = m_setup.rtl ? 1 : 0;
    p.x = x;
    p.width = width;
    m_out.store.Pieces().push_back(std::move(p));
    return;
  }
  UseStyle(style, false);
  const Shaped unit = ShapeCopy(m_ctx, fill);
  if (unit.advance <= 0 || unit.glyphs.empty()) return;
  PlacedPiece p;
  p.style = style;
  p.face = m_ctx.Core().Text().SharedFace();
  p.request = m_ctx.Core().Text().CurrentRequest();
  p.tab_leader = true;
  p.level = m_setup.rtl ? 1 : 0;
  // Whole repetitions only, ending at the stop; bounded by the width.
  const Int32 repeats = std::min<Int32>(width / unit.advance, 4096);
  const Int32 start = width - repeats * unit.advance;
  for (Int32 r = 0; r < repeats; ++r) {
    Int32 pen[2] = {start + r * unit.advance, 0};
    PlaceGlyphs(p.glyphs, unit.glyphs.data(), static_cast<UInt32>(unit.glyphs.size()), kLineDirection, false, pen,
                UnitGlyph);
  }
  p.x = x;
  p.width = width;
  m_out.store.Pieces().push_back(std::move(p));
}

void LineFiller::DrawSeparator(const InlineItem& item) {
  const Int32 width = SeparatorLength(item.kind == InlineItem::kContinuationSeparator, Room());
  if (width <= 0) return;
  PlacedPiece p;
  p.style = item.style;
  p.x = m_pen;
  p.width = width;
  p.level = m_setup.rtl ? 1 : 0;
  m_out.store.Pieces().push_back(std::move(p));
  m_pen += width;
  m_has_word = true;
  m_no_join = true;
  ++m_out.placed_count;
  ++m_out.text_items;
}

void LineFiller::AlignLabel() {
  m_label_aligned = true;
  const Int32 a = m_content.label_alignment;
  if (!m_setup.first_line || (a != 2 && a != 3) || m_pen <= 0) return;
  const Int32 shift = a == 2 ? m_pen : m_pen / 2;
  for (PlacedPiece& p : m_out.store.Pieces()) {
    if (p.label) p.x -= shift;
  }
  m_pen -= shift;
}

void LineFiller::StartTab(const InlineItem& item) {
  CloseTab();
  m_no_join = true;
  const Int64 abs = static_cast<Int64>(m_setup.origin) + m_pen;
  const Tab stop = m_para.NextTabStop(static_cast<Int32>(std::clamp<Int64>(abs, -0x7fffffffLL, 0x7fffffffLL)));
  Int64 rel = static_cast<Int64>(stop.GetPosition()) - m_setup.origin;
  if (rel > m_setup.length) {
    // A stop beyond the line's end: the tab reaches the end of the line.
    rel = std::max<Int64>(m_setup.length, m_pen);
    m_out.tab_extended = stop.GetAlignment() != 1;
  }
  if (rel < m_pen) rel = m_pen;
  ++m_out.placed_count;
  ++m_out.text_items;
  const std::string leader(stop.GetFillString().Data() != nullptr ? stop.GetFillString().Data() : "",
                           stop.GetFillString().Size());
  if (stop.GetAlignment() <= 1) {
    AddLeader(item.style, StringRef(leader), m_pen, static_cast<Int32>(rel) - m_pen);
    m_pen = static_cast<Int32>(rel);
    return;
  }
  m_tab.active = true;
  m_tab.alignment = stop.GetAlignment();
  m_tab.stop = static_cast<Int32>(rel);
  m_tab.pen_at_tab = m_pen;
  m_tab.first_piece = m_out.store.Pieces().size();
  m_tab.leader = leader;
  m_tab.style = item.style;
}

void LineFiller::CloseTab() {
  if (!m_tab.active) return;
  m_tab.active = false;
  std::vector<PlacedPiece>& pieces = m_out.store.Pieces();
  const Int32 w = m_pen - m_tab.pen_at_tab;
  Int32 anchor = w;
  if (m_tab.alignment == 3) {
    anchor = w / 2;
  } else if (m_tab.alignment == 4) {
    // The decimal separator stands at the stop.
    Int32 before = 0;
    bool found = false;
    for (size_t i = m_tab.first_piece; i < pieces.size() && !found; ++i) {
      for (const FT::cGlyphPos& g : pieces[i].glyphs) {
        if (g.code == '.' || g.code == ',') {
          before = pieces[i].x - m_tab.pen_at_tab + g.x;
          found = true;
          break;
        }
      }
    }
    anchor = found ? before : w;
  }
  Int32 start = std::max(m_tab.pen_at_tab, m_tab.stop - anchor);
  // A centre stop never takes more than the room left beside its content.
  if (m_tab.alignment == 3) start = std::max(m_tab.pen_at_tab, std::min(start, m_setup.length - w));
  const Int32 shift = start - m_tab.pen_at_tab;
  if (shift <= 0) return;
  for (size_t i = m_tab.first_piece; i < pieces.size(); ++i) pieces[i].x += shift;
  m_pen += shift;
  AddLeader(m_tab.style, StringRef(m_tab.leader), m_tab.pen_at_tab, shift);
}

Int64 LineFiller::WordGoesOnIn(size_t i) const { return WordContinuation(m_content.items, m_para, i); }

Int64 LineFiller::FollowingWidth(size_t next, Int64 limit) {
  // Bounded: a word over this many runs counts as too long for the line.
  constexpr int kMaxRuns = 64;
  const std::vector<InlineItem>& items = m_content.items;
  Int64 width = 0;
  for (int runs = 0; runs < kMaxRuns; ++runs) {
    const InlineItem& item = items[next];
    RunBuilder run(&item.run);
    const RunSpan seg = run.Span(0);
    const StringRef text(item.text.data() + seg.offset, seg.length);
    if (text.Size() > kShapingWindow) return limit + 1;
    UseStyle(item.style, seg.extra == kBidiRtl);
    // An East Asian break inside the segment ends the word there.
    StringRef part = text;
    UInt32 pos = 0;
    UInt32 prev = Utf8Next(text, pos);
    while (pos < text.Size()) {
      const UInt32 at = pos;
      const UInt32 cp = Utf8Next(text, pos);
      if (BreakAllowed(prev, cp)) {
        part = StringRef(text.Data(), at);
        break;
      }
      prev = cp;
    }
    const Shaped shaped = ShapeCopy(m_ctx, part);
    width += shaped.advance - HangingSpaces(shaped);
    if (width > limit || part.Size() < text.Size() || run.SpanCount() > 1) return width;
    const Int64 j = WordGoesOnIn(next);
    if (j < 0) return width;
    next = static_cast<size_t>(j);
  }
  return limit + 1;
}

UInt32 LineFiller::BreakSegment(const InlineItem& item, const RunSpan& rest, bool whole_word, bool rtl,
                                bool emergency, bool hyphenate) {
  const StringRef whole = Window(StringRef(item.text.data() + rest.offset, rest.length));
  std::vector<UInt32> cps, offsets;
  CodePoints(whole, cps, offsets);
  const UInt32 n = static_cast<UInt32>(cps.size());
  if (n <= 1 && m_has_word) {
    if (emergency) m_out.partial_word = true;
    return 0;
  }
  const Int32 room = Room();
  auto width_of = [&](UInt32 k) { return ShapedAdvance(m_ctx, StringRef(whole.Data(), offsets[k])); };
  // The longest prefix that fits, by bisection on the character count.
  UInt32 lo = 0, hi = n;
  while (lo < hi) {
    const UInt32 mid = lo + (hi - lo + 1) / 2;
    if (width_of(mid) <= room) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  UInt32 cut = 0;
  bool hyphen = false;
  // East Asian breaks: the last allowed boundary that fits.
  for (UInt32 k = std::min(lo, n - 1); k >= 1 && cut == 0; --k) {
    if (BreakAllowed(cps[k - 1], cps[k])) cut = k;
  }
  // Hyphenation of a word that is not East Asian text.
  // Words longer than any dictionary word are not hyphenated: the search
  // would only cost time.
  // Only whole words are: the rest of a word cut at the end of an earlier
  // line is no word of the dictionary.
  if (cut == 0 && hyphenate && m_setup.hyphenate && !m_para.GetSuppressAutoHyphens() &&
      rest.kind != kBreakSpace && n <= kMaxHyphenatedWord && whole_word) {
    StringRef locale = item.style != nullptr ? item.style->GetLocale() : StringRef();
    if (locale.IsEmpty()) locale = StringRef("en-US");
    // Soft hyphens break in every document, dictionary points only where
    // the document hyphenates.
    const SimpleFlowDocument* doc = m_ctx.Core().m_document;
    const std::vector<bool> points =
        HyphenationPoints(m_ctx.Core(), whole, locale, doc == nullptr || doc->GetAutoHyphenation());
    UseStyle(item.style, rtl);
    const Int32 hyphen_width = ShapedAdvance(m_ctx, StringRef("-"));
    for (UInt32 k = std::min(lo, n - 1); k >= 1; --k) {
      if (k - 1 < points.size() && points[k - 1] && width_of(k) + hyphen_width <= room) {
        cut = k;
        hyphen = cps[k - 1] != 0xAD && cps[k - 1] != '-';
        break;
      }
    }
  }
  // A word longer than the line, as the first word of the line, is cut
  // where the line ends; one character at least on an empty line, so
  // that every line takes something.
  if (cut == 0 && emergency) {
    cut = m_has_word ? lo : std::max<UInt32>(lo, 1);
    m_out.partial_word = true;
  }
  if (cut == 0) return 0;
  UseStyle(item.style, rtl);
  const StringRef prefix(whole.Data(), offsets[cut]);
  Shaped shaped = ShapeCopy(m_ctx, prefix);
  Append(item, rest, shaped, prefix, rtl);
  if (hyphen) {
    const Shaped h = ShapeCopy(m_ctx, StringRef("-"));
    Append(item, rest, h, StringRef("-"), rtl);
    m_out.hyphenated = true;
  }
  m_has_word = true;
  return offsets[cut];
}

void LineFiller::Run(LineCursor& c) {
  const std::vector<InlineItem>& items = m_content.items;
  UInt32 work = 0;
  bool wrapped = false;
  while (c.item < items.size() && m_out.state == 1 && !wrapped) {
    if (++work > LineBuilder::kMaxSegmentsPerLine) break;
    const InlineItem& item = items[c.item];
    if (!m_label_aligned && !(item.label && item.kind == InlineItem::kText)) AlignLabel();
    if (item.kind != InlineItem::kText && item.kind != InlineItem::kZeroWidth && item.kind != InlineItem::kFloat)
      m_word_open = false;
    switch (item.kind) {
      case InlineItem::kNewLine:
      case InlineItem::kCarriageReturn:
        ++c.item;
        c.segment = c.offset = 0;
        if (m_para.GetLineBreakingRule() == kLineBreakNone) continue;
        ++m_out.placed_count;
        ++m_out.text_items;
        m_out.ended_at_break = true;
        m_out.ended_at_line_feed = item.kind == InlineItem::kNewLine;
        goto done;
      case InlineItem::kPageBreak:
      case InlineItem::kColumnBreak:
        ++c.item;
        c.segment = c.offset = 0;
        m_out.state = item.kind == InlineItem::kPageBreak ? 2 : 3;
        goto done;
      case InlineItem::kZeroWidth:
        ++c.item;
        c.segment = c.offset = 0;
        continue;
      case InlineItem::kSeparator:
      case InlineItem::kContinuationSeparator:
        CloseTab();
        DrawSeparator(item);
        ++c.item;
        c.segment = c.offset = 0;
        // The rule ends its line.
        m_out.ended_at_break = true;
        goto done;
      case InlineItem::kFloat:
        // Anchored here; placed with the line.
        m_out.floats.push_back(item.object);
        ++c.item;
        c.segment = c.offset = 0;
        continue;
      case InlineItem::kClearLine:
        ++c.item;
        c.segment = c.offset = 0;
        ++m_out.placed_count;
        ++m_out.text_items;
        m_out.ended_at_break = true;
        m_out.clear = item.clear;
        goto done;
      case InlineItem::kNextRange:
        ++c.item;
        c.segment = c.offset = 0;
        m_out.next_range = true;
        goto done;
      case InlineItem::kObject: {
        // A picture after a right or centre tab is that tab's content, as
        // text is: it moves to end or centre on the stop.
        const Int32 w = item.object_size[0];
        // An object that does not fit goes to the next line, unless it is
        // the line's first: then it stands there, too wide.
        if (m_has_word && static_cast<Int64>(m_pen) + w > m_setup.length) {
          wrapped = true;
          goto done;
        }
        PlacedPiece p;
        p.x = m_pen;
        p.width = w;
        p.object = item.object;
        p.object_size[0] = w;
        p.object_size[1] = item.object_size[1];
        p.object_depth = item.object_depth;
        p.level = m_setup.rtl ? 1 : 0;
        m_out.store.Pieces().push_back(std::move(p));
        ++m_out.placed_count;
        ++m_out.text_items;
        m_pen = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(m_pen) + w, 0x3FFFFFFF));
        m_has_word = true;
        m_no_join = true;
        ++c.item;
        c.segment = c.offset = 0;
        continue;
      }
      case InlineItem::kTab:
        StartTab(item);
        ++c.item;
        c.segment = c.offset = 0;
        continue;
      case InlineItem::kPositionalTab: {
        CloseTab();
        ++c.item;
        c.segment = c.offset = 0;
        const bool empty = m_out.placed_count == 0;
        if (item.alignment == 1) {
          // At the line's start it takes no room; after text it ends the line.
          const bool next_also = c.item < items.size() && items[c.item].kind == InlineItem::kPositionalTab &&
                                 items[c.item].alignment == 1;
          if (empty || next_also) continue;
          m_out.ended_at_break = true;
          goto done;
        }
        if (item.alignment == 2 || item.alignment == 3) {
          const Int32 stop = item.alignment == 2 ? PositionalCentre(item) : m_setup.length;
          if (item.alignment == 2 && m_pen > stop) {
            if (!empty) {
              m_out.ended_at_break = true;
              goto done;
            }
            continue;
          }
          // Both align as centre stops; the room left keeps the text after
          // an end tab flush with the line's end.
          m_no_join = true;
          m_tab.active = true;
          m_tab.alignment = 3;
          m_tab.stop = stop;
          m_tab.pen_at_tab = m_pen;
          m_tab.first_piece = m_out.store.Pieces().size();
          m_tab.leader = item.text;
          m_tab.style = item.style;
        }
        continue;
      }
      case InlineItem::kText:
        break;
    }
    // The item's spans from the cursor on: what is left of a segment cut at
    // the end of the last line, then the segments after it. Span `k` of
    // the window is segment `first + k`, of which `at` bytes are placed.
    RunBuilder run(&item.run);
    const UInt32 first = c.segment;
    const UInt32 first_offset = c.offset;
    if (first_offset > 0 && first < run.SpanCount()) {
      RunSpan left = run.Span(first);
      left.offset += static_cast<Int32>(first_offset);
      left.length -= static_cast<Int32>(first_offset);
      run.SetRest(&left, first + 1);
    } else {
      run.SetRest(nullptr, first);
    }
    const UInt32 spans = run.SpanCount();
    UInt32 k = 0, at = 0;
    const auto advance = [&](UInt32 placed, UInt32 length) {
      if (placed >= length) {
        ++k;
        at = 0;
      } else {
        at += placed;
      }
      c.segment = first + k;
      c.offset = (k == 0 ? first_offset : 0) + at;
    };
    while (k < spans) {
      if (++work > LineBuilder::kMaxSegmentsPerLine) goto done;
      RunSpan seg = run.Span(k);
      seg.offset += static_cast<Int32>(at);
      seg.length -= static_cast<Int32>(at);
      const bool rtl = seg.extra == kBidiRtl;
      UseStyle(item.style, rtl);
      const StringRef rest(item.text.data() + seg.offset, static_cast<UInt32>(seg.length));
      // A very long word is shaped a window at a time: shaping it whole for
      // every line would cost its length on each of its lines.
      const StringRef text = Window(rest);
      const bool partial = text.Size() < rest.Size();
      Shaped shaped = ShapeCopy(m_ctx, text);
      // Spaces at the end of a segment may hang past the line's end.
      const Int32 fit = shaped.advance - HangingSpaces(shaped);
      const bool always = item.label || seg.kind == kBreakSpace ||
                          NoAutomaticBreaks(m_para.GetLineBreakingRule());
      // A word that goes on in the next run must fit with its rest, or the
      // line breaks before it: the end of a run is no break opportunity.
      const Int64 goes_on = !partial && k + 1 == spans ? WordGoesOnIn(c.item) : -1;
      const bool word_open = partial || goes_on >= 0;
      const bool emergency = m_word_open ? m_word_from_start : !m_has_word;
      bool fits = always || static_cast<Int64>(m_pen) + fit <= m_setup.length;
      if (fits && !always && goes_on >= 0) {
        const Int64 limit = static_cast<Int64>(m_setup.length) - m_pen - fit;
        // Cut where the line ends when the word alone is too long for it.
        fits = FollowingWidth(static_cast<size_t>(goes_on), limit) <= limit || emergency;
        UseStyle(item.style, rtl);
      }
      if (fits) {
        Append(item, seg, shaped, text, rtl);
        if (!m_word_open && word_open) m_word_from_start = !m_has_word;
        m_word_open = word_open;
        if (seg.kind != kBreakSpace) m_has_word = true;
        advance(partial ? text.Size() : rest.Size(), rest.Size());
        continue;
      }
      advance(BreakSegment(item, seg, c.offset == 0, rtl, emergency, !m_word_open && goes_on < 0), rest.Size());
      wrapped = true;
      break;
    }
    if (!wrapped) {
      ++c.item;
      c.segment = c.offset = 0;
    }
  }
done:
  if (!m_label_aligned) AlignLabel();
  CloseTab();
  if (wrapped) {
    // Spaces at the break never begin the next line.
    while (c.item < items.size() && items[c.item].kind == InlineItem::kText) {
      const InlineItem& item = items[c.item];
      RunBuilder run(&item.run);
      const UInt32 spans = run.SpanCount();
      while (c.segment < spans && c.offset == 0 && run.Span(c.segment).kind == kBreakSpace) ++c.segment;
      if (c.segment < spans) break;
      ++c.item;
      c.segment = c.offset = 0;
    }
  }
  // The line's width leaves out the spaces it ends with.
  Int32 trailing = 0;
  std::vector<PlacedPiece>& pieces = m_out.store.Pieces();
  for (size_t i = pieces.size(); i-- > 0;) {
    PlacedPiece& p = pieces[i];
    if (p.tab_leader) break;
    bool all = true;
    for (size_t g = p.glyphs.size(); g-- > 0;) {
      if (!IsTrailingSpace(p.glyphs[g].code)) {
        all = false;
        break;
      }
      trailing += p.glyphs[g].advance;
      // A trailing space takes no extra width in a justified line.
      if (!p.stretch.empty() && p.stretch.back() == g) {
        p.stretch.pop_back();
        if (!p.stretch_kind.empty()) p.stretch_kind.pop_back();
      }
    }
    if (!all) break;
  }
  m_out.width = m_pen - trailing;
}

}  // namespace

void LineBuilder::FillWithString(PaginationCtx& ctx, const iParagraphStyle& para, StringRef text, Int32 length,
                                 BuiltLine& out) {
  out.store.Clear();
  out.width = 0;
  ctx.SetTextStyle(para);
  const ShapedText unit_text = ctx.ShapeText(text);
  if (unit_text.advance <= 0 || unit_text.count == 0) return;
  const std::vector<ShapedGlyph> unit(unit_text.glyphs, unit_text.glyphs + unit_text.count);
  const Int32 advance = unit_text.advance;
  PlacedPiece p;
  p.style = &para;
  p.face = ctx.Core().Text().SharedFace();
  p.request = ctx.Core().Text().CurrentRequest();
  const Int32 repeats = std::min<Int32>(std::max(length, 0) / advance, 4096);
  for (Int32 r = 0; r < repeats; ++r) {
    Int32 pen[2] = {r * advance, 0};
    PlaceGlyphs(p.glyphs, unit.data(), static_cast<UInt32>(unit.size()), kLineDirection, false, pen, UnitGlyph);
    p.text.append(text.Data(), text.Size());
  }
  p.width = repeats * advance;
  out.width = p.width;
  out.store.AddElement(std::move(p));
  out.placed_count = 1;
  out.text_items = 1;
  out.hash_filled = true;
}

bool LineBuilder::MakeNextLine(PaginationCtx& ctx, const LineSetup& setup, BuiltLine& out) {
  out = BuiltLine();
  const ParagraphContent& content = *m_content;
  if (AtEnd() && !(content.empty && m_lines_done == 0)) return false;
  ++ctx.Core().m_lines_built;
  const iParagraphStyle& para = *content.para;
  out.start = m_cursor;
  out.length = setup.length;
  out.origin = setup.origin;
  // The paragraph's own font gives every line its least height.
  ctx.Core().Text().HoldStylesOf(m_content);
  ctx.Core().Text().SetHeldTextStyle(para);
  const FontMetrics base = ctx.CurrentFontMetrics();
  ApplyLineHeight(base, para.GetVerticalPositionAdjustment(), para, setup.mode, false, 3, out.extents);
  LineCursor c = m_cursor;
  LineFiller filler(ctx, content, setup, out);
  filler.Run(c);
  out.end = c;
  out.last = c.item >= content.items.size() && out.state == 1;
  // The style the context holds: setting it again from the same object
  // changes nothing, and comparing it field by field was a good part of a
  // sheet's line building. Scripts are set again (their size comes from
  // the face).
  const iTextStyle* current = filler.LastStyle();
  if (para.GetLineBreakingRule() == kLineBreakHashSigns && static_cast<Int64>(out.width) > setup.length + 40LL) {
    // Content that does not fit its cell shows as "#" across the line.
    FillWithString(ctx, para, StringRef("#"), setup.length, out);
    current = &para;
  }
  // Each run's font and spacing.
  for (const PlacedPiece& p : out.store.Pieces()) {
    if (p.style == nullptr || p.glyphs.empty()) continue;
    bool only_spaces = true;
    for (const FT::cGlyphPos& g : p.glyphs) only_spaces = only_spaces && IsSpace(static_cast<UInt32>(g.code));
    if (only_spaces && setup.mode == 1) continue;
    const iTextStyle& metrics = p.metrics_style != nullptr ? *p.metrics_style : *p.style;
    // The content's own styles, which it keeps alive and unchanged.
    if (&metrics != current || metrics.GetSuperscript() || metrics.GetSubscript())
      ctx.Core().Text().SetHeldTextStyle(metrics);
    current = &metrics;
    const FontMetrics m = ctx.CurrentFontMetrics();
    ApplyLineHeight(m, p.style->GetVerticalPositionAdjustment(), para, setup.mode, p.label && setup.mode == 1, 3,
                    out.extents);
  }
  // Pictures stand on the baseline: the line is at least as tall above it.
  for (const PlacedPiece& p : out.store.Pieces()) {
    if (p.object == nullptr) continue;
    out.extents.hard.up = std::max(out.extents.hard.up, p.object_size[1] - p.object_depth);
    out.extents.hard.down = std::max(out.extents.hard.down, p.object_depth);
  }
  if (para.GetLineHeightMode() == kLineHeightGrid) {
    const Int32 height = out.extents.hard.up + out.extents.hard.down;
    const GridSnap snap = SnapToGrid(height, PointsToFlow(para.GetLineHeight()), para.GetLineHeightMultiple());
    out.extents.hard.up += snap.add_above;
    out.extents.margin.down += snap.add_below;
  }
  JustificationState justify;
  const UInt8 j = para.GetJustification();
  justify.justify = j == kJustifyBoth || j == kJustifyDistribute;
  const SimpleFlowDocument* doc = ctx.Core().m_document;
  const bool stretched_break =
      out.ended_at_line_feed && !out.last && doc != nullptr && doc->GetJustifyLinesBeforeLineFeeds();
  const bool last_line =
      (out.last || (out.ended_at_break && !stretched_break) || out.state != 1) && j != kJustifyDistribute;
  if (!out.tab_extended && justify.Justify(out.store, setup.length - out.width, last_line)) {
    out.width = setup.length;
  }
  out.store.Reorder(setup.rtl);
  out.room = setup.length - out.width;
  if (!out.tab_extended) {
    const UInt8 eff = EffectiveJustification(j, setup.rtl, setup.mode, setup.align_at_start,
                                             setup.multi_line || !out.last);
    out.shift = AlignShift(eff, out.room, out.placed_count, out.text_items);
  }
  return true;
}

void LineBuilder::FinalizeLine(const BuiltLine& line) {
  m_cursor = line.end;
  ++m_lines_done;
}

LineBuilder::Gaps LineBuilder::ComputeGaps(PaginationCtx& ctx, Int32 top, Int32 height, Int32 left, Int32 right,
                                           Int32 max_move, Int32 pitch) {
  Gaps out;
  PaginationContextCore& core = ctx.Core();
  // Content laid out aside, and contexts that place outside any page,
  // have no floats to keep clear of.
  if (core.m_aside_depth > 0 || ctx.HasFlag(0x1000 | 0x20)) return out;
  FloatManager& fm = core.Floats();
  if (!fm.HasFloats() || right <= left) return out;
  const Int32 h = std::max(1, height);
  Int64 y = top;
  // Each move lands on a float's edge: at most one move per float, after
  // at most two floats' worth of short steps beside outlines (then the
  // outlines count as their boxes).
  const size_t steps = fm.HasOutlines() ? 2 * FloatManager::kOutlineStepsPerFloat : 0;
  const size_t max_moves = fm.ActiveFloats().size() + 1 + steps;
  for (size_t moves = 0; moves <= max_moves; ++moves) {
    const Int32 band = static_cast<Int32>(std::clamp<Int64>(y, -0x7FFFFFFF, 0x7FFFFFFF));
    std::vector<FreeInterval> gaps =
        fm.FreeIntervals(band, static_cast<Int32>(std::min<Int64>(static_cast<Int64>(band) + h, 0x7FFFFFFF)), left, right);
    if (!gaps.empty()) {
      out.moved = static_cast<Int32>(y - top);
      out.whole = gaps.size() == 1 && gaps[0].start == left && gaps[0].End() == right;
      out.gaps = std::move(gaps);
      return out;
    }
    const Int32 edge = fm.NextFloatEdge(band, left, right, moves < steps);
    Int64 next = edge;
    if (pitch > 0 && next > top) next = top + (next - top + pitch - 1) / pitch * pitch;
    if (edge < 0 || edge <= y || next - static_cast<Int64>(top) > max_move) break;
    y = next;
  }
  // No room within reach: the line does not fit in this area.
  out.whole = false;
  out.moved = -1;
  return out;
}

bool LineBuilder::BandIsClear(PaginationCtx& ctx, Int32 top, Int32 height, Int32 left, Int32 right) {
  PaginationContextCore& core = ctx.Core();
  if (core.m_aside_depth > 0 || ctx.HasFlag(0x1000 | 0x20)) return true;
  FloatManager& fm = core.Floats();
  if (!fm.HasFloats() || right <= left) return true;
  const Int32 bottom = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(top) + std::max(1, height), 0x7FFFFFFF));
  const std::vector<FreeInterval> gaps = fm.FreeIntervals(top, bottom, left, right);
  return gaps.size() == 1 && gaps[0].start == left && gaps[0].End() == right;
}

void LineBuilder::SetupGap(PaginationCtx& ctx, Int32 start, Int32 width) {
  const Int32 a = ctx.m_second_dir.m_val & 1;
  ctx.m_reach[a] = -start;
  ctx.m_reach[a + 2] = start + width;
  ctx.m_margins[a] = 0;
  ctx.m_margins[a + 2] = 0;
}

namespace {

Int32 SaturateFlow(Int64 v) { return static_cast<Int32>(std::clamp<Int64>(v, -0x3FFFFFFF, 0x3FFFFFFF)); }

// A run's effects under its glyphs, the pen at the run's baseline start:
// the reflection, then the shadow, then the glow. `draw(glyphs, fill,
// stroke, width, copy)` draws the glyphs; copies stand for no text, so that
// text extraction reads the run once. Hollow letters (a text colour without
// alpha) cast the shadow and glow of their outline, `stroke` wide.
template <typename Draw>
void DrawTextEffects(const TextEffects& e, const std::vector<FT::cGlyphPos>& glyphs, UInt32 text_color, Int32 stroke,
                     const PaddingX4& extents, Int32 size, iContentHandler& out, const Draw& draw) {
  if (glyphs.empty()) return;
  const bool hollow = (text_color >> 24) == 0 && stroke > 0;
  // A fill of no alpha in the colour's hue (never the word 0: no colour).
  const auto clear = [](UInt32 argb) { return (argb & 0xFFFFFFu) != 0 ? argb & 0xFFFFFFu : 0xFFFFFFu; };
  Int32 min_x = glyphs.front().x, max_x = glyphs.front().x;
  for (const FT::cGlyphPos& g : glyphs) {
    min_x = std::min(min_x, g.x);
    max_x = std::max(max_x, g.x);
  }
  const UInt32 rgb = text_color & 0xFFFFFFu;
  if ((e.reflection_start_alpha | e.reflection_end_alpha) != 0 && e.reflection_extent > 0) {
    // Mirrored about a line `gap` / 2 under the descent, so that the copy's
    // top stands `gap` under the text; the fade is drawn in bands, each
    // clipped to its share of the reach.
    const Int64 height = static_cast<Int64>(extents.up) + extents.down;
    const Int32 mirror = SaturateFlow(extents.down + static_cast<Int64>(e.reflection_gap) / 2);
    const Int32 top = SaturateFlow(extents.down + static_cast<Int64>(e.reflection_gap));
    const Int32 reach = SaturateFlow(static_cast<Int64>(std::llround(std::min(e.reflection_extent, 1.0) * height)));
    const Int32 left = SaturateFlow(static_cast<Int64>(min_x) - size);
    const Int32 width = SaturateFlow(static_cast<Int64>(max_x) - min_x + 3LL * size);
    constexpr int kBands = 4;
    for (int i = 0; i < kBands && reach > 0; ++i) {
      const double t = (i + 0.5) / kBands;
      const double alpha = e.reflection_start_alpha + (e.reflection_end_alpha - e.reflection_start_alpha) * t;
      const UInt32 a = static_cast<UInt32>(std::clamp(std::lround(alpha * ((text_color >> 24) / 255.0)), 0L, 255L));
      if (a == 0) continue;
      const Int32 band_top = SaturateFlow(top + static_cast<Int64>(reach) * i / kBands);
      const Int32 band_end = SaturateFlow(top + static_cast<Int64>(reach) * (i + 1) / kBands);
      uStreamContent clip[3];
      clip[0].m_op_and_int = OpAndInt{eRectangle, 0};
      clip[1].m_i32[0] = left;
      clip[1].m_i32[1] = band_top;
      clip[2].m_i32[0] = width;
      clip[2].m_i32[1] = std::max(1, band_end - band_top);
      out.BeginClipGroup(StringRef("text_reflection"), clip, 3);
      out.MoveBy(0, mirror);
      out.BeginTransformGroup(StringRef("text_reflection"), Common::Matrix2D(1, 0, 0, -1, 0, 0));
      out.MoveBy(0, -mirror);
      draw(glyphs, a << 24 | rgb, 0, 0, true);
      out.MoveBy(0, mirror);
      out.EndTransformGroup(StringRef("text_reflection"));
      out.MoveBy(0, -mirror);
      out.EndClipGroup(StringRef("text_reflection"));
    }
  }
  if ((e.shadow_color >> 24) != 0) {
    out.MoveBy(e.shadow_dx, e.shadow_dy);
    if (hollow) draw(glyphs, clear(e.shadow_color), e.shadow_color, stroke, true);
    else draw(glyphs, e.shadow_color, 0, 0, true);
    out.MoveBy(-e.shadow_dx, -e.shadow_dy);
  }
  // A stroke is centred on the outline: twice the radius reaches it.
  if ((e.glow_color >> 24) != 0 && e.glow_radius > 0)
    draw(glyphs, hollow ? clear(e.glow_color) : e.glow_color, e.glow_color,
         SaturateFlow(2LL * e.glow_radius + (hollow ? stroke : 0)), true);
}

// The gradient filling a piece's glyphs, over the piece's box on the line
// (`x` and `width` along it, the line's extents about the baseline), with its
// geometry relative to the line's pen; none without one.
std::optional<Gradient> GlyphFillGradient(const TextEffects& e, Int32 x, Int32 width, const PaddingX4& extents) {
  if (!e.HasFillGradient() || width <= 0) return std::nullopt;
  const Int32 height =
      static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(extents.up) + extents.down, 1, 0x3FFFFFFF));
  double angle = std::fmod(e.fill_angle, 360.0);
  if (!(angle >= 0)) angle = angle < 0 ? angle + 360 : 0;
  Gradient g = Gradient::CreateGradientFromBox(angle, width, height, e.fill_radial ? eGradientRadial : eGradientLinear,
                                               e.fill_stops.front().second, e.fill_stops.back().second);
  g.m_stops.clear();
  for (const auto& [position, argb] : e.fill_stops) g.m_stops.push_back(GradientStop{std::clamp(position, 0.0, 1.0), argb});
  g.m_geom[0] = SaturateFlow(static_cast<Int64>(g.m_geom[0]) + x);
  g.m_geom[1] = SaturateFlow(static_cast<Int64>(g.m_geom[1]) - extents.up);
  return g;
}

}  // namespace

void LineBuilder::DrawLine(PaginationCtx& ctx, const BuiltLine& line, Int32 x, Int32 y, iContentHandler& out) {
  const Int32 x0 = x + line.shift;
  const bool rotated = line.angle != 0;
  if (rotated) {
    // The line turns about its start on the baseline.
    out.MoveBy(x0, y);
    out.BeginTransformGroup(StringRef("ETR"), Common::Matrix2D::RotationMatrix(line.angle));
    out.MoveBy(-x0, -y);
  }
  out.MoveBy(x0, y);
  // Run backgrounds (highlights) span the line's ascent and descent, under
  // the text.
  for (const PlacedPiece& p : line.store.Pieces()) {
    if (p.style == nullptr || p.tab_leader || p.width <= 0 || (p.style->GetBackgroundColor() >> 24) == 0) continue;
    out.SetStrokeColor(0);
    out.SetFillColor(p.style->GetBackgroundColor());
    out.Rect(p.x, -line.extents.hard.up, p.width,
             static_cast<Int32>(std::min<Int64>(static_cast<Int64>(line.extents.hard.up) + line.extents.hard.down,
                                                0x3FFFFFFF)));
  }
  for (const PlacedPiece& p : line.store.Pieces()) {
    // Without a face the output picks a font by the request's name.
    if (p.style == nullptr || p.glyphs.empty()) continue;
    // The glyphs were shaped on the piece's raised or lowered baseline
    // (`p.baseline` records that shift): only the piece's place is added.
    // A piece at the line's start (a cell's one run) is drawn from its own
    // glyphs, not from a copy.
    std::vector<FT::cGlyphPos> shifted;
    if (p.x != 0) {
      shifted = p.glyphs;
      for (FT::cGlyphPos& g : shifted) g.x += p.x;
    }
    const std::vector<FT::cGlyphPos>& glyphs = p.x != 0 ? shifted : p.glyphs;
    const ColorValue color = ColorOf(*p.style);
    // The record's words: the size, the horizontal scale, the text colour
    // and the outline's colour and width.
    TextStyleRecord record;
    // Scripts are drawn at the size they were shaped at.
    record.size = p.script_size64 != 0 ? static_cast<Int32>(std::min<UInt64>(UInt64{p.script_size64} * 40 / 64, 0x7FFFFFFF))
                                       : PointsToFlow(p.style->GetFontSize());
    record.h_scale = p.style->GetXScaling() > 0 ? p.style->GetXScaling() : 1.0;
    // The glyphs in `fill`, outlined by `stroke` of `width`; runs of
    // fallback glyphs switch to their face and back. Recordings keep the
    // records by pointer until the page is written.
    const std::optional<Gradient> shading = GlyphFillGradient(p.style->GetTextEffects(), p.x, p.width, line.extents.hard);
    const auto draw = [&](const std::vector<FT::cGlyphPos>& run, UInt32 fill, UInt32 stroke, Int32 width, bool copy) {
      // Drawn copies (shadows, glows) keep their own colour.
      const bool shaded = shading.has_value() && !copy;
      if (shaded) out.SetFillGradient(*shading);
      else out.SetFillColor(fill);
      record.flags = copy ? TextStyleRecord::kNoText : shaded ? TextStyleRecord::kGradientFill : 0;
      record.w6 = static_cast<Int32>(fill);
      record.w7 = static_cast<Int32>(stroke);
      record.w8 = width;
      out.SetTextStyle(record);
      out.SetFont(p.request, p.metrics, p.face.get());
      UInt32 start = 0;
      const FT::FreeTypeFace* current = p.face.get();
      for (size_t k = 0; k <= p.face_runs.size(); ++k) {
        const UInt32 end = k < p.face_runs.size() ? std::min<UInt32>(p.face_runs[k].first, run.size())
                                                  : static_cast<UInt32>(run.size());
        if (end > start) out.DrawGlyphs(ctx.Core().KeepGlyphs(run.data() + start, end - start), end - start);
        start = std::max(start, end);
        if (k == p.face_runs.size()) break;
        FT::FreeTypeFace* next = p.face_runs[k].face ? p.face_runs[k].face.get() : p.face.get();
        if (next == current) continue;
        if (next == p.face.get()) {
          out.SetFont(p.request, p.metrics, next);
        } else {
          FontSupport::FontRequest request(p.request);
          request.SetName(StringRef(next->GetFamilyName()));
          request.ClearCoverage();
          out.SetFont(request, p.metrics, next);
        }
        current = next;
      }
    };
    const UInt32 text_color = color.isAuto ? 0xFF000000u : color.argb;
    if (const TextEffects& effects = p.style->GetTextEffects(); effects.Any()) {
      const Int32 stroke = (p.style->GetStrokeColor() >> 24) != 0 ? p.style->GetStrokeWidth() : 0;
      DrawTextEffects(effects, glyphs, text_color, stroke, line.extents.hard, record.size, out, draw);
    }
    const UInt32 link_number = p.link.empty() ? 0 : ++ctx.Core().m_link_counter;
    BeginLinkMarkers(StringRef(p.link), link_number, out);
    draw(glyphs, text_color, p.style->GetStrokeColor(), p.style->GetStrokeWidth(), false);
    EndLinkMarkers(StringRef(p.link), link_number, out);
  }
  out.MoveBy(-x0, -y);
  for (const PlacedPiece& p : line.store.Pieces()) {
    if (p.object == nullptr) continue;
    const Int32 ox = static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(x0) + p.x, -0x3FFFFFFF, 0x3FFFFFFF));
    const Int32 oy = static_cast<Int32>(
        std::clamp<Int64>(static_cast<Int64>(y) - p.object_size[1] + p.object_depth, -0x3FFFFFFF, 0x3FFFFFFF));
    out.MoveBy(ox, oy);
    DrawInlineObject(ctx, *p.object, p.object_size, out);
    out.MoveBy(-ox, -oy);
  }
  for (const PlacedPiece& p : line.store.Pieces()) {
    if (p.style == nullptr || p.tab_leader) continue;
    const iTextStyle& s = *p.style;
    if (s.GetUnderline() == 0 && !s.GetStrikeout() && !s.GetDoubleStrikeout()) continue;
    RunBox run;
    run.start = p.x;
    run.advance = p.width;
    DrawRunDecorations(x0, y, run, s, line.extents.hard, out, out);
  }
  if (rotated) {
    out.MoveBy(x0, y);
    out.EndTransformGroup(StringRef("ETR"));
    out.MoveBy(-x0, -y);
  }
  if (line.state == 2) {
    out.OnSignal(StringRef("{{PageBreak}}"));
  } else if (line.ended_at_break && !line.last) {
    out.OnSignal(StringRef("{{NL}}"));
  } else if (line.last) {
    out.OnSignal(StringRef("{{ParagraphMark}}"));
  }
  out.OnSignal(StringRef("{{NextLine}}"));
}

namespace {

// Characters of scripts whose shaping neither joins, reorders nor stacks:
// a character shaped alone is as wide as it is in a line of its own, and a
// longer text never narrower than its first character. No control
// characters, no soft hyphen (breaks of its own), nothing without width.
bool SimpleWidthCharacter(UInt32 cp) {
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0x2FF && cp != 0xAD) || (cp >= 0x370 && cp <= 0x4FF) ||
         cp == 0x2002 || cp == 0x2003 || (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205E) ||
         (cp >= 0x20A0 && cp <= 0x20CF) || (cp >= 0x2100 && cp <= 0x22FF) || (cp >= 0xF020 && cp <= 0xF0FF);
}

// How far a shaping reaches (see `ShapeCopy`).
Int32 Reach(const ShapedText& t) {
  Int32 reach = t.advance;
  for (UInt32 g = 0; g < t.count; ++g) reach = std::max(reach, t.glyphs[g].x + t.glyphs[g].advance);
  return reach;
}

// What a shaping placed by `NarrowestWidth` adds to its line: how far it
// reaches, and the advance of the spaces it ends with (all of it spaces or
// not).
struct AloneShape {
  Int32 reach = 0;
  Int64 tail = 0;
  bool all_trailing = true;
};

AloneShape ShapeAlone(const ShapedText& t) {
  AloneShape a;
  for (UInt32 g = t.count; g-- > 0;) {
    if (!IsTrailingSpace(static_cast<Int32>(t.glyphs[g].character))) {
      a.all_trailing = false;
      break;
    }
    a.tail += t.glyphs[g].advance;
  }
  a.reach = Reach(t);
  return a;
}

}  // namespace

bool LineBuilder::NarrowestWidth(PaginationCtx& ctx, const ParagraphContent& content, Int32 first_origin,
                                 Int32 origin, UInt32 max_lines, Int32& widest) {
  const iParagraphStyle& para = *content.para;
  if (NoAutomaticBreaks(para.GetLineBreakingRule()) || para.GetDisplayRtl()) return false;
  const std::vector<InlineItem>& items = content.items;
  for (const InlineItem& item : items) {
    switch (item.kind) {
      case InlineItem::kText: {
        if (item.label || item.fitted_number || item.text.empty()) return false;
        const StringRef t(item.text);
        UInt32 pos = 0;
        while (pos < t.Size()) {
          if (!SimpleWidthCharacter(Utf8Next(t, pos))) return false;
        }
        break;
      }
      case InlineItem::kNewLine:
      case InlineItem::kCarriageReturn:
      case InlineItem::kPageBreak:
      case InlineItem::kColumnBreak:
      case InlineItem::kZeroWidth:
      case InlineItem::kFloat:
        break;
      default:
        return false;
    }
  }
  // A character narrower than this may share its line with the next one:
  // only building the line tells (glyph positions round a unit or two).
  constexpr Int64 kSlack = 8;
  TextContext& text = ctx.Core().Text();
  const iTextStyle* held = nullptr;
  // What each character adds shaped alone in the held style: the lines
  // take one character each, and a paragraph's words repeat them. A few
  // hundred characters are kept, open addressed; a style change empties
  // the table by moving on to the next generation.
  struct AloneSlot {
    UInt32 generation;
    UInt32 cp;
    AloneShape shape;
  };
  constexpr UInt32 kAloneSlots = 256;
  constexpr UInt32 kAloneProbes = 8;
  std::array<AloneSlot, kAloneSlots> alone_slots{};
  UInt32 generation = 1;
  // `one` holds the one character `cp`.
  const auto alone_of = [&](StringRef one, UInt32 cp) {
    AloneSlot* free_slot = nullptr;
    for (UInt32 probe = 0, h = (cp * 2654435761u) >> 24; probe < kAloneProbes; ++probe) {
      AloneSlot& slot = alone_slots[(h + probe) % kAloneSlots];
      if (slot.generation != generation) {
        free_slot = &slot;
        break;
      }
      if (slot.cp == cp) return slot.shape;
    }
    const AloneShape shape = ShapeAlone(ctx.ShapeText(one));
    if (free_slot != nullptr) *free_slot = AloneSlot{generation, cp, shape};
    return shape;
  };
  Int32 result = widest;
  size_t i = 0;
  UInt32 s = 0, at = 0, lines = 0;
  while (lines < max_lines) {
    if (i >= items.size() && !(content.empty && lines == 0)) break;
    const Int64 start = lines == 0 ? first_origin : origin;
    ++lines;
    Int64 pen = 0, trailing = 0;
    bool has_word = false, wrapped = false, ended = false;
    // The pen moves by what a shaping reaches; the spaces the line ends
    // with run on through a shaping of spaces only.
    const auto place_shape = [&](const AloneShape& a) {
      trailing = a.all_trailing ? trailing + a.tail : a.tail;
      pen += a.reach;
    };
    while (i < items.size() && !ended && !wrapped) {
      const InlineItem& item = items[i];
      if (item.kind != InlineItem::kText) {
        ended = item.kind != InlineItem::kZeroWidth && item.kind != InlineItem::kFloat;
        ++i;
        s = at = 0;
        continue;
      }
      RunBuilder run(&item.run);
      const UInt32 spans = run.SpanCount();
      while (s < spans) {
        const RunSpan seg = run.Span(s);
        if (seg.extra == kBidiRtl || seg.length <= static_cast<Int32>(at)) return false;
        const iTextStyle* style = item.style != nullptr ? item.style : &para;
        if (style != held || style->GetSuperscript() || style->GetSubscript()) text.SetHeldTextStyle(*style);
        if (style != held) ++generation;
        held = style;
        const StringRef rest(item.text.data() + seg.offset + at, static_cast<UInt32>(seg.length) - at);
        const auto move_on = [&](UInt32 placed) {
          if (placed >= rest.Size()) {
            ++s;
            at = 0;
          } else {
            at += placed;
          }
        };
        if (seg.kind == kBreakSpace) {
          // Spaces always fit: they hang past the line's end. Spaces a word
          // goes on from, or too many to shape at once, are left to the
          // builder.
          if (rest.Size() > kShapingWindow || (s + 1 == spans && WordContinuation(items, para, i) >= 0))
            return false;
          UInt32 one = 0;
          const UInt32 space = Utf8Next(rest, one);
          place_shape(one == rest.Size() ? alone_of(rest, space) : ShapeAlone(ctx.ShapeText(rest)));
          move_on(rest.Size());
          continue;
        }
        UInt32 pos = 0;
        const UInt32 cp = Utf8Next(rest, pos);
        if (IsTrailingSpace(static_cast<Int32>(cp))) {
          // The space after a word whose last character ended the line
          // before: it fits, hanging, unless the word goes on in the next
          // run.
          if (has_word || rest.Size() > kShapingWindow) return false;
          const ShapedText t = ctx.ShapeText(rest);
          const Int64 fit = Reach(t) - TrailingSpaceAdvance(t.glyphs, t.count,
                                                            [](const ShapedGlyph& g) { return g.character; });
          if (pen + fit > 1 || (s + 1 == spans && WordContinuation(items, para, i) >= 0)) return false;
          place_shape(ShapeAlone(t));
          has_word = true;
          move_on(rest.Size());
          continue;
        }
        // The word does not fit: the line takes its first character, or
        // nothing more after a word.
        const AloneShape alone = alone_of(StringRef(rest.Data(), pos), cp);
        if (alone.reach <= 1 - pen + kSlack) return false;
        if (!has_word) {
          place_shape(alone);
          has_word = true;
          move_on(pos);
        }
        wrapped = true;
        break;
      }
      if (!wrapped) {
        ++i;
        s = at = 0;
      }
    }
    if (wrapped) {
      // Spaces at the break never begin the next line.
      while (i < items.size() && items[i].kind == InlineItem::kText) {
        RunBuilder run(&items[i].run);
        const UInt32 spans = run.SpanCount();
        while (s < spans && at == 0 && run.Span(s).kind == kBreakSpace) ++s;
        if (s < spans) break;
        ++i;
        s = at = 0;
      }
    }
    result = std::max(result, Common::ClampToInt32Symmetric(start + (pen - trailing)));
  }
  widest = result;
  return true;
}

}  // namespace Layout
}  // namespace kyv
