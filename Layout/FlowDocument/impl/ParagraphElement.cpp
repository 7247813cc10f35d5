#include "Layout/FlowDocument/impl/ParagraphElement.h"

#include "Layout/FlowDocument/impl/NullElement.h"

#include <algorithm>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/MeasureClone.h"
#include "Layout/FlowDocument/impl/MutableFloatingBox.h"

namespace kyv {
namespace Layout {

namespace {

constexpr UInt32 kForceFirst = 0x200;

Int64 Collapse(Int64 m, Int64 n) { return std::min(std::max(m, n), m + n); }

// The line height of a style's own font, in points: the base of spacing
// given in lines.
double NaturalLineSize(PaginationCtx& ctx, const iParagraphStyle& style) {
  ctx.SetTextStyle(style);
  ExtentRecord rec;
  ApplyLineHeight(ctx.CurrentFontMetrics(), style.GetVerticalPositionAdjustment(), style,
                  ctx.Core().m_content_mode, false, 3, rec);
  return (static_cast<double>(rec.hard.up) + rec.hard.down + rec.margin.down) * 0.025;
}

// Whether the item's start lies in [from, to).
bool StartsWithin(UInt32 item, const LineCursor& from, const LineCursor& to) {
  const LineCursor at{item, 0, 0};
  auto less = [](const LineCursor& a, const LineCursor& b) {
    if (a.item != b.item) return a.item < b.item;
    if (a.segment != b.segment) return a.segment < b.segment;
    return a.offset < b.offset;
  };
  return !less(at, from) && less(at, to);
}

// Notes noted inside notes are followed this deep; deeper ones are laid
// out as plain paragraphs of the deepest note.
constexpr size_t kMaxNoteDepth = 8;
// Paragraphs one flattened note may gather, whatever its nesting.
constexpr size_t kMaxFlattenedParagraphs = 10000;

void Warn(PaginationCtx& ctx, const char* text) {
  if (ctx.Core().m_run_info != nullptr) ctx.Core().m_run_info->AddWarningOnce(text);
}

void AppendNoteParagraphs(const SimpleReference& note, std::vector<SimpleParagraph*>& out) {
  const SimpleGroup* group = note.GetNoteContent();
  for (iContentElement* c = group != nullptr ? group->FirstChild() : nullptr; c != nullptr; c = c->GetNextSibling()) {
    if (!c->IsHidden() && IsA(c, ElementKind::kParagraph)) out.push_back(static_cast<SimpleParagraph*>(c));
  }
}

// The note's paragraphs, each followed (when `flatten`) by the paragraphs
// of the notes noted in it, at any depth, each note once.
std::vector<SimpleParagraph*> NoteParagraphs(const SimpleReference& note, bool flatten,
                                             const std::vector<const SimpleReference*>& chain) {
  std::vector<SimpleParagraph*> out;
  if (!flatten) {
    AppendNoteParagraphs(note, out);
    return out;
  }
  std::vector<const SimpleReference*> seen(chain.begin(), chain.end());
  seen.push_back(&note);
  std::vector<SimpleParagraph*> work;
  AppendNoteParagraphs(note, work);
  std::reverse(work.begin(), work.end());
  while (!work.empty() && out.size() < kMaxFlattenedParagraphs) {
    SimpleParagraph* p = work.back();
    work.pop_back();
    out.push_back(p);
    std::vector<SimpleParagraph*> inner;
    for (iContentElement* c = p->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      if (!IsA(c, ElementKind::kReference)) continue;
      const auto* ref = static_cast<const SimpleReference*>(c);
      if (ref->GetNoteType() != SimpleReference::kFootnote) continue;
      if (std::find(seen.begin(), seen.end(), ref) != seen.end()) continue;
      seen.push_back(ref);
      AppendNoteParagraphs(*ref, inner);
    }
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) work.push_back(*it);
  }
  return out;
}

void SendLineNotes(PaginationCtx& ctx, const ParagraphContent& content, const BuiltLine& line, bool last_line,
                   Int32 width, iContentHandler& out, std::vector<const SimpleReference*>& chain);

// Sends one note: the reference, then each of its lines as a piece
// recorded from the line's top left corner, the first led by the note's
// mark. Notes noted in a line travel inside that line's piece.
void SendNote(PaginationCtx& ctx, const InlineItem& mark, Int32 width, iContentHandler& out,
              std::vector<const SimpleReference*>& chain) {
  const SimpleReference& note = *mark.note;
  const bool flatten = chain.size() + 1 >= kMaxNoteDepth;
  const std::vector<SimpleParagraph*> paragraphs = NoteParagraphs(note, flatten, chain);
  if (flatten && paragraphs.size() > 1) Warn(ctx, "Notes nested too deeply were laid out as plain text");
  out.AddReference(SimpleReference::kFootnote, static_cast<Int32>(note.GetId()));
  chain.push_back(&note);
  bool first = true;
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    auto para = BuildParagraphContent(*paragraphs[p], ctx.Core().m_content_mode, &ctx.Core());
    if (first) {
      std::vector<InlineItem> lead;
      SplitTextIntoItems(StringRef(mark.text), mark.style, false, false, true, false, lead);
      SplitTextIntoItems(StringRef(" "), para->para, false, false, true, false, lead);
      para->items.insert(para->items.begin(), lead.begin(), lead.end());
      para->empty = false;
      first = false;
    }
    const std::vector<BuiltLine> lines = MutableParagraph::BreakIntoLines(ctx, para, width);
    for (size_t i = 0; i < lines.size(); ++i) {
      const BuiltLine& l = lines[i];
      // A piece may be carried to a later page, past the life of the
      // page's glyph records: it holds copies of them.
      ValueTypesContentBufferSink piece;
      LineBuilder::DrawLine(ctx, l, l.origin, std::max(0, l.extents.hard.up), piece);
      if (para->has_notes && !flatten) SendLineNotes(ctx, *para, l, i + 1 == lines.size(), width, piece, chain);
      Int64 h = std::max(0, l.Height());
      // The last line keeps its descent free below it: a reader's word
      // boxes take descenders from the font's box, which reaches further
      // down than the line's descent, and the notes end at the foot of the
      // body area.
      if (p + 1 == paragraphs.size() && i + 1 == lines.size()) h += std::max(0, l.extents.hard.down);
      piece.OnBoundingBox(0, 0, width, static_cast<Int32>(std::min<Int64>(h, 0x3fffffff)), 1);
      out.AddCallbackElements(nullptr, piece.ElementAt(0), piece.GetElementCount());
    }
  }
  chain.pop_back();
}

// Sends the footnotes whose marks a line shows. The page's footnote placer
// finds them in the placed content.
void SendLineNotes(PaginationCtx& ctx, const ParagraphContent& content, const BuiltLine& line, bool last_line,
                   Int32 width, iContentHandler& out, std::vector<const SimpleReference*>& chain) {
  const UInt32 end_item = last_line ? static_cast<UInt32>(content.items.size()) : line.end.item + 1;
  for (UInt32 i = line.start.item; i < end_item && i < content.items.size(); ++i) {
    const InlineItem& mark = content.items[i];
    if (mark.note == nullptr) continue;
    LineCursor to = line.end;
    if (last_line) to = LineCursor{static_cast<UInt32>(content.items.size()), 0, 0};
    if (!StartsWithin(i, line.start, to)) continue;
    if (std::find(chain.begin(), chain.end(), mark.note) != chain.end()) {
      // A note that holds itself through its notes is laid out once.
      Warn(ctx, "A note that refers to itself was laid out once");
      continue;
    }
    SendNote(ctx, mark, width, out, chain);
  }
}

void SendFootnotes(PaginationCtx& ctx, const ParagraphContent& content, const BuiltLine& line, bool last_line,
                   Int32 width, iContentHandler& out) {
  std::vector<const SimpleReference*> chain;
  SendLineNotes(ctx, content, line, last_line, width, out, chain);
}

// The line number of a body line just placed, drawn left of the text
// column on the line's baseline.
void AddLineNumber(PaginationCtx& ctx, const SimpleParagraph& model, const iParagraphStyle& ps,
                   Int32 baseline, Int32 left_edge, iContentHandler& out) {
  PaginationContextCore& core = ctx.Core();
  const DocumentSection* section = core.m_current_model_section;
  if (section == nullptr || ps.GetShouldSkipLineNumbering()) return;
  const LineNumbering* settings = section->GetLineNumbering();
  if (settings == nullptr) return;
  // Only the section's own lines: not headers, footers or notes.
  bool in_body = false;
  for (const iContentNode* n = model.GetParent(); n != nullptr && !in_body; n = n->GetParent()) in_body = n == section;
  if (!in_body) return;
  core.Count(eCountNumberedLines);
  CounterScope scope;
  switch (settings->restart) {
    case LineNumbering::kContinuous: scope = eCountDocument; break;
    case LineNumbering::kPerPage: scope = eCountPage; break;
    case LineNumbering::kPerSection: scope = eCountSection; break;
    default: return;
  }
  if (settings->count_by < 1 || settings->count_by > INT32_MAX || settings->start < 0 || settings->start > INT32_MAX ||
      settings->distance < 0 || settings->distance > 0x3fffffff) {
    Warn(ctx, "Line numbering was left out: a setting is out of range");
    return;
  }
  const Int64 n = static_cast<Int64>(core.m_placement.counters[scope][eCountNumberedLines]) + settings->start - 1;
  if (n > INT32_MAX) {
    Warn(ctx, "Line numbers past 2147483647 were left out");
    return;
  }
  if (n < 1 || n % settings->count_by != 0) return;
  const std::string text = LineNumberText(StringRef(settings->format), n);
  const iTextStyle* style = settings->style.Resolve();
  auto content = BuildTextContent(StringRef(text), style != nullptr ? style : &ps, nullptr);
  const std::vector<BuiltLine> lines = MutableParagraph::BreakIntoLines(ctx, content, 0x3fffffff, 1);
  if (lines.empty()) return;
  const Int64 distance = settings->distance > 0 ? settings->distance : 18 * 40;
  const Int64 x = static_cast<Int64>(left_edge) - distance - lines[0].width;
  LineBuilder::DrawLine(ctx, lines[0], static_cast<Int32>(std::clamp<Int64>(x, -0x3fffffff, 0x3fffffff)), baseline,
                        out);
}

}  // namespace

MutableParagraph::MutableParagraph(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                   SimpleParagraph* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {
  KYV_LAYOUT_ASSERT(model);
  m_content = BuildParagraphContent(*model, ctx.Core().m_content_mode, &ctx.Core());
  m_lines.emplace(m_content);
}

MutableParagraph::MutableParagraph(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                   const MutableParagraph& from)
    : iMutableElement(pool, ctx, prev, from.m_model),
      m_model(from.m_model),
      m_content(from.m_content),
      m_lines(from.m_lines),
      m_line_limit(from.m_line_limit),
      m_last_line_size(from.m_last_line_size),
      m_break_before_done(from.m_break_before_done),
      m_lines_before(from.m_lines_before) {}

MutableParagraph* MutableParagraph::Create(PaginationCtx& ctx, iMutableElement* prev, SimpleParagraph* model) {
  MutableParagraph* p = NewPooledElement<MutableParagraph>(ctx, prev, model);
  p->SetSibling(model->GetNextSibling());
  return p;
}

iMutableElement* MutableParagraph::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  KYV_LAYOUT_ASSERT(IsValid());
  return NewPooledElement<MutableParagraph>(ctx, prev, static_cast<const MutableParagraph&>(*this));
}

LineAngle MutableParagraph::AngleFor(PaginationCtx& ctx, Int32 length) const {
  const iParagraphStyle& ps = Style();
  // The angle is a signed byte of degrees.
  const Int32 degrees = static_cast<Int8>(ps.GetExcelLineAngle());
  if (degrees == 0) return LineAngle();
  ctx.SetTextStyle(ps);
  ExtentRecord rec;
  ApplyLineHeight(ctx.CurrentFontMetrics(), ps.GetVerticalPositionAdjustment(), ps, ctx.Core().m_content_mode,
                  false, 3, rec);
  return ComputeLineAngle(degrees, length, rec.hard.up, rec.hard.down);
}

void MutableParagraph::RecordStyleReferences(PaginationCtx& ctx) const {
  const iParagraphStyle& ps = Style();
  const Int32 level = ps.GetOutlineLevel();
  const StringRef name = ps.GetName();
  if (level < 0 && name.IsEmpty()) return;
  std::string text, label;
  for (const InlineItem& item : m_content->items) {
    if (item.label) {
      if (item.kind == InlineItem::kText && label.size() < 256) label += item.text;
      continue;
    }
    if (item.kind == InlineItem::kText) text += item.text;
    if (item.kind == InlineItem::kTab || item.kind == InlineItem::kNewLine) text += ' ';
    // Running heads show a bounded text.
    if (text.size() > 1024) break;
  }
  DynamicTextTables& t = ctx.Core().m_dynamic;
  // Headings of levels 0 to 9 are the chapter texts of levels 1 to 10.
  if (level >= 0 && level < 10) {
    t.last_heading_by_level[level + 1] = text;
    t.last_label_by_level[level + 1] = label;
    if (!ctx.HasFlag(kMeasuringPass))
      t.first_label_by_page_and_level.emplace(std::make_pair(ctx.Core().m_page_counter, level + 1), label);
  }
  if (!name.IsEmpty()) {
    t.last_text_by_style[name.ToStdString()] = text;
    if (!ctx.HasFlag(kMeasuringPass)) {
      const auto key = std::make_pair(ctx.Core().m_page_counter, name.ToStdString());
      t.first_text_by_page_and_style.emplace(key, text);
      t.last_text_by_page_and_style[key] = text;
    }
  }
}

bool MutableParagraph::HasDecoration() const {
  const iParagraphStyle& ps = Style();
  return (ps.GetParagraphBackground() >> 24) != 0 || (ps.HasBorders() && ps.GetBorders() != nullptr);
}

void MutableParagraph::Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& background) const {
  PaddingX4 r = rect;
  r.left -= m_inset_start;
  r.right -= m_inset_end;
  m_border.Draw(r, handler, background);
}

MutableParagraph::Geometry MutableParagraph::GeometryOf(PaginationCtx& ctx) const {
  const iParagraphStyle& ps = Style();
  Geometry g;
  g.left_edge = -(ctx.m_reach[0] - ctx.m_margins[0]);
  g.width = std::max(0, ctx.AvailableLength(0));
  g.start = PointsToFlow(ps.GetStartIndent());
  g.end = PointsToFlow(ps.GetEndIndent());
  // Word's older layout ends a line on a character grid at a whole cell:
  // what is left of its length goes to the end indent.
  PaginationContextCore& core = ctx.Core();
  if (core.m_content_mode == 1 && core.m_compat_version < 15 && core.m_grid_char_space != 0 && !ctx.HasFlag(0x4) &&
      ps.GetAdjustRightIndent()) {
    const Int64 pitch = core.GridCharacterPitch();
    const Int64 length = static_cast<Int64>(g.width) - g.start - g.end;
    if (pitch > 0 && length > 0) g.end = static_cast<Int32>(std::min<Int64>(g.end + length % pitch, 0x3fffffff));
  }
  if (ps.GetTextIndentChar() != 0) {
    g.first = RoundEven(40.0 * ps.GetTextIndentChar() * ps.GetFontSize());
  } else {
    g.first = PointsToFlow(ps.GetTextIndent());
  }
  return g;
}

LineSetup MutableParagraph::SetupFor(const Geometry& g, bool first_line, Int32 mode) const {
  const iParagraphStyle& ps = Style();
  LineSetup s;
  const Int64 origin = static_cast<Int64>(g.start) + (first_line ? g.first : 0);
  const Int64 length = static_cast<Int64>(g.width) - origin - g.end;
  s.origin = static_cast<Int32>(std::clamp<Int64>(origin, -0x3fffffff, 0x3fffffff));
  // A line never gets less than one unit, so that each still takes a
  // character and placement advances.
  s.length = static_cast<Int32>(std::clamp<Int64>(length, 1, 0x3fffffff));
  s.mode = mode;
  s.first_line = first_line;
  s.rtl = ps.GetDisplayRtl();
  s.hyphenate = !ps.GetSuppressAutoHyphens();
  return s;
}

Int32 MutableParagraph::SpaceBefore(PaginationCtx& ctx) const {
  const iParagraphStyle& ps = Style();
  const Int32 mode = ctx.Core().m_content_mode;
  const Int64 limit = std::max(0, ctx.AvailableLength(1));
  const Int32 before = ComputeSpaceBeforeRule(ps, m_last_line_size, limit);
  // Word-processing spacing adds the previous paragraph's space after to
  // this one's space before; the container then collapses the two margins,
  // which leaves their sum. Other documents let the larger one win.
  const bool additive = mode != 2 && !(mode == 1 && ps.GetSpaceBeforeAuto());
  if (!additive || ConstPrev() == nullptr || !IsA(ConstPrev(), kTypeMask)) return before;
  const auto* prev = static_cast<const MutableParagraph*>(ConstPrev());
  const Int64 after = ComputeSpaceAfter(prev->Style(), NaturalLineSize(ctx, prev->Style()), limit);
  return ClampSpacing(static_cast<Int64>(before) + after, limit);
}

Int32 MutableParagraph::SpaceAfter(PaginationCtx& ctx) const {
  const iParagraphStyle& ps = Style();
  if (ps.GetSpaceAfterAuto() && ConstNext() == nullptr) return 0;
  const Int64 limit = std::max(0, ctx.AvailableLength(1));
  return ComputeSpaceAfter(ps, ps.GetSpaceAfterAuto() ? 14.0 : m_last_line_size, limit);
}

UInt32 MutableParagraph::CountRemainingLines(PaginationCtx& ctx, const Geometry& g, Int32 mode, UInt32 cap) const {
  LineBuilder copy = *m_lines;
  UInt32 n = 0;
  BuiltLine line;
  while (n < cap && copy.MakeNextLine(ctx, SetupFor(g, copy.LinesDone() == 0, mode), line)) {
    copy.FinalizeLine(line);
    ++n;
    if (line.state != 1) break;
  }
  return n;
}

ResultBox& MutableParagraph::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  m_placed.clear();
  const Int32 line_limit = std::exchange(m_line_limit, -1);
  if (!m_lines.has_value() || (m_lines->AtEnd() && !(m_content->empty && m_lines->LinesDone() == 0))) {
    box.m_flags |= ZeroSizeContent;
    return box;
  }
  // A pagination that set up no fonts still finds the installed ones,
  // rather than searching in vain for every run of every line.
  if (ctx.Core().m_font_providers.empty()) ctx.Core().SetUpFonts(PaginationFontOptions());
  const iParagraphStyle& ps = Style();
  const Int32 mode = ctx.Core().m_content_mode;
  const bool force = (ctx.m_state[ctx.m_first_dir.Axis()] & kForceFirst) != 0;
  const bool starting = m_lines->LinesDone() == 0;

  // A page break before the paragraph: unless it already stands first in
  // its area, the whole paragraph goes on in the next one.
  if (ps.GetPageBreakBefore() && starting && !m_break_before_done && !force &&
      (ctx.m_state[0] & (0x4 | 0x20)) == 0) {
    m_break_before_done = true;
    box.m_flags |= HasTrailingPageBreak | HasWrappedText | OverStack;
    box.m_overstack_next = this;
    KeepListAlive(this);
    return box;
  }

  const Geometry g = GeometryOf(ctx);
  if (starting && m_content->has_fitted_numbers) {
    // Numbers fitted into their cell take the text that fits its width.
    const LineSetup first = SetupFor(g, true, mode);
    m_content = FitNumbers(ctx, m_content, first.length);
    m_lines.emplace(m_content);
  }
  if (m_content->has_page_notes) {
    // Footnotes numbered per page take their numbers on the page the
    // lines land on.
    std::shared_ptr<const ParagraphContent> renumbered = RenumberPageNotes(ctx, m_content, m_lines->Cursor());
    if (renumbered != m_content) {
      m_content = std::move(renumbered);
      m_lines->ReplaceContent(m_content);
    }
  }
  const Int32 height = ctx.AvailableLength(1);
  const Int32 before = starting ? SpaceBefore(ctx) : 0;
  const Int32 pending = ctx.m_margins[1];
  // The room the spacing before takes beyond the margin already pending.
  const Int64 before_room = Collapse(pending, before) - pending;

  const LineBuilder saved = *m_lines;
  Int64 y = 0;
  Int32 pending_break = 0;
  bool oversize = false;
  Int64 shortfall = 1;
  std::vector<PlacedLineRecord> placed;
  // The builder after each record and where each record's band ends: the
  // keep rules go back to them.
  std::vector<LineBuilder> builders_after;
  std::vector<Int64> band_end;
  PaginationContextCore& core = ctx.Core();
  const bool rtl = ps.GetDisplayRtl();
  // The page position of the paragraph's block and of its start edge.
  const Int64 block_top = static_cast<Int64>(ctx.m_ref[1]) + pending + before_room;
  const Int64 edge_x = static_cast<Int64>(ctx.m_ref[0]) + g.left_edge;
  const Int64 room_bottom = static_cast<Int64>(ctx.m_ref[1]) + pending + height;
  // Lines keep clear of the page's floats (rotated ones whole, below
  // them).
  const bool wrap = core.m_aside_depth == 0 && core.Floats().HasFloats();
  Int64 float_bottom = 0;
  // Floats placed from these lines: tagged output finds them here.
  std::vector<const SimpleFloatingBox*> anchored_floats;
  // A float split over pages from one of these lines: it carries its rest
  // on, ahead of what follows the lines.
  MutableFloatingBox* spanning = nullptr;
  BuiltLine line;
  while (true) {
    if (line_limit >= 1 && static_cast<Int32>(placed.size()) >= line_limit) break;
    const bool first_line = m_lines->LinesDone() == 0;
    LineSetup setup = SetupFor(g, first_line, mode);
    setup.multi_line = !first_line;
    const LineAngle angle = AngleFor(ctx, setup.length);
    if (angle.valid) setup.length = std::max(1, static_cast<Int32>(std::min<Int64>(
                                                    static_cast<Int64>(setup.length) + angle.extra, 0x3fffffff)));
    const LineBuilder band_start = *m_lines;
    if (!m_lines->MakeNextLine(ctx, setup, line)) break;
    if (angle.valid) line.angle = -angle.theta;

    // The band's pieces: each line with its start from the paragraph's edge.
    struct Segment {
      BuiltLine line;
      Int32 origin;
      LineBuilder after;
    };
    std::vector<Segment> segs;
    Int64 band_y = y;
    bool no_room = false;
    LineBuilder::Gaps gaps;
    bool split = false;  // the builder went back to the band's start to fill gaps
    // A right-to-left line starts at the end indent, on the left.
    const Int32 whole_origin = rtl ? g.end : setup.origin;
    const Int32 line_left = static_cast<Int32>(std::clamp<Int64>(edge_x + whole_origin, -0x3fffffff, 0x3fffffff));
    const Int32 line_right = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(line_left) + setup.length, 0x3fffffff));
    if (wrap && angle.valid) {
      // A turned line is not cut at floats: it goes down below those its
      // band meets.
      const Int32 h = std::max(1, line.Height());
      const Int32 top = static_cast<Int32>(std::clamp<Int64>(block_top + band_y, -0x7fffffff, 0x7fffffff));
      const Int64 max_move = std::max<Int64>(0, height - before_room - band_y - 1);
      // Only whether a float meets the band matters here, not where the
      // free intervals lie or how far down they would be.
      if (!LineBuilder::BandIsClear(ctx, top, h, line_left, line_right)) {
        const Int32 bottom = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(top) + h, 0x7fffffff));
        const Int64 move = static_cast<Int64>(core.Floats().ClearBelow(top, bottom, line_left, line_right)) - top;
        if (move > max_move) no_room = true;
        else band_y += std::max<Int64>(0, move);
      }
    }
    if (wrap && !angle.valid) {
      Int32 h = std::max(1, line.Height());
      const Int32 grid_pitch =
          ps.GetLineHeightMode() == kLineHeightGrid ? std::max(0, PointsToFlow(ps.GetLineHeight())) : 0;
      // A band taller than asked is asked again, a few times at most.
      for (Int32 round = 0; round < 4; ++round) {
        const Int64 max_move = std::max<Int64>(0, height - before_room - band_y - 1);
        gaps = LineBuilder::ComputeGaps(ctx, static_cast<Int32>(std::clamp<Int64>(block_top + band_y, -0x7fffffff, 0x7fffffff)),
                                        h, line_left, line_right, static_cast<Int32>(std::min<Int64>(max_move, 0x7fffffff)),
                                        grid_pitch);
        if (gaps.moved < 0) {
          no_room = true;
          break;
        }
        band_y += gaps.moved;
        if (gaps.whole) break;
        *m_lines = band_start;
        split = true;
        segs.clear();
        Int32 band_h = 0;
        for (size_t gi = 0; gi < gaps.gaps.size(); ++gi) {
          // Right-to-left text fills the rightmost free interval first.
          const FreeInterval& gap = gaps.gaps[rtl ? gaps.gaps.size() - 1 - gi : gi];
          LineSetup s = setup;
          s.origin = static_cast<Int32>(std::clamp<Int64>(gap.start - edge_x, -0x3fffffff, 0x3fffffff));
          s.length = std::max(1, gap.width);
          s.multi_line = !first_line || gi > 0;
          const LineBuilder before_seg = *m_lines;
          BuiltLine seg;
          if (!m_lines->MakeNextLine(ctx, s, seg)) break;
          // A word too long for this gap waits for the next one.
          if (seg.partial_word && gi + 1 < gaps.gaps.size()) {
            *m_lines = before_seg;
            continue;
          }
          m_lines->FinalizeLine(seg);
          band_h = std::max(band_h, seg.Height());
          const bool ends = seg.state != 1 || (seg.ended_at_break && !seg.next_range) || m_lines->AtEnd();
          segs.push_back(Segment{std::move(seg), s.origin, *m_lines});
          if (ends) break;
        }
        if (segs.empty() || band_h <= h) break;
        h = band_h;
      }
    }
    if (no_room && !(placed.empty() && force)) {
      *m_lines = band_start;
      shortfall = std::max<Int64>(1, before_room + band_y + line.Height() - height);
      break;
    }
    if (segs.empty()) {
      // The whole line, at the place the band found. Only filling the gaps
      // beside floats moves the builder; otherwise the line built above is
      // that line already (building it twice cost a sheet a third of its
      // layout).
      if (no_room || !gaps.whole) band_y = y;
      if (split) {
        *m_lines = band_start;
        m_lines->MakeNextLine(ctx, setup, line);
      }
      m_lines->FinalizeLine(line);
      segs.push_back(Segment{std::move(line), whole_origin, *m_lines});
    }
    Int32 up = 0, down = 0;
    for (const Segment& sg : segs) {
      up = std::max(up, sg.line.extents.hard.up);
      down = std::max(down, sg.line.extents.hard.down);
    }
    Int64 band_h = 0;
    for (const Segment& sg : segs) band_h = std::max<Int64>(band_h, static_cast<Int64>(up) + sg.line.Height() - sg.line.extents.hard.up);
    const Int64 need = before_room + band_y + up + down;
    if (need > height) {
      // An area of fixed height (a row of exact height, a text box) cuts its
      // text at its edge: a line whose baseline is still inside shows, only
      // its descent runs over.
      const bool fixed_area = (ctx.m_state[1] & PaginationCtx::eNoContinuation) != 0;
      const bool cut_at_edge = fixed_area && before_room + band_y + up <= height;
      if (!(placed.empty() && force) && !cut_at_edge) {
        // The row or text box around tells that text was left out.
        if (fixed_area && !ctx.HasFlag(kMeasuringPass))
          for (const Segment& sg : segs) core.m_cut_text = core.m_cut_text || sg.line.width > 0;
        *m_lines = band_start;
        shortfall = need - height;
        break;
      }
      oversize = true;
    }
    // Floats anchored in the band find their place; one that moves with
    // its line and does not fit takes the line to the next area.
    std::vector<PositionedFloat> band_floats;
    // Page-spanning floats of the band that reach below the page: split
    // once the line is known to stay here.
    std::vector<std::pair<const SimpleFloatingBox*, FloatAnchor>> band_spanning;
    bool float_too_low = false;
    for (const Segment& sg : segs) {
      for (const iContentElement* f : sg.line.floats) {
        FloatAnchor anchor;
        anchor.paragraph = RefRect{static_cast<Int32>(std::clamp<Int64>(edge_x, -0x3fffffff, 0x3fffffff)),
                                   static_cast<Int32>(std::clamp<Int64>(block_top, -0x3fffffff, 0x3fffffff)), g.width,
                                   std::max(0, height)};
        anchor.line = anchor.paragraph;
        anchor.line.y = static_cast<Int32>(std::clamp<Int64>(block_top + band_y, -0x3fffffff, 0x3fffffff));
        anchor.line.height = static_cast<Int32>(std::min<Int64>(band_h, 0x3fffffff));
        anchor.container = RefRect{static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(ctx.m_ref[0]) - ctx.m_reach.left, -0x3fffffff, 0x3fffffff)),
                                   ctx.m_ref[1], std::max(0, ctx.Width()), std::max(0, ctx.AvailableLength(1))};
        anchor.room_bottom = static_cast<Int32>(std::clamp<Int64>(room_bottom, -0x3fffffff, 0x3fffffff));
        anchor.in_table_cell = core.m_table_depth > 0;
        if (CollectNestedFloat(ctx, *static_cast<const SimpleFloatingBox*>(f), anchor)) continue;
        PositionedFloat pf = PositionFloat(ctx, *static_cast<const SimpleFloatingBox*>(f), anchor);
        // Content laid out aside has no next page of its own.
        if (spanning == nullptr && band_spanning.empty() && pf.model != nullptr && core.m_aside_depth == 0 &&
            MutableFloatingBox::SpansPages(ctx, *pf.model, pf.box, anchor)) {
          band_spanning.emplace_back(pf.model, anchor);
          continue;
        }
        if (!pf.fits && !(placed.empty() && force)) {
          float_too_low = true;
          shortfall = std::max<Int64>(1, static_cast<Int64>(pf.box.y) + pf.box.height - room_bottom);
        }
        band_floats.push_back(std::move(pf));
      }
    }
    for (const auto& [model, anchor] : band_spanning) {
      if (float_too_low) break;
      bool fitted = false;
      spanning = MutableFloatingBox::PlaceSpanningInLine(ctx, box, *model, anchor, placed.empty() && force, fitted);
      if (!fitted) {
        float_too_low = true;
        shortfall = 1;
      } else {
        anchored_floats.push_back(model);
      }
    }
    if (float_too_low) {
      *m_lines = band_start;
      break;
    }
    for (const PositionedFloat& pf : band_floats) {
      CommitFloat(ctx, pf);
      if (pf.model != nullptr) anchored_floats.push_back(pf.model);
      float_bottom = std::max<Int64>(float_bottom, static_cast<Int64>(pf.box.y) + pf.box.height - block_top);
    }
    Int32 state = 1;
    Int32 clear = 0;
    for (Segment& sg : segs) {
      PlacedLineRecord rec;
      rec.top = static_cast<Int32>(std::min<Int64>(band_y, 0x7fffffff));
      rec.baseline = static_cast<Int32>(std::min<Int64>(band_y + up, 0x7fffffff));
      const Int32 x = sg.origin;
      rec.x = static_cast<Int32>(std::clamp<Int64>(static_cast<Int64>(g.left_edge) + x, -0x3fffffff, 0x3fffffff));
      if (sg.line.state != 1) state = sg.line.state;
      if (sg.line.clear != 0) clear = sg.line.clear;
      rec.line = std::move(sg.line);
      placed.push_back(std::move(rec));
      builders_after.push_back(std::move(sg.after));
      band_end.push_back(band_y + band_h);
    }
    y = band_y + band_h;
    if (clear != 0 && wrap) {
      // A clearing new line: the next line starts below the floats beside
      // this one (those at its start or end side for the one-sided kinds).
      const Int32 top = static_cast<Int32>(std::clamp<Int64>(block_top + band_y, -0x7fffffff, 0x7fffffff));
      const Int32 bottom = static_cast<Int32>(std::clamp<Int64>(block_top + y, -0x7fffffff, 0x7fffffff));
      Int32 side = 0, at = 0;
      bool clearing = clear == 3;
      if (clear == 1 && !gaps.gaps.empty() && gaps.gaps[0].start > line_left) clearing = true, side = 1, at = gaps.gaps[0].start;
      if (clear == 2 && LineBuilder::FloatFitsBeside(gaps, gaps.gaps.empty() ? 0 : segs.size() - 1, line_right)) {
        clearing = true, side = 2;
        at = gaps.gaps.empty() ? line_right : gaps.gaps[std::min(segs.size(), gaps.gaps.size()) - 1].End();
      }
      if (clearing) {
        const Int32 cleared = core.Floats().ClearBelow(top, bottom, line_left, line_right, side, at);
        y = std::max<Int64>(y, static_cast<Int64>(cleared) - block_top);
        band_end.back() = y;
      }
    }
    if (state == 2 || state == 3) {
      pending_break = state;
      break;
    }
  }

  bool complete = m_lines->AtEnd();
  // Keep rules, unless the paragraph must stand first in its area.
  if (!placed.empty() && !complete && pending_break == 0 && !force) {
    const UInt32 orphans = std::max<UInt32>(ps.GetOrphanLineLimit(), 1);
    const UInt32 widows = std::max<UInt32>(ps.GetWidowLineLimit(), 1);
    UInt32 keep = static_cast<UInt32>(placed.size());
    bool none = false;
    if (starting && ps.GetKeepLinesTogether()) {
      none = true;
    } else {
      const UInt32 rest = CountRemainingLines(ctx, g, mode, widows);
      if (rest < widows) {
        const UInt32 move = widows - rest;
        keep = keep > move ? keep - move : 0;
      }
      if (starting && keep < orphans) none = true;
      if (keep == 0) none = true;
    }
    if (none) keep = 0;
    if (keep < placed.size()) {
      // Back to the builder as it was after the kept lines.
      *m_lines = keep == 0 ? saved : builders_after[keep - 1];
      placed.resize(keep);
      y = keep == 0 ? 0 : band_end[keep - 1];
      complete = false;
    }
  }
  if (core.m_table_depth > 0 && !core.Floats().ForCell() && !placed.empty()) {
    // A float in a table cell makes the cell as tall as it reaches (a cell
    // with floats of its own grows to them itself).
    y = std::max<Int64>(y, float_bottom);
  }

  if (placed.empty()) {
    // Nothing fits here: the paragraph goes on whole in the next area.
    *m_lines = saved;
    box.SetCannotPlace(0, static_cast<Int32>(std::clamp<Int64>(shortfall, 1, 0x7fffffff)));
    return box;
  }

  if (starting) {
    RecordStyleReferences(ctx);
    if (m_model != nullptr && !ctx.HasFlag(kMeasuringPass)) {
      // Page references show the page the paragraph starts on; a later
      // placement (the paragraph pushed on) replaces an earlier one.
      DynamicTextTables& t = ctx.Core().m_dynamic;
      for (const Int32 id : m_model->GetReferenceTargets()) {
        t.reference_page_numbers[id] = t.page_number;
        t.reference_pages[id] = FormatListNumber(t.page_number, t.page_number_format != 0 ? t.page_number_format : 1,
                                                 StringRef());
      }
    }
  }
  m_last_line_size = placed.back().line.Height() * 0.025;
  ContentBlock& block = box.Block();
  // Column balancing asks where the page may break between lines: after
  // each line that the keep, orphan and widow rules allow, with the pen at
  // the line's foot.
  const bool potential = (ctx.m_state[1] & 0x20000) != 0;
  const UInt32 orphans = ps.GetOrphanLineLimit();
  const UInt32 widows = ps.GetWidowLineLimit();
  // Tagged output builds its structure from the paragraph's label; the
  // first piece of a heading carries the anchor that bookmarks and links
  // to it point at.
  std::string tag;
  if (m_model != nullptr && !ctx.HasFlag(kMeasuringPass)) {
    const iParagraphStyle* own = m_model->GetParagraphStyle();
    const Int32 level = own != nullptr ? own->GetOutlineLevel() : -1;
    tag = m_model->GetLabelText(StringRef(starting && level >= 0 && level <= 8 ? "#" : ""));
    // Link destinations of the targets that start here, ahead of the
    // paragraph's own so that a heading's anchor still meets its first
    // glyphs.
    if (starting) {
      for (const Int32 id : m_model->GetReferenceTargets()) {
        const std::string anchor = "<<#NonStruct::" + std::to_string(id) + ">>";
        block.BeginStructure(StringRef(anchor));
        block.EndStructure(StringRef(anchor));
      }
    }
    block.BeginStructure(StringRef(tag));
    for (const SimpleFloatingBox* f : anchored_floats) {
      const std::string anchor = FloatAnchorTag(*f);
      block.BeginStructure(StringRef(anchor));
      block.EndStructure(StringRef(anchor));
    }
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    const PlacedLineRecord& r = placed[i];
    LineBuilder::DrawLine(ctx, r.line, r.x, r.baseline, block);
    if (!m_content->targets.empty() && m_model != nullptr && !ctx.HasFlag(kMeasuringPass)) {
      // A target inside the paragraph lands on the page of the line that
      // holds the item it stands before.
      DynamicTextTables& t = ctx.Core().m_dynamic;
      const LineCursor& from = r.line.start;
      const LineCursor& to = r.line.end;
      // The targets are in item order: the line's are one run of them,
      // found by search rather than by a scan per line.
      const auto& targets = m_content->targets;
      const auto by_item = [](const std::pair<UInt32, Int32>& a, UInt32 v) { return a.first < v; };
      const auto item_by = [](UInt32 v, const std::pair<UInt32, Int32>& a) { return v < a.first; };
      const bool from_at_start = from.segment == 0 && from.offset == 0;
      const bool to_at_start = to.segment == 0 && to.offset == 0;
      const auto first = from_at_start ? std::lower_bound(targets.begin(), targets.end(), from.item, by_item)
                                       : std::upper_bound(targets.begin(), targets.end(), from.item, item_by);
      const auto stop = r.line.last  ? targets.end()
                        : to_at_start ? std::lower_bound(first, targets.end(), to.item, by_item)
                                      : std::upper_bound(first, targets.end(), to.item, item_by);
      for (auto it = first; it < stop; ++it) {
        const Int32 id = it->second;
        t.reference_page_numbers[id] = t.page_number;
        t.reference_pages[id] =
            FormatListNumber(t.page_number, t.page_number_format != 0 ? t.page_number_format : 1, StringRef());
      }
    }
    AddLineNumber(ctx, *m_model, ps, r.baseline, g.left_edge, block);
    if (m_content->has_notes) {
      SendFootnotes(ctx, *m_content, r.line, r.line.last || (i + 1 == placed.size() && complete), g.width, block);
    }
    if (!potential) continue;
    const UInt32 n = static_cast<UInt32>(i + 1);
    const bool ends = i + 1 == placed.size() && complete;
    const Int32 foot = static_cast<Int32>(std::min<Int64>(static_cast<Int64>(r.top) + r.line.Height(), 0x7fffffff));
    block.MoveBy(0, foot);
    if (ps.GetKeepLinesTogether()) {
      if (ends && !ps.GetKeepWithNext()) block.OnSignal(StringRef("{{PotentialParaBreak}}"));
    } else if (!ends) {
      if (n >= orphans) block.OnSignal(StringRef("{{PotentialParaBreak}}"));
    } else {
      const UInt32 o = n > orphans ? n - orphans : 0;
      const UInt32 pops = std::min(o, widows - 1);
      for (UInt32 k = 0; k < pops; ++k) block.OnSignal(StringRef("{{PopPotentialParaBreak}}"));
      if (!ps.GetKeepWithNext()) block.OnSignal(StringRef("{{PotentialParaBreak}}"));
    }
    block.MoveBy(0, -foot);
  }
  if (!tag.empty()) block.EndStructure(StringRef(tag));
  // The last line's spacing below is part of the paragraph's space after.
  const Int32 last_spacing = placed.back().line.extents.margin.down;
  const Int64 content_height = y - last_spacing;
  block.m_extent = PaddingX4(0, 0, g.width, static_cast<Int32>(std::min<Int64>(content_height, 0x7fffffff)));
  const Int32 after = complete ? SpaceAfter(ctx) : 0;
  block.m_extent_offset =
      PaddingX4(0, starting ? before : 0, 0, ClampSpacing(static_cast<Int64>(after) + last_spacing, 0x7fffffff));
  box.m_flags |= PlacedLine;
  if (oversize) box.m_flags |= PlacedOversize;
  if (HasDecoration()) {
    // Borders and background span the paragraph less its indents (a
    // hanging first line reaches past the start indent).
    if (ps.HasBorders() && ps.GetBorders() != nullptr) m_border.CopyFrom(*ps.GetBorders());
    m_border.SetBackground(ps.GetParagraphBackground());
    const bool rtl = ps.GetDisplayRtl();
    const Int32 start = std::max(0, std::min(g.start, g.start + g.first));
    m_inset_start = std::clamp(rtl ? g.end : start, 0, g.width);
    m_inset_end = std::clamp(rtl ? start : g.end, 0, g.width);
    box.m_drawable = this;
  }
  if (pending_break == 2) box.m_flags |= HasTrailingPageBreak;
  m_lines_before += static_cast<Int32>(placed.size());
  if (!complete) {
    box.m_flags |= OverStack | HasWrappedText;
    box.m_overstack_next = this;
    KeepListAlive(this);
  }
  if (spanning != nullptr) {
    // The rest of the float comes first on the next page, then the rest
    // of this paragraph or what follows it.
    // The paragraph goes on as a copy in its state now: this element stays
    // the one placed here.
    iConstElement* after = ConstNext();
    DetachFromPrev(after);
    iConstElement* then = after;
    if (!complete) {
      iMutableElement* copy = Clone(ctx, nullptr);
      copy->SetSibling(after);
      then = copy;
    }
    spanning->SetSibling(then);
    box.m_flags |= OverStack;
    box.m_overstack_next = spanning;
    KeepListAlive(spanning);
  }
  m_placed = std::move(placed);
  return box;
}

std::vector<BuiltLine> MutableParagraph::BreakIntoLines(PaginationCtx& ctx,
                                                         std::shared_ptr<const ParagraphContent> content,
                                                         Int32 width, UInt32 max_lines) {
  std::vector<BuiltLine> out;
  LineBuilder builder(std::move(content));
  const iParagraphStyle& ps = *builder.Content().para;
  const Int32 start = PointsToFlow(ps.GetStartIndent());
  const Int32 end = PointsToFlow(ps.GetEndIndent());
  const Int32 first = PointsToFlow(ps.GetTextIndent());
  BuiltLine line;
  while (out.size() < max_lines) {
    LineSetup s;
    const bool first_line = builder.LinesDone() == 0;
    s.origin = start + (first_line ? first : 0);
    s.length = std::max(1, width - s.origin - end);
    s.mode = ctx.Core().m_content_mode;
    s.first_line = first_line;
    s.multi_line = !first_line;
    s.rtl = ps.GetDisplayRtl();
    if (!builder.MakeNextLine(ctx, s, line)) break;
    builder.FinalizeLine(line);
    out.push_back(std::move(line));
  }
  return out;
}

iMutableElement* SimpleParagraph::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  // A hidden paragraph (a deleted one, as the text stands) takes no room.
  if (IsHidden()) return NullElement::Create(ctx, prev, GetNextSibling());
  return MutableParagraph::Create(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv
