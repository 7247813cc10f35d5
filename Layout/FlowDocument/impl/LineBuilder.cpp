#include "Layout/FlowDocument/impl/LineBuilder.h"

#include <algorithm>
#include <utility>

#include "Common/BidiReordering.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/RunDecorations.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

constexpr UInt32 kLineBreakNone = 5;

const SimpleParagraphStyle& FallbackParagraphStyle() {
  static const SimpleParagraphStyle style;
  return style;
}

bool IsSpace(UInt32 cp) { return cp == 0x20 || cp == 0x2002 || cp == 0x2003 || cp == 0xF020 || cp == 0xA0; }

InlineItem SignalItem(InlineItem::Kind kind, const iTextStyle* style, bool label) {
  InlineItem item;
  item.kind = kind;
  item.style = style;
  item.label = label;
  return item;
}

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
  return out;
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

}  // namespace

// ---- Content ----

void SplitTextIntoItems(StringRef text, const iTextStyle* style, bool right_aligned, bool cjk_justify,
                        bool no_hyphen_breaks, bool label, std::vector<InlineItem>& out) {
  const char* s = text.Data();
  const UInt32 n = text.Size();
  UInt32 start = 0, i = 0;
  auto flush = [&](UInt32 end, bool add_space) {
    if (end <= start && !add_space) return;
    InlineItem item;
    item.kind = InlineItem::kText;
    item.style = style;
    item.label = label;
    item.text.assign(s + start, end - start);
    if (add_space) item.text.push_back(' ');
    item.segments = SplitIntoSegments(StringRef(item.text), no_hyphen_breaks, cjk_justify);
    out.push_back(std::move(item));
  };
  while (i < n) {
    const TextSignal sig = GetTextSignal(StringRef(s + i, n - i));
    if (sig.type == SignalNone) {
      ++i;
      continue;
    }
    const bool breaks = sig.type == SignalNewLine || sig.type == SignalColumnBreak ||
                        sig.type == SignalCarriageReturn;
    flush(i, right_aligned && breaks && i > start);
    switch (sig.type) {
      case SignalTab: out.push_back(SignalItem(InlineItem::kTab, style, label)); break;
      case SignalNewLine: out.push_back(SignalItem(InlineItem::kNewLine, style, label)); break;
      case SignalPageBreak: out.push_back(SignalItem(InlineItem::kPageBreak, style, label)); break;
      case SignalColumnBreak: out.push_back(SignalItem(InlineItem::kColumnBreak, style, label)); break;
      case SignalCarriageReturn: out.push_back(SignalItem(InlineItem::kCarriageReturn, style, label)); break;
      default: out.push_back(SignalItem(InlineItem::kZeroWidth, style, label)); break;
    }
    i += std::max<UInt32>(sig.length, 1);
    start = i;
  }
  flush(n, false);
}

namespace {

const iTextStyle* RunStyle(const StyleRef<iTextStyle>& ref, const iParagraphStyle* para) {
  if (const iTextStyle* s = ref.Resolve()) return s;
  return para;
}

void AddSignal(const SimpleSignal& signal, const iTextStyle* style, std::vector<InlineItem>& items) {
  switch (signal.GetType()) {
    case SignalTab: items.push_back(SignalItem(InlineItem::kTab, style, false)); break;
    case SignalNewLine: items.push_back(SignalItem(InlineItem::kNewLine, style, false)); break;
    case SignalPageBreak: items.push_back(SignalItem(InlineItem::kPageBreak, style, false)); break;
    case SignalColumnBreak: items.push_back(SignalItem(InlineItem::kColumnBreak, style, false)); break;
    case SignalCarriageReturn: items.push_back(SignalItem(InlineItem::kCarriageReturn, style, false)); break;
    default: items.push_back(SignalItem(InlineItem::kZeroWidth, style, false)); break;
  }
}

}  // namespace

std::shared_ptr<ParagraphContent> BuildParagraphContent(SimpleParagraph& paragraph, Int32 mode) {
  auto content = std::make_shared<ParagraphContent>();
  const iParagraphStyle* para = paragraph.GetParagraphStyle();
  if (para == nullptr) para = &FallbackParagraphStyle();
  content->para = para;
  const bool right = para->GetJustification() == kJustifyRight;
  const bool cjk = para->GetJustification() == kJustifyBoth;
  (void)mode;
  // The label of a list item stands in front of the content, followed by
  // its separator (normally a tab).
  if (ListItemInfo* info = paragraph.GetListItemInfo(); info != nullptr && info->list != nullptr &&
                                                        info->level >= 0 && info->level < 9) {
    const std::string label = paragraph.GetDisplayNumberText();
    const iTextStyle* style = para;
    if (iListStyle* ls = info->list->GetListStyle().Resolve();
        ls != nullptr && info->level < static_cast<Int32>(ls->GetLevelCount())) {
      if (const iParagraphStyle* level_style = ls->GetLevel(info->level).GetParagraphStyle().Resolve()) {
        auto merged = std::make_unique<SimpleTextStyle>();
        merged->CopyFormatting(*para, false);
        if (!level_style->GetFontFace().IsEmpty()) merged->SetFontFace(level_style->GetFontFace());
        style = merged.get();
        content->owned_styles.push_back(std::move(merged));
      }
    }
    if (!label.empty()) SplitTextIntoItems(StringRef(label), style, false, false, false, true, content->items);
  }
  for (iContentElement* c = paragraph.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden()) continue;
    const bool last = c->GetNextSibling() == nullptr;
    if (IsA(c, ElementKind::kSimpleTextRun)) {
      auto* run = static_cast<SimpleTextRun*>(c);
      const iTextStyle* style = RunStyle(run->GetTextStyleRef(), para);
      const size_t before = content->items.size();
      SplitTextIntoItems(run->GetText(), style, right, cjk, false, false, content->items);
      if (right && last && !content->items.empty() && content->items.size() > before &&
          content->items.back().kind == InlineItem::kText) {
        // A right-aligned paragraph's text ends with a space, which hangs
        // past the line's end.
        InlineItem& tail = content->items.back();
        tail.text.push_back(' ');
        tail.segments = SplitIntoSegments(StringRef(tail.text), false, cjk);
      }
    } else if (IsA(c, ElementKind::kDynamicTextRun)) {
      auto* run = static_cast<SimpleDynamicTextRun*>(c);
      std::string text = run->GetText();
      if (text.empty()) text.push_back('1');
      SplitTextIntoItems(StringRef(text), para, false, cjk, false, false, content->items);
    } else if (IsA(c, ElementKind::kSignal)) {
      AddSignal(*static_cast<SimpleSignal*>(c), para, content->items);
    } else if (IsA(c, ElementKind::kPositionalTab)) {
      content->items.push_back(SignalItem(InlineItem::kTab, para, false));
    }
  }
  bool has_text = false;
  for (const InlineItem& item : content->items) {
    if (item.kind != InlineItem::kText || !item.text.empty()) has_text = true;
  }
  content->empty = !has_text;
  return content;
}

std::shared_ptr<ParagraphContent> BuildTextContent(StringRef text, const iTextStyle* style,
                                                   const iParagraphStyle* para) {
  auto content = std::make_shared<ParagraphContent>();
  content->para = para != nullptr ? para : &FallbackParagraphStyle();
  if (style == nullptr) style = content->para;
  SplitTextIntoItems(text, style, false, false, false, false, content->items);
  content->empty = content->items.empty();
  return content;
}

// ---- Placed lines ----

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

// ---- Line building ----

bool LineBuilder::AtEnd() const { return m_cursor.item >= m_content->items.size(); }

namespace {

// The state of the line being filled.
class LineFiller {
public:
  LineFiller(PaginationCtx& ctx, const ParagraphContent& content, const LineSetup& setup, BuiltLine& out)
      : m_ctx(ctx), m_content(content), m_para(*content.para), m_setup(setup), m_out(out) {}

  void Run(LineCursor& c);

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
  void Append(const InlineItem& item, const TextSegment& seg, const Shaped& shaped, StringRef text, bool rtl);
  void CloseTab();
  void StartTab(const InlineItem& item);
  void AddLeader(const iTextStyle* style, StringRef fill, Int32 x, Int32 width);
  // Breaks a segment that does not fit; true when part of it was placed.
  bool BreakSegment(const InlineItem& item, const TextSegment& seg, LineCursor& c, bool rtl);
  Int32 Room() const { return m_setup.length - m_pen; }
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
  // The next text starts a piece of its own (after a tab).
  bool m_no_join = false;
  PendingTab m_tab;
  std::vector<std::unique_ptr<SimpleTextStyle>> m_rtl_styles;
};

void LineFiller::UseStyle(const iTextStyle* style, bool rtl) {
  const iTextStyle* s = style != nullptr ? style : &m_para;
  if (rtl && !s->GetRightToLeft()) {
    auto copy = std::make_unique<SimpleTextStyle>();
    copy->CopyFormatting(*s, false);
    copy->SetRightToLeft(true);
    m_ctx.SetTextStyle(*copy);
    m_rtl_styles.push_back(std::move(copy));
    return;
  }
  m_ctx.SetTextStyle(*s);
}

void LineFiller::Append(const InlineItem& item, const TextSegment& seg, const Shaped& shaped, StringRef text,
                        bool rtl) {
  std::vector<PlacedPiece>& pieces = m_out.store.Pieces();
  const UInt8 level = LevelFor(seg.bidi);
  const bool neutral = seg.bidi == kBidiNeutral;
  const bool join = !m_no_join && !pieces.empty() && pieces.back().style == item.style &&
                    pieces.back().level == level && !pieces.back().tab_leader &&
                    pieces.back().x + pieces.back().width == m_pen && pieces.back().label == item.label && !rtl &&
                    (!neutral || !m_setup.rtl) && !(pieces.back().neutral && !neutral);
  m_no_join = false;
  if (!join) {
    PlacedPiece p;
    p.style = item.style;
    p.face = m_ctx.Core().Text().SharedFace();
    p.request = m_ctx.Core().Text().CurrentRequest();
    p.x = m_pen;
    p.level = level;
    p.label = item.label;
    p.neutral = neutral;
    p.baseline = m_ctx.BaselineShift();
    pieces.push_back(std::move(p));
    ++m_out.placed_count;
    ++m_out.text_items;
  }
  PlacedPiece& p = pieces.back();
  const Int32 base = p.width;
  for (const ShapedGlyph& g : shaped.glyphs) {
    if (IsSpace(g.character) && !item.label) p.stretch.push_back(static_cast<UInt32>(p.glyphs.size()));
    FT::cGlyphPos pos{};
    pos.x = g.x + base;
    pos.y = g.y;
    pos.glyph = g.glyph;
    pos.advance = g.advance;
    pos.code = static_cast<Int32>(g.character);
    pos.extra = g.count;
    p.glyphs.push_back(pos);
  }
  p.width += shaped.advance;
  p.text.append(text.Data(), text.Size());
  m_pen += shaped.advance;
  m_out.max_font_size = std::max(m_out.max_font_size, item.style != nullptr ? item.style->GetFontSize() : 0.0);
}

void LineFiller::AddLeader(const iTextStyle* style, StringRef fill, Int32 x, Int32 width) {
  if (fill.IsEmpty() || width <= 0) return;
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
    for (const ShapedGlyph& g : unit.glyphs) {
      FT::cGlyphPos pos{};
      pos.x = start + r * unit.advance + g.x;
      pos.y = g.y;
      pos.glyph = g.glyph;
      pos.advance = g.advance;
      pos.code = static_cast<Int32>(g.character);
      p.glyphs.push_back(pos);
    }
  }
  p.x = x;
  p.width = width;
  m_out.store.Pieces().push_back(std::move(p));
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
  const Int32 start = std::max(m_tab.pen_at_tab, m_tab.stop - anchor);
  const Int32 shift = start - m_tab.pen_at_tab;
  if (shift <= 0) return;
  for (size_t i = m_tab.first_piece; i < pieces.size(); ++i) pieces[i].x += shift;
  m_pen += shift;
  AddLeader(m_tab.style, StringRef(m_tab.leader), m_tab.pen_at_tab, shift);
}

bool LineFiller::BreakSegment(const InlineItem& item, const TextSegment& seg, LineCursor& c, bool rtl) {
  const StringRef whole(item.text.data() + seg.start + c.offset, seg.length - c.offset);
  std::vector<UInt32> cps, offsets;
  CodePoints(whole, cps, offsets);
  const UInt32 n = static_cast<UInt32>(cps.size());
  if (n <= 1 && m_has_word) return false;
  const Int32 room = Room();
  auto width_of = [&](UInt32 k) { return ShapeCopy(m_ctx, StringRef(whole.Data(), offsets[k])).advance; };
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
  if (cut == 0 && m_setup.hyphenate && !m_para.GetSuppressAutoHyphens() && seg.break_class != kBreakSpace) {
    StringRef locale = item.style != nullptr ? item.style->GetLocale() : StringRef();
    if (locale.IsEmpty()) locale = StringRef("en-US");
    const std::vector<bool> points = HyphenationPoints(m_ctx.Core(), whole, locale, true);
    UseStyle(item.style, rtl);
    const Int32 hyphen_width = ShapeCopy(m_ctx, StringRef("-")).advance;
    for (UInt32 k = std::min(lo, n - 1); k >= 1; --k) {
      if (k - 1 < points.size() && points[k - 1] && width_of(k) + hyphen_width <= room) {
        cut = k;
        hyphen = cps[k - 1] != 0xAD && cps[k - 1] != '-';
        break;
      }
    }
  }
  // A word longer than the line, as the first word of the line, is cut
  // where the line ends.
  if (cut == 0 && !m_has_word) {
    cut = std::max<UInt32>(lo, 1);
    m_out.partial_word = true;
  }
  if (cut == 0) return false;
  UseStyle(item.style, rtl);
  const StringRef prefix(whole.Data(), offsets[cut]);
  Shaped shaped = ShapeCopy(m_ctx, prefix);
  Append(item, seg, shaped, prefix, rtl);
  if (hyphen) {
    const Shaped h = ShapeCopy(m_ctx, StringRef("-"));
    Append(item, seg, h, StringRef("-"), rtl);
    m_out.hyphenated = true;
  }
  c.offset += offsets[cut];
  if (c.offset >= seg.length) {
    ++c.segment;
    c.offset = 0;
  }
  m_has_word = true;
  return true;
}

void LineFiller::Run(LineCursor& c) {
  const std::vector<InlineItem>& items = m_content.items;
  UInt32 work = 0;
  bool wrapped = false;
  while (c.item < items.size() && m_out.state == 1 && !wrapped) {
    if (++work > LineBuilder::kMaxSegmentsPerLine) break;
    const InlineItem& item = items[c.item];
    switch (item.kind) {
      case InlineItem::kNewLine:
      case InlineItem::kCarriageReturn:
        ++c.item;
        c.segment = c.offset = 0;
        if (m_para.GetLineBreakingRule() == kLineBreakNone) continue;
        ++m_out.placed_count;
        ++m_out.text_items;
        m_out.ended_at_break = true;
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
      case InlineItem::kTab:
        StartTab(item);
        ++c.item;
        c.segment = c.offset = 0;
        continue;
      case InlineItem::kText:
        break;
    }
    while (c.segment < item.segments.size()) {
      if (++work > LineBuilder::kMaxSegmentsPerLine) goto done;
      const TextSegment& seg = item.segments[c.segment];
      const bool rtl = seg.bidi == kBidiRtl;
      UseStyle(item.style, rtl);
      const StringRef text(item.text.data() + seg.start + c.offset, seg.length - c.offset);
      Shaped shaped = ShapeCopy(m_ctx, text);
      // Spaces at the end of a segment may hang past the line's end.
      Int32 trailing = 0;
      for (size_t g = shaped.glyphs.size(); g-- > 0 && IsSpace(shaped.glyphs[g].character);)
        trailing += shaped.glyphs[g].advance;
      const Int32 fit = shaped.advance - trailing;
      if (m_pen + fit <= m_setup.length || item.label || seg.break_class == kBreakSpace) {
        Append(item, seg, shaped, text, rtl);
        if (seg.break_class != kBreakSpace) m_has_word = true;
        ++c.segment;
        c.offset = 0;
        continue;
      }
      BreakSegment(item, seg, c, rtl);
      wrapped = true;
      break;
    }
    if (!wrapped) {
      ++c.item;
      c.segment = c.offset = 0;
    }
  }
done:
  CloseTab();
  if (wrapped) {
    // Spaces at the break never begin the next line.
    while (c.item < items.size() && items[c.item].kind == InlineItem::kText) {
      const InlineItem& item = items[c.item];
      while (c.segment < item.segments.size() && c.offset == 0 &&
             item.segments[c.segment].break_class == kBreakSpace)
        ++c.segment;
      if (c.segment < item.segments.size()) break;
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
      if (!IsSpace(static_cast<UInt32>(p.glyphs[g].code))) {
        all = false;
        break;
      }
      trailing += p.glyphs[g].advance;
      // A trailing space takes no extra width in a justified line.
      if (!p.stretch.empty() && p.stretch.back() == g) p.stretch.pop_back();
    }
    if (!all) break;
  }
  m_out.width = m_pen - trailing;
}

}  // namespace

bool LineBuilder::MakeNextLine(PaginationCtx& ctx, const LineSetup& setup, BuiltLine& out) {
  out = BuiltLine();
  const ParagraphContent& content = *m_content;
  if (AtEnd() && !(content.empty && m_lines_done == 0)) return false;
  const iParagraphStyle& para = *content.para;
  out.start = m_cursor;
  out.length = setup.length;
  out.origin = setup.origin;
  // The paragraph's own font gives every line its least height.
  ctx.SetTextStyle(para);
  const FontMetrics base = ctx.CurrentFontMetrics();
  ApplyLineHeight(base, para.GetVerticalPositionAdjustment(), para, setup.mode, false, 3, out.extents);
  LineCursor c = m_cursor;
  LineFiller filler(ctx, content, setup, out);
  filler.Run(c);
  out.end = c;
  out.last = c.item >= content.items.size() && out.state == 1;
  // Each run's font and spacing.
  for (const PlacedPiece& p : out.store.Pieces()) {
    if (p.style == nullptr || p.glyphs.empty()) continue;
    bool only_spaces = true;
    for (const FT::cGlyphPos& g : p.glyphs) only_spaces = only_spaces && IsSpace(static_cast<UInt32>(g.code));
    if (only_spaces && setup.mode == 1) continue;
    ctx.SetTextStyle(*p.style);
    const FontMetrics m = ctx.CurrentFontMetrics();
    ApplyLineHeight(m, p.style->GetVerticalPositionAdjustment(), para, setup.mode, p.label && setup.mode == 1, 3,
                    out.extents);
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
  const bool last_line = (out.last || out.ended_at_break || out.state != 1) && j != kJustifyDistribute;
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

void LineBuilder::DrawLine(PaginationCtx& ctx, const BuiltLine& line, Int32 x, Int32 y, iContentHandler& out) {
  const Int32 x0 = x + line.shift;
  out.MoveBy(x0, y);
  for (const PlacedPiece& p : line.store.Pieces()) {
    if (p.style == nullptr || p.glyphs.empty() || p.face == nullptr) continue;
    std::vector<FT::cGlyphPos> glyphs = p.glyphs;
    for (FT::cGlyphPos& g : glyphs) {
      g.x += p.x;
      g.y += p.baseline;
    }
    const ColorValue color = ColorOf(*p.style);
    out.SetFillColor(color.isAuto ? 0xFF000000u : color.argb);
    TextStyleRecord record;
    record.size = PointsToFlow(p.style->GetFontSize());
    record.h_scale = p.style->GetXScaling() > 0 ? p.style->GetXScaling() : 1.0;
    out.SetTextStyle(record);
    out.SetFont(p.request, TextMetrics{}, p.face.get());
    out.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
  }
  out.MoveBy(-x0, -y);
  for (const PlacedPiece& p : line.store.Pieces()) {
    if (p.style == nullptr || p.tab_leader) continue;
    const iTextStyle& s = *p.style;
    if (s.GetUnderline() == 0 && !s.GetStrikeout() && !s.GetDoubleStrikeout()) continue;
    RunBox run;
    run.start = p.x;
    run.advance = p.width;
    DrawRunDecorations(x0, y, run, s, line.extents.hard, out, out);
  }
  (void)ctx;
}

}  // namespace Layout
}  // namespace kyv
