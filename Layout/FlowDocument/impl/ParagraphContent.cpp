/*
 * Turns a paragraph's children into a flat list of inline items: text cut into spans, tabs and
 * breaks, note marks, floats and inline objects. Items point at their styles without owning them,
 * so a style derived on the way is kept in the content's owned_styles, and the content has to
 * outlive the use of its items. When a pagination context is given, building also advances the
 * note counters in it, so the order in which paragraphs are built decides their numbers. Fitted
 * numbers and per-page note marks depend on facts known later, the room on the line and the page,
 * and are settled by FitNumbers and RenumberPageNotes, which work on a copy and leave the shared
 * content as it was.
 */
#include "Layout/FlowDocument/impl/ParagraphContent.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "Common/UnicodeUtils.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/StartupConstants.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/MutableImage.h"
#include "Layout/FlowDocument/impl/NumberFitting.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

const SimpleParagraphStyle& FallbackParagraphStyle() {
  // Static, because contents and their items keep a pointer to it.
  static const SimpleParagraphStyle style;
  return style;
}

InlineItem SignalItem(InlineItem::Kind kind, const iTextStyle* style, bool label) {
  InlineItem item;
  item.kind = kind;
  item.style = style;
  item.label = label;
  return item;
}

// The width text really takes: the shaped advance, or the right edge of the farthest glyph when
// that lies beyond it. With an advance of 12, a lead of 2 and a last glyph at 10 that is 5 wide,
// the result is 13.
Int32 Advance(PaginationCtx& ctx, StringRef text) {
  const ShapedText t = ctx.ShapeText(text);
  Int32 advance = t.advance;
  for (UInt32 i = 0; i < t.count; ++i) advance = std::max(advance, t.glyphs[i].x - t.lead + t.glyphs[i].advance);
  return advance;
}

}  // namespace

// Cuts the text at its signals: what stands before one becomes a text item, the signal an item of
// its own. "ab", a tab and "cd" give three items, and empty text gives none. Items are appended to
// out, so callers can note its size beforehand to find the ones they added.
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
    // The spans are computed from the item's own text, so this has to follow the added space.
    CutTextSpans(StringRef(item.text), no_hyphen_breaks, cjk_justify, item.run);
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
    // In a right-aligned paragraph the text before a break gets a trailing space, as the
    // paragraph's last run does in BuildParagraphContent. A break with no text before it gets
    // none, and neither does a page break.
    flush(i, right_aligned && breaks && i > start);
    switch (sig.type) {
      case SignalTab: out.push_back(SignalItem(InlineItem::kTab, style, label)); break;
      case SignalNewLine: out.push_back(SignalItem(InlineItem::kNewLine, style, label)); break;
      case SignalPageBreak: out.push_back(SignalItem(InlineItem::kPageBreak, style, label)); break;
      case SignalColumnBreak: out.push_back(SignalItem(InlineItem::kColumnBreak, style, label)); break;
      case SignalCarriageReturn: out.push_back(SignalItem(InlineItem::kCarriageReturn, style, label)); break;
      // A signal without a kind of its own still becomes an item, one that takes no width, rather
      // than staying in the text.
      default: out.push_back(SignalItem(InlineItem::kZeroWidth, style, label)); break;
    }
    // At least one byte is passed over, so a signal that reports no length cannot hold the loop in
    // place.
    i += std::max<UInt32>(sig.length, 1);
    start = i;
  }
  flush(n, false);
}

// Returns the text unchanged unless the style asks for all capitals. The accent rule needs both
// mode 1 and the French locale.
std::string ApplyCapitals(StringRef text, const iTextStyle& style, Int32 mode) {
  std::string out(text.Data() != nullptr ? text.Data() : "", text.Size());
  if (!style.GetAllCaps()) return out;
  // French capitals drop the grave, acute and circumflex accents.
  const bool french = mode == 1 && style.GetLocale() == StringRef("fr-FR");
  out.clear();
  UInt32 pos = 0;
  while (pos < text.Size()) {
    UInt32 cp = Utf8Next(text, pos);
    // The ranges pick out the accented vowels and leave their neighbours to ToUpper: é (0xE9)
    // becomes a plain E, while ç (0xE7) and ë (0xEB) fall between the ranges and keep their marks
    // as Ç and Ë. ü (0xFC) lies outside the outer range.
    if (french && cp >= 0xE0 && cp <= 0xFB) {
      if (cp <= 0xE2) {
        cp = 'A';
      } else if (cp >= 0xE8 && cp <= 0xEA) {
        cp = 'E';
      } else if (cp >= 0xEC && cp <= 0xEE) {
        cp = 'I';
      } else if (cp >= 0xF2 && cp <= 0xF4) {
        cp = 'O';
      } else if (cp >= 0xF9) {
        cp = 'U';
      }
    }
    Utf8Append(out, Uni::ToUpper(cp));
  }
  return out;
}

namespace {

// The face of the style has small capitals of its own; without a context
// to load it in, none is known.
bool FaceHasSmallCaps(PaginationContextCore* core, const iTextStyle& style) {
  if (core == nullptr) return false;
  TextContext& text = core->Text();
  // This changes the current style of the shared TextContext, so code that measures afterwards has
  // to set its own style first, as FitNumbers does.
  text.SetTextStyle(style);
  return text.Face() != nullptr && text.FaceHasSmallCaps();
}

}  // namespace

// Imitates small capitals: characters that change when capitalised, and spaces, are set as
// capitals in a reduced style, while the others keep the full size. "Ab 1" becomes "A" in full
// size, "B " reduced and "1" in full size. The style must not be null.
void SplitSmallCapitals(StringRef text, const iTextStyle* style, bool right_aligned, bool cjk_justify,
                        ParagraphContent& content) {
  auto reduced = std::make_shared<SimpleTextStyle>();
  reduced->CopyFormatting(*style, false);
  // The reduced copy must not ask for small capitals itself, since its letters are already
  // capitals.
  reduced->SetSmallCaps(false);
  // Four fifths of the size, rounded to the nearest half: 11 gives 8.8 and is set as 9, 12 gives
  // 9.6 and is set as 9.5.
  reduced->SetFontSize(std::round(style->GetFontSize() * 0.8 * 2.0) / 2.0);
  std::string stretch;
  bool small = false;
  auto flush = [&] {
    if (stretch.empty()) return;
    const size_t before = content.items.size();
    SplitTextIntoItems(StringRef(stretch), small ? reduced.get() : style, right_aligned, cjk_justify, false, false,
                       content.items);
    if (small) {
      // Reduced items also carry the full-size style as their metrics style, next to the smaller
      // one they are drawn in.
      for (size_t i = before; i < content.items.size(); ++i) content.items[i].metrics_style = style;
    }
    stretch.clear();
  };
  for (UInt32 pos = 0; pos < text.Size();) {
    const UInt32 cp = Utf8Next(text, pos);
    const UInt32 upper = Uni::ToUpper(cp);
    const bool lowered = upper != cp || cp == ' ';
    if (lowered != small) {
      // The flush has to come before small changes, because it reads small to choose the style of
      // the stretch just ended.
      flush();
      small = lowered;
    }
    Utf8Append(stretch, upper);
  }
  flush();
  // The items made above point at this style, so the content keeps it alive.
  content.owned_styles.push_back(std::move(reduced));
}

namespace {

// A run without a style that resolves takes the paragraph's, so the result is null only if para is
// null too.
const iTextStyle* RunStyle(const StyleRef<iTextStyle>& ref, const iParagraphStyle* para) {
  if (const iTextStyle* s = ref.Resolve()) return s;
  return para;
}

// With tracked changes shown marked, a run that was inserted or deleted is
// drawn in a copy of its style that carries the change's marks.
const iTextStyle* MarkedRunStyle(const SimpleTextRun& run, const iTextStyle* style, ParagraphContent& content) {
  // The flag on the run is tested first, which spares unchanged runs the search through the change
  // manager. Each later test that fails also hands back the run's plain style.
  if ((run.GetFlags() & ElementFlag::kChanged) == 0) return style;
  const SimpleFlowDocument* doc = run.GetDocument();
  if (doc == nullptr || doc->GetTrackedChangeDisplayMode() != 2) return style;
  const SimpleTrackChangesManager* changes = doc->FindTrackChangesManager();
  if (changes == nullptr) return style;
  const iTrackedChange* inserted = changes->GetInsertion(&run);
  const iTrackedChange* deleted = changes->GetDeletion(&run);
  if (inserted == nullptr && deleted == nullptr) return style;
  auto marked = std::make_shared<SimpleTextStyle>();
  if (style != nullptr) marked->CopyFormatting(*style, false);
  // The deletion is applied after the insertion, so where both set the same property on a run that
  // was inserted and then deleted, the deletion's value stays.
  if (inserted != nullptr) inserted->ApplyStyle(*marked);
  if (deleted != nullptr) deleted->ApplyStyle(*marked);
  content.owned_styles.push_back(marked);
  return marked.get();
}

// A separator is drawn as a struck-through space stretched along the line,
// in the paragraph's text style.
InlineItem SeparatorItem(InlineItem::Kind kind, const iTextStyle* style, ParagraphContent& content) {
  auto struck = std::make_shared<SimpleTextStyle>();
  if (style != nullptr) struck->CopyFormatting(*style, false);
  struck->SetStrikeout(true);
  // The copied style may bring lines of its own; they are cleared so that the single strikeout is
  // the one line drawn.
  struck->SetDoubleStrikeout(false);
  struck->SetUnderline(0);
  // The item takes the raw pointer here, before the next statement moves struck away and leaves it
  // null.
  InlineItem item = SignalItem(kind, struck.get(), false);
  content.owned_styles.push_back(std::move(struck));
  return item;
}

void AddSignal(const SimpleSignal& signal, const iTextStyle* style, ParagraphContent& content) {
  std::vector<InlineItem>& items = content.items;
  switch (signal.GetType()) {
    case SignalSeparator: items.push_back(SeparatorItem(InlineItem::kSeparator, style, content)); break;
    case SignalContinuationSeparator:
      items.push_back(SeparatorItem(InlineItem::kContinuationSeparator, style, content));
      break;
    case SignalTab: items.push_back(SignalItem(InlineItem::kTab, style, false)); break;
    case SignalNewLine: items.push_back(SignalItem(InlineItem::kNewLine, style, false)); break;
    case SignalPageBreak: items.push_back(SignalItem(InlineItem::kPageBreak, style, false)); break;
    case SignalColumnBreak: items.push_back(SignalItem(InlineItem::kColumnBreak, style, false)); break;
    case SignalCarriageReturn: items.push_back(SignalItem(InlineItem::kCarriageReturn, style, false)); break;
    case SignalNewLineClearAll:
    case SignalNewLineClearLeft:
    case SignalNewLineClearRight: {
      InlineItem item = SignalItem(InlineItem::kClearLine, style, false);
      // The value is a pair of bits, 1 for left and 2 for right, so clearing both sides is 3.
      item.clear = signal.GetType() == SignalNewLineClearAll ? 3 : signal.GetType() == SignalNewLineClearLeft ? 1 : 2;
      items.push_back(std::move(item));
      break;
    }
    case SignalNextRange: items.push_back(SignalItem(InlineItem::kNextRange, style, false)); break;
    default: items.push_back(SignalItem(InlineItem::kZeroWidth, style, false)); break;
  }
}

namespace {

// The number of a footnote counted per page: kept while the reference is
// seen on the same page again (a page placed anew), counted afresh on
// the page it moves to.
Int32 PageNoteNumber(PaginationContextCore& core, const SimpleReference* ref) {
  const Int32 page = core.m_page_counter;
  std::pair<Int32, Int32>& entry = core.m_page_note_numbers[ref];
  // Counts start at 1, so a 0 marks an entry the lookup above has just made. A note numbered 3 on
  // page 5 stays 3 when page 5 is laid out again, and becomes 1 if it moves to page 6 as the first
  // note there.
  if (entry.second == 0 || entry.first != page) {
    Int32& count = core.m_page_note_counts[page];
    if (count < 0x7FFFFFFF) ++count;
    entry = {page, count};
  }
  return entry.second;
}

std::string PageNoteText(Int32 number, const InlineItem& item) {
  // A start of 5 shows the second note of a page as 6. The sum is taken in 64 bits so that it
  // cannot overflow before it is clamped to 1 or more.
  const Int64 shown = std::clamp<Int64>(static_cast<Int64>(number) + item.note_start - 1, 1, 0x7FFFFFFF);
  return FormatListNumber(static_cast<Int32>(shown), item.note_format, StringRef());
}

}  // namespace

// A footnote's mark: the text of the reference's own runs in their style,
// or else the note's number raised and smaller in the style before it.
void AddFootnoteMark(const SimpleReference& ref, const iParagraphStyle* para, Int32 mode, PaginationContextCore* core,
                     ParagraphContent& content) {
  const bool endnote = ref.GetNoteType() != SimpleReference::kFootnote;
  Int32 number = 0;
  std::string numbered;
  if (endnote) {
    // Endnotes are numbered before pagination starts; outside pagination
    // they have no mark of their own.
    if (core == nullptr) return;
    auto it = core->m_endnote_marks.find(&ref);
    // An endnote with no prepared mark adds nothing to the paragraph.
    if (it == core->m_endnote_marks.end()) return;
    numbered = it->second;
  } else if (core != nullptr) {
    // Numbered in order of first sight, through the document or, when the
    // section says so, through the section; shown in the section's format.
    const DocumentSection* section = core->m_current_model_section;
    const FootnoteEndnoteProperties* props = section != nullptr ? section->GetFootnoteProperties() : nullptr;
    // emplace leaves an existing number alone, so building the same paragraph again does not count
    // its notes twice.
    auto [it, added] = core->m_note_numbers.emplace(&ref, 0);
    if (added) {
      const bool per_section = props != nullptr && props->restart == FootnoteEndnoteProperties::kPerSection;
      // The null key holds the counter that runs through the whole document; a section that
      // restarts its numbering counts under its own key.
      it->second = ++core->m_footnote_counters[per_section ? section : nullptr];
    }
    number = it->second;
    // The page's number replaces the running one, which has been counted all the same.
    if (props != nullptr && props->restart == FootnoteEndnoteProperties::kPerPage) number = PageNoteNumber(*core, &ref);
    // Without properties the formatted text stays empty and the plain decimal number is used
    // further down.
    if (props != nullptr) {
      const Int64 shown = std::clamp<Int64>(static_cast<Int64>(number) + props->numbering_start - 1, 1, 0x7FFFFFFF);
      numbered = FormatListNumber(static_cast<Int32>(shown), props->number_format, StringRef());
    }
  } else {
    // With no context to count in, numbering follows the last note already in this paragraph, so
    // its first note is 1.
    for (const InlineItem& item : content.items) {
      if (item.note != nullptr) number = item.note_number;
    }
    ++number;
  }
  std::string text;
  const iTextStyle* base = nullptr;
  for (iContentElement* c = ref.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden() || !IsA(c, ElementKind::kSimpleTextRun)) continue;
    auto* run = static_cast<SimpleTextRun*>(c);
    // The first visible run sets the style for the whole mark, even when later runs have others.
    if (base == nullptr) base = RunStyle(run->GetTextStyleRef(), para);
    text += run->GetText().ToStdString();
  }
  const bool own_mark = !text.empty();
  if (!own_mark) {
    text = !numbered.empty() ? numbered : std::to_string(number);
    // The reference's own style comes first. Failing that, and with no run style found above, the
    // nearest item before the mark is taken, passing over the list label, and last the paragraph's
    // style, which must not be null here.
    if (const iParagraphStyle* s = ref.GetStyleReference().Resolve()) base = s;
    for (auto it = content.items.rbegin(); base == nullptr && it != content.items.rend(); ++it) {
      if (it->style != nullptr && !it->label) base = it->style;
    }
    if (base == nullptr) base = para;
    auto raised = std::make_shared<SimpleTextStyle>();
    raised->CopyFormatting(*base, false);
    raised->SetSuperscript(true);
    base = raised.get();
    content.owned_styles.push_back(std::move(raised));
  }
  InlineItem item;
  item.style = base;
  item.text = ApplyCapitals(StringRef(text), *base, mode);
  CutTextSpans(StringRef(item.text), true, false, item.run);
  if (endnote) {
    // The note itself is placed with the other endnotes.
    content.items.push_back(std::move(item));
    return;
  }
  // The link to the reference is what makes this item a footnote; the endnote above leaves without
  // it.
  item.note = &ref;
  item.note_number = number;
  if (!own_mark && core != nullptr && core->m_current_model_section != nullptr) {
    const FootnoteEndnoteProperties* props = core->m_current_model_section->GetFootnoteProperties();
    if (props != nullptr && props->restart == FootnoteEndnoteProperties::kPerPage) {
      // The format and start are copied into the item, so RenumberPageNotes can write the mark
      // again without looking up the section. A mark with text of its own is not flagged, as its
      // text does not depend on the page.
      item.note_per_page = true;
      item.note_format = props->number_format;
      item.note_start = props->numbering_start;
      content.has_page_notes = true;
    }
  }
  content.items.push_back(std::move(item));
  content.has_notes = true;
}

}  // namespace

// Builds the list in this order: the label, the children with template nodes opened up, then the
// flag for an empty paragraph. The core may be null outside pagination; conditions, dynamic text
// and note numbers then come from the elements and the paragraph alone.
std::shared_ptr<ParagraphContent> BuildParagraphContent(SimpleParagraph& paragraph, Int32 mode,
                                                        PaginationContextCore* core) {
  auto content = std::make_shared<ParagraphContent>();
  const iParagraphStyle* para = paragraph.GetParagraphStyle();
  if (para == nullptr) para = &FallbackParagraphStyle();
  content->para = para;
  const bool right = para->GetJustification() == kJustifyRight;
  const bool cjk = para->GetJustification() == kJustifyBoth;
  // The label of a list item stands in front of the content, followed by
  // its separator (normally a tab).
  if (ListItemInfo* info = paragraph.GetListItemInfo(); info != nullptr && info->list != nullptr &&
                                                        info->level >= 0 && info->level < 9) {
    const std::string label = paragraph.GetDisplayNumberText(false);
    const iTextStyle* style = para;
    if (iListStyle* ls = info->list->GetListStyle().Resolve();
        ls != nullptr && info->level < static_cast<Int32>(ls->GetLevelCount())) {
      content->label_alignment = ls->GetLevel(info->level).GetJustification();
      if (const iParagraphStyle* level_style = ls->GetLevel(info->level).GetParagraphStyle().Resolve()) {
        auto merged = std::make_shared<SimpleTextStyle>();
        merged->CopyFormatting(*para, false);
        // Just the font face is taken from the level's style; size, weight and the rest stay the
        // paragraph's.
        if (!level_style->GetFontFace().IsEmpty()) merged->SetFontFace(level_style->GetFontFace());
        style = merged.get();
        content->owned_styles.push_back(std::move(merged));
      }
    }
    const std::string shown = ApplyCapitals(StringRef(label), *style, mode);
    // The label flag set on these items keeps AddFootnoteMark from taking its style from the list
    // number.
    if (!shown.empty()) SplitTextIntoItems(StringRef(shown), style, false, false, false, true, content->items);
  }
  // Template nodes stand inline for what they hold: their children, and
  // the boxes a fill puts in them, are laid out in their place.
  std::vector<iContentElement*> children;
  {
    std::vector<iContentElement*> top;
    for (iContentElement* x = paragraph.FirstChild(); x != nullptr; x = x->GetNextSibling()) top.push_back(x);
    std::vector<std::pair<iContentElement*, Int32>> todo;
    // The stack is filled back to front so that nodes come off it in document order. Hiding a node
    // also leaves out what is inside it, because it is dropped before its children are pushed.
    for (auto it = top.rbegin(); it != top.rend(); ++it) todo.emplace_back(*it, 0);
    while (!todo.empty()) {
      auto [c, depth] = todo.back();
      todo.pop_back();
      if (c->IsHidden()) continue;
      // A box is opened up only inside a template node; one that is a direct child of the
      // paragraph goes on as an element. At the nesting limit a holder is likewise kept whole
      // instead of being opened.
      const bool inline_holder = IsA(c, ElementKindMask::kTemplateNodeBase) ||
                                 (depth > 0 && IsA(c, ElementKind::kBox));
      if (inline_holder && depth < kMaxNestingDepth) {
        std::vector<iContentElement*> inner;
        for (iContentElement* x = c->AsContentNode()->FirstChild(); x != nullptr; x = x->GetNextSibling())
          inner.push_back(x);
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) todo.emplace_back(*it, depth + 1);
        continue;
      }
      children.push_back(c);
    }
  }
  // Condition markers inside the paragraph show one branch per page: what
  // stands between a marker whose condition fails and the next marker is
  // left out.
  bool hiding = false;
  const auto& inline_targets = paragraph.GetInlineReferenceTargets();
  // The targets by the element they follow (in their own order among
  // equals), so that each child finds its own without a scan of all.
  std::vector<std::pair<const iContentElement*, Int32>> targets_after;
  if (!inline_targets.empty()) {
    targets_after.reserve(inline_targets.size());
    for (const auto& [id, at] : inline_targets) targets_after.emplace_back(at, id);
    // std::less gives a total order for pointers to unrelated objects, which the plain operator
    // does not promise; the search below must use the same order.
    std::stable_sort(targets_after.begin(), targets_after.end(),
                     [](const auto& a, const auto& b) { return std::less<const iContentElement*>()(a.first, b.first); });
  }
  const auto note_targets = [&](const iContentElement* after) {
    auto it = std::lower_bound(targets_after.begin(), targets_after.end(), after, [](const auto& a, const iContentElement* v) {
      return std::less<const iContentElement*>()(a.first, v);
    });
    // A target is stored as the current item count, which is the index of the next item to be
    // added. At most 10000 are kept for one paragraph.
    for (; it != targets_after.end() && it->first == after && content->targets.size() < 10000; ++it)
      content->targets.emplace_back(static_cast<UInt32>(content->items.size()), it->second);
  };
  // The loop runs one step past the last child so that targets after it are noted too. Noting them
  // at the top of the next step means that the continue statements below, for markers and hidden
  // children, do not lose them.
  for (size_t ci = 0; ci <= children.size(); ++ci) {
    if (!inline_targets.empty() && ci > 0) note_targets(children[ci - 1]);
    if (ci == children.size()) break;
    iContentElement* c = children[ci];
    const bool last = ci + 1 == children.size();
    if (IsA(c, ElementKind::kConditionMarker)) {
      const auto* marker = static_cast<const SimpleConditionMarker*>(c);
      switch (marker->GetMarkerType()) {
        case 0:
          // Type 0 opens a condition, 1 switches to the other branch and 2 ends it. If the
          // condition fails, the first branch is hidden and type 1 shows the second; if it holds,
          // type 1 hides the second. A marker of type 0 met while hiding is not evaluated.
          if (!hiding && marker->GetCondition() != nullptr)
            hiding = core != nullptr ? !marker->EvaluateOnPage(PageForConditions(*core)) : !marker->Evaluate();
          break;
        case 1: hiding = !hiding; break;
        case 2: hiding = false; break;
        default: break;
      }
      continue;
    }
    if (hiding) continue;
    if (IsA(c, ElementKind::kSimpleTextRun)) {
      auto* run = static_cast<SimpleTextRun*>(c);
      const iTextStyle* style = MarkedRunStyle(*run, RunStyle(run->GetTextStyleRef(), para), *content);
      // Remembers where this run's items begin, so that the link and the trailing space below
      // touch no earlier item.
      const size_t before = content->items.size();
      // Small capitals are made of reduced capitals only for a face without
      // its own: one with them is shaped with the feature (TextContext).
      if (style->GetSmallCaps() && !style->GetAllCaps() && !FaceHasSmallCaps(core, *style)) {
        SplitSmallCapitals(run->GetText(), style, right, cjk, *content);
      } else {
        const std::string text = ApplyCapitals(run->GetText(), *style, mode);
        SplitTextIntoItems(StringRef(text), style, right, cjk, false, false, content->items);
      }
      const StringRef link = run->GetLinkTarget();
      if (!link.IsEmpty()) {
        for (size_t i = before; i < content->items.size(); ++i) content->items[i].link = link.ToStdString();
      }
      if (right && last && !content->items.empty() && content->items.size() > before &&
          content->items.back().kind == InlineItem::kText) {
        // A right-aligned paragraph's text ends with a space, which hangs
        // past the line's end.
        InlineItem& tail = content->items.back();
        tail.text.push_back(' ');
        // The text has grown, so the spans cut earlier no longer cover it and are made again.
        CutTextSpans(StringRef(tail.text), false, cjk, tail.run);
      }
    } else if (IsA(c, ElementKind::kDynamicTextRun)) {
      auto* run = static_cast<SimpleDynamicTextRun*>(c);
      if (run->GetKind() == FittedRoundedNumber) {
        InlineItem item;
        item.style = para;
        item.text = run->GetText();
        // The raw number is kept for now; FitNumbers rewrites it once the room is known, and
        // has_fitted_numbers tells it there is work to do.
        item.fitted_number = true;
        CutTextSpans(StringRef(item.text), true, false, item.run);
        content->items.push_back(std::move(item));
        content->has_fitted_numbers = true;
        continue;
      }
      std::string text = core != nullptr ? DynamicRunText(*run, *core) : run->GetText();
      // Text that is still unknown is given one digit, so the run takes up some room on the line.
      if (text.empty()) text.push_back('1');
      const size_t before = content->items.size();
      SplitTextIntoItems(StringRef(text), RunStyle(run->GetTextStyleRef(), para), false, cjk, false, false,
                         content->items);
      if (run->IsLinked() && run->GetKind() == ReferencePageNum && !run->GetLinkTarget().IsEmpty()) {
        for (size_t i = before; i < content->items.size(); ++i) content->items[i].link = run->GetLinkTarget().ToStdString();
      }
    } else if (IsA(c, ElementKind::kSignal)) {
      AddSignal(*static_cast<SimpleSignal*>(c), para, *content);
    } else if (IsA(c, ElementKind::kReference)) {
      auto* ref = static_cast<SimpleReference*>(c);
      AddFootnoteMark(*ref, para, mode, core, *content);
    } else if (IsA(c, ElementKind::kPositionalTab)) {
      InlineItem item = SignalItem(InlineItem::kPositionalTab, para, false);
      const auto* tab = static_cast<SimplePositionalTab*>(c);
      item.alignment = tab->GetAlignment();
      // The leader rides in the item's text; a positional tab has none.
      item.text = tab->GetLeader();
      item.relative_to_margin = tab->GetRelativeToMargin();
      content->items.push_back(std::move(item));
    } else if (IsA(c, ElementKind::kFloatingBox)) {
      InlineItem item = SignalItem(InlineItem::kFloat, para, false);
      // The float leaves an item in the list, which keeps its place among the text around it.
      item.object = c;
      content->items.push_back(std::move(item));
      content->has_floats = true;
    } else if (IsInlineObject(*c)) {
      InlineItem item = SignalItem(InlineItem::kObject, para, false);
      item.object = c;
      InlineObjectSize(*c, item.object_size);
      if (c->ElementType() == ElementKind::kFixedContentElement)
        item.object_depth = std::clamp(static_cast<const SimpleFixedContentElement*>(c)->GetBaselineDepth(), 0,
                                       item.object_size[1]);
      content->items.push_back(std::move(item));
    }
  }
  bool has_text = false;
  // An item other than text counts as content, so a paragraph holding just a tab, a float or an
  // object is not empty; neither is one with just a visible label.
  for (const InlineItem& item : content->items) {
    if (item.kind != InlineItem::kText || !item.text.empty()) has_text = true;
  }
  content->empty = !has_text;
  return content;
}

// Makes content from plain text, with no label, notes or conditions. A null style falls back to
// the paragraph style, and a null paragraph style to the shared default.
std::shared_ptr<ParagraphContent> BuildTextContent(StringRef text, const iTextStyle* style,
                                                   const iParagraphStyle* para) {
  auto content = std::make_shared<ParagraphContent>();
  content->para = para != nullptr ? para : &FallbackParagraphStyle();
  if (style == nullptr) style = content->para;
  SplitTextIntoItems(text, style, false, false, false, false, content->items);
  // Checking for items is enough here, as SplitTextIntoItems adds no text item without text.
  content->empty = content->items.empty();
  return content;
}

std::shared_ptr<const ParagraphContent> FitNumbers(PaginationCtx& ctx, std::shared_ptr<const ParagraphContent> content,
                                                   Int32 room) {
  if (!content->has_fitted_numbers) return content;
  // The original keeps its unfitted numbers, so it can be fitted again for a different room. The
  // copy shares the owned styles, which keeps the items' style pointers valid.
  auto fitted = std::make_shared<ParagraphContent>(*content);
  for (InlineItem& item : fitted->items) {
    if (!item.fitted_number) continue;
    const iTextStyle& style = item.style != nullptr ? *item.style : *content->para;
    // Has to come before the measuring below, because Advance shapes in whatever style is current.
    ctx.SetTextStyle(style);
    DigitWidths widths;
    static const char kChars[] = "0123456789-+.,E";
    // The widths are stored in the order of kChars, digit 7 at index 7 and the minus sign at index
    // 10, and FitNumber receives them in that order.
    for (int i = 0; i < 15; ++i) widths[i] = Advance(ctx, StringRef(kChars + i, 1));
    // A candidate is measured as a whole, since shaping can make it wider or narrower than the sum
    // of its single characters.
    auto fits = [&](const std::string& text) { return Advance(ctx, StringRef(text)) <= room; };
    item.text = FitNumber(StringRef(item.text), widths, room, 0, fits);
    CutTextSpans(StringRef(item.text), true, false, item.run);
    // The number is now ordinary text; clearing the flags makes a second call return this content
    // as it is.
    item.fitted_number = false;
  }
  fitted->has_fitted_numbers = false;
  return fitted;
}

// Brings the per-page marks from the cursor onward up to date with the current page, and returns
// the same pointer when no number changed.
std::shared_ptr<const ParagraphContent> RenumberPageNotes(PaginationCtx& ctx,
                                                          std::shared_ptr<const ParagraphContent> content,
                                                          const LineCursor& from) {
  if (!content->has_page_notes) return content;
  std::shared_ptr<ParagraphContent> copy;
  for (size_t i = from.item; i < content->items.size(); ++i) {
    const InlineItem& item = content->items[i];
    if (!item.note_per_page || item.note == nullptr) continue;
    // A mark the line already stands inside keeps its text.
    if (i == from.item && (from.segment != 0 || from.offset != 0)) continue;
    // This call may advance the page's counter, so the marks have to be visited in item order to
    // be numbered in reading order.
    const Int32 number = PageNoteNumber(ctx.Core(), item.note);
    if (number == item.note_number) continue;
    // The copy is made at the first change and reused for later ones; item still refers to the
    // original, whose indexes match the copy's.
    if (!copy) copy = std::make_shared<ParagraphContent>(*content);
    InlineItem& changed = copy->items[i];
    changed.note_number = number;
    changed.text = PageNoteText(number, changed);
    CutTextSpans(StringRef(changed.text), true, false, changed.run);
  }
  if (!copy) return content;
  return copy;
}

}  // namespace Layout
}  // namespace kyv
