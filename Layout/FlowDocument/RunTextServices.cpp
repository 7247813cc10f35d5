/*
 * Answers what a line builder needs to know about text while a page is laid out: what a field
 * reads at this moment, how wide a piece is and where it may be broken. Field texts are looked up
 * in tables of the PaginationContextCore, so one run can read differently on a later pass, and
 * some lookups note that another pass is needed or that a reference is still pending. Measuring
 * goes through the core's single TextContext, whose current style is shared state:
 * MeasureFollowingText puts it back, while the fill and indent functions leave theirs set. Widths
 * are added in double and returned to Int32 by saturation.
 */
#include "Layout/FlowDocument/RunTextServices.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Layout/FlowDocument/DynamicTextCallback.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Hyphenator.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

namespace {

// Rounds to the nearest integer, halves to even, so 2.5 gives 2 and 3.5 gives 4. NaN is tested
// first because converting it to an integer is undefined; values out of range stop at plus or
// minus 2147483647.
Int32 Sat(double v) {
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483647.0) return -2147483647;
  return static_cast<Int32>(std::nearbyint(v));
}

// A string shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

}  // namespace

// ---- Dynamic texts ----

std::string FormatFieldNumber(const SimpleDynamicTextRun& run, Int32 number, UInt8 default_format) {
  // The run's own format wins, then the caller's default; zero means "not set" in both.
  UInt8 format = run.GetNumberFormat() != 0 ? run.GetNumberFormat() : default_format;
  if (format == 0) format = 1;  // decimal
  return FormatListNumber(number, format, StringRef());
}

// The result points into the core's table and is null when no heading of the level is recorded;
// copy it before the table changes.
const std::string* StyleRefByLevel(const PaginationContextCore& core, Int32 level) {
  auto it = core.m_dynamic.last_heading_by_level.find(level);
  return it == core.m_dynamic.last_heading_by_level.end() ? nullptr : &it->second;
}

const std::string* StyleRefByName(const PaginationContextCore& core, StringRef name) {
  auto it = core.m_dynamic.last_text_by_style.find(name.ToStdString());
  return it == core.m_dynamic.last_text_by_style.end() ? nullptr : &it->second;
}

// The result borrows the address of the core's reference table, so it must not outlive the core.
// Until a real total is known, the estimate stands in for it.
ConditionPage PageForConditions(const PaginationContextCore& core) {
  const DynamicTextTables& t = core.m_dynamic;
  ConditionPage page;
  page.page_number = t.page_number;
  page.total_pages = t.total_pages > 0 ? t.total_pages : t.estimated_total_pages;
  page.section_pages = t.section_pages;
  page.reference_pages = &t.reference_page_numbers;
  return page;
}

// The text a field shows now. Tables are tried from the most to the least certain source, with the
// run's own text as the usual last resort. Besides returning text it can change the core, by
// setting needs_another_pass or adding a pending reference, so a call is not a pure query.
std::string DynamicRunText(const SimpleDynamicTextRun& run, PaginationContextCore& core) {
  DynamicTextTables& t = core.m_dynamic;
  const std::string& own = run.GetText();
  switch (run.GetKind()) {
    case PageNum: {
      std::string out;
      // A negative chapter level means page numbers without a chapter. Otherwise a label "2. " is
      // trimmed to "2" and, with separator 0 and page 5, gives "2-5".
      if (t.chapter_level >= 0) {
        // The chapter: the number of the page's first heading of the level
        // (known from an earlier pass: footers are laid out before the
        // body), else of the last one placed, without the spaces and the
        // full stop that end a label.
        std::string chapter;
        auto on_page = t.first_label_by_page_and_level.find(std::make_pair(core.m_page_counter, t.chapter_level));
        if (on_page != t.first_label_by_page_and_level.end()) {
          chapter = on_page->second;
        } else if (auto it = t.last_label_by_level.find(t.chapter_level); it != t.last_label_by_level.end()) {
          chapter = it->second;
        }
        while (!chapter.empty() && (chapter.back() == ' ' || chapter.back() == '.' ||
                                    static_cast<unsigned char>(chapter.back()) < 0x20))
          chapter.pop_back();
        static const char* const kSeparators[] = {"-", ".", ":", "\xE2\x80\x94", "\xE2\x80\x93"};
        // An empty chapter brings no separator either, leaving the bare page number. Separator
        // values from 5 up fall back to the hyphen, which keeps the index inside the array.
        if (!chapter.empty()) out = chapter + kSeparators[t.chapter_separator < 5 ? t.chapter_separator : 0];
        // Set even when a label was found, since the label may come from the last one placed and
        // not from this page.
        t.needs_another_pass = true;
      }
      return out + FormatFieldNumber(run, t.page_number, t.page_number_format);
    }
    case FootNoteCount:
      return FormatFieldNumber(run, t.footnote_count, t.page_number_format);
    case Callback: {
      std::string text;
      // A missing callback and one that returns false are treated alike: the run's own text is
      // shown, and whatever was put in `text` is discarded.
      if (run.GetCallback() != nullptr && run.GetCallback()->GetText(PageForConditions(core), text)) return text;
      return own;
    }
    case TotalNumPages:
    case SectionTotalNumPages: {
      Int32 known = run.GetKind() == TotalNumPages ? t.total_pages : t.section_pages;
      // Only the document total has an estimate; a section total that is not yet known goes
      // straight to the run's own text, or "N" if that is empty.
      if (known <= 0 && run.GetKind() == TotalNumPages) known = t.estimated_total_pages;
      if (known > 0) return FormatFieldNumber(run, known, t.page_number_format);
      return own.empty() ? std::string("N") : own;
    }
    case ReferencePageNum: {
      // The key "@id" names the target, and the text is the fallback; a run
      // without a key names its target in its text after one character.
      const std::string link = run.GetLinkTarget().ToStdString();
      const bool keyed = link.size() > 1 && link[0] == '@';
      // A link "@12" gives id 12, and without a key so does an own text of "x12", whose first
      // character is skipped. Text without digits after that character gives 0.
      const Int32 id = keyed ? std::atoi(link.c_str() + 1) : own.size() > 1 ? std::atoi(own.c_str() + 1) : 0;
      // A run with a format of its own needs the page as a number to format it; without one, or
      // when no number is recorded, the ready-made page text is used.
      if (run.GetNumberFormat() != 0) {
        auto number = t.reference_page_numbers.find(id);
        if (number != t.reference_page_numbers.end()) return FormatFieldNumber(run, number->second, 1);
      }
      auto it = t.reference_pages.find(id);
      if (it != t.reference_pages.end()) return it->second;
      // The target has no page yet. The reference is noted under its id with the fallback text; a
      // second unresolved run with the same id replaces that text.
      t.pending_references[id] = own;
      return own;
    }
    case eStyleRef: {
      // "name", "name \f switch" or "name \f cached [\f switch]": the
      // cached text stands in while no paragraph of the style was placed.
      std::string name = own;
      std::string switch_text;
      std::string cached = own;
      const size_t ff = own.find('\f');
      if (ff != std::string::npos) {
        name = own.substr(0, ff);
        std::string rest = own.substr(ff + 1);
        const size_t ff2 = rest.find('\f');
        if (ff2 != std::string::npos) {
          // Two form feeds: "Title\fOld\f\l" gives the name "Title", the cached text "Old" and the
          // switch "\l". With a single form feed, a leading backslash decides whether the rest is
          // a switch or cached text.
          cached = rest.substr(0, ff2);
          switch_text = rest.substr(ff2 + 1);
        } else if (!rest.empty() && rest[0] == '\\') {
          switch_text = rest;
        } else {
          cached = rest;
        }
      }
      // Both spellings are brought to one table key by replacing the first eight characters:
      // "HeadLine2" and "Heading 2" become "Heading2". The second spelling is rewritten only if
      // the run's text holds a form feed; otherwise the name is looked up as written.
      if (StartsWith(name, "HeadLine") || (StartsWith(name, "Heading ") && ff != std::string::npos)) {
        name = "Heading" + name.substr(std::min<size_t>(8, name.size()));
        t.needs_another_pass = true;
      }
      if (switch_text == "\\n") {
        // Chapter levels below 1, including the negative "no chapter" value, are looked up as
        // level 1.
        const std::string* heading = StyleRefByLevel(core, std::max(1, t.chapter_level));
        return heading != nullptr ? *heading : switch_text;
      }
      // A running head is laid out before its page's body: the first
      // paragraph of the style on this page ("\l": the last), known from
      // an earlier pass, comes before the last one placed so far.
      if (switch_text == "\\l") {
        // When this page has no recorded last paragraph, the "\l" switch goes on with the same
        // lookups as a run without a switch.
        auto last = t.last_text_by_page_and_style.find(std::make_pair(core.m_page_counter, name));
        if (last != t.last_text_by_page_and_style.end()) return last->second;
      }
      auto on_page = t.first_text_by_page_and_style.find(std::make_pair(core.m_page_counter, name));
      if (on_page != t.first_text_by_page_and_style.end()) return on_page->second;
      if (const std::string* text = StyleRefByName(core, StringRef(name))) return *text;
      return cached;
    }
    default:
      return own;
  }
}

// ---- Breaks ----

bool BreakAllowedBetween(UInt32 before, UInt32 after) {
  const auto lb = [](UInt32 c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK); };
  const Int32 a = lb(before);
  const Int32 b = lb(after);
  // Never before these.
  switch (b) {
    case U_LB_SPACE: case U_LB_CLOSE_PUNCTUATION: case U_LB_CLOSE_PARENTHESIS: case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC: case U_LB_BREAK_SYMBOLS: case U_LB_ZWSPACE: case U_LB_COMBINING_MARK:
    case U_LB_ZWJ: case U_LB_GLUE: case U_LB_NONSTARTER: case U_LB_MANDATORY_BREAK: case U_LB_LINE_FEED:
    case U_LB_CARRIAGE_RETURN:
      return false;
    default:
      break;
  }
  switch (a) {
    case U_LB_SPACE: case U_LB_ZWSPACE: case U_LB_BREAK_AFTER: case U_LB_HYPHEN:
    case U_LB_MANDATORY_BREAK: case U_LB_LINE_FEED:
      return true;
    case U_LB_GLUE: case U_LB_OPEN_PUNCTUATION: case U_LB_QUOTATION: case U_LB_BREAK_BEFORE:
    case U_LB_ZWJ:
      return false;
    default:
      break;
  }
  if (b == U_LB_BREAK_BEFORE) return true;
  const auto ideographic = [](Int32 c) {
    return c == U_LB_IDEOGRAPHIC || c == U_LB_CONDITIONAL_JAPANESE_STARTER || c == U_LB_H2 || c == U_LB_H3 ||
           c == U_LB_JL || c == U_LB_JV || c == U_LB_JT;
  };
  // An ideograph allows a break on either side, even next to a Latin letter, except that a postfix
  // such as a percent sign stays with the ideograph before it.
  if (ideographic(a) || ideographic(b)) return !(b == U_LB_POSTFIX_NUMERIC && ideographic(a));
  return false;
}

FollowingWidth MeasureFollowingText(PaginationContextCore& core, UInt32 previous,
                                    const std::vector<FollowingRun>& runs, Int32 available) {
  FollowingWidth result;
  TextContext& text = core.Text();
  // A copy, because the loop below replaces the context's current style for each run it measures.
  const SimpleTextStyle saved = text.CurrentStyle();
  UInt32 prev = previous;
  UInt32 examined = 0;
  for (const FollowingRun& run : runs) {
    // Skippable runs count towards the limit too, so a long row of markers also ends the walk. A
    // width equal to `available` still goes on.
    if (++examined > 41 || available < result.width) break;
    if (run.skippable) continue;
    // The walk ends here with break_found false; the caller still gets the width collected up to
    // this run.
    if (!run.is_text || run.style == nullptr) break;
    const StringRef t = run.text;
    UInt32 pos = 0;
    UInt32 stop = t.Size();
    while (pos < t.Size()) {
      const UInt32 at = pos;
      const UInt32 cp = Utf8Next(t, pos);
      // Spaces end the word too: they hang at a line's end.
      if (cp <= 0x20 || BreakAllowedBetween(prev, cp)) {
        // The breaking character itself is left out. If it is the first of the run, `stop` is 0
        // and nothing is shaped, but break_found is still set.
        stop = at;
        result.break_found = true;
        break;
      }
      // `prev` lives across runs, so a pair split between two runs is judged like one inside a
      // run.
      prev = cp;
    }
    if (stop > 0) {
      text.SetTextStyle(*run.style);
      const StringRef piece = t.SubStr(0, stop);
      // Each run's piece is shaped on its own, in its own style, and the advances are added.
      result.width = Sat(static_cast<double>(result.width) + text.ShapeText(piece, 0, true).advance);
      result.text.append(piece.Data(), piece.Size());
    }
    if (result.break_found) break;
  }
  text.SetTextStyle(saved);
  return result;
}

SpanBreak FindBreakInSpan(PaginationContextCore& core, const ShapedText& span, StringRef text, Int32 available,
                          bool allow_hyphenation, bool force_one) {
  SpanBreak out;
  // Fitting glyphs, with the width up to each.
  std::vector<Int32> widths;
  Int32 width = 0;
  UInt32 fit = 0;
  // Stops at the first glyph that does not fit, so `fit` is always a prefix. Three advances of 300
  // with 700 available give fit 2 and width 600.
  for (UInt32 i = 0; i < span.count; ++i) {
    const Int32 next = Sat(static_cast<double>(width) + span.glyphs[i].advance);
    if (next > available) break;
    width = next;
    ++fit;
  }
  // Everything fits, so no break is looked for, not even at the end of the span.
  if (fit == span.count) {
    out.glyphs = fit;
    out.width = width;
    return out;
  }
  // Characters of the text in order, for the break pairs.
  std::vector<UInt32> cps;
  UInt32 pos = 0;
  while (pos < text.Size()) cps.push_back(Utf8Next(text, pos));
  auto width_of = [&](UInt32 n) {
    Int32 w = 0;
    for (UInt32 i = 0; i < n; ++i) w = Sat(static_cast<double>(w) + span.glyphs[i].advance);
    return w;
  };
  // Glyph records map one to one onto characters for the break search; a
  // span whose records do not (ligatures) is broken on record bounds.
  const bool aligned = cps.size() == span.count;
  if (aligned) {
    // Searches backwards for the longest prefix that ends at a break. For "ab cd" with four glyphs
    // fitting, n = 4 would split "cd" and is refused; n = 3 breaks after the space, which stays in
    // the count and the width.
    for (UInt32 n = fit; n > 0; --n) {
      if (n < cps.size() && BreakAllowedBetween(cps[n - 1], cps[n])) {
        out.glyphs = n;
        out.width = width_of(n);
        return out;
      }
    }
    if (allow_hyphenation) {
      // Without a document, automatic hyphenation counts as on. The language is that of the
      // context's current style, so the caller must have the span's style set before the call.
      const bool automatic = core.m_document == nullptr || core.m_document->GetAutoHyphenation();
      const std::vector<bool> points =
          HyphenationPoints(core, text, core.Text().CurrentStyle().GetLocale(), automatic);
      for (UInt32 n = fit; n > 0; --n) {
        // Flag n - 1 belongs to the last character kept. The width returned is that of the kept
        // glyphs alone and holds no room for a hyphen.
        if (n - 1 < points.size() && points[n - 1]) {
          out.glyphs = n;
          out.width = width_of(n);
          out.hyphenated = true;
          return out;
        }
      }
    }
  }
  // Last resort, and the only one for a span that is not aligned: leading glyphs without an
  // advance are taken along with the first that has one, even if the result is wider than
  // `available`. Without `force_one` the result stays at zero glyphs, which the caller must
  // handle.
  if (force_one) {
    UInt32 n = 0;
    while (n < span.count && span.glyphs[n].advance == 0) ++n;
    if (n < span.count) ++n;
    out.glyphs = n;
    out.width = width_of(n);
  }
  return out;
}

// ---- Hyphenation ----

std::shared_ptr<Hyphenator> GetHyphenator(StringRef language) { return Hyphenator::Get(language); }

std::vector<bool> HyphenationPoints(PaginationContextCore& core, StringRef text, StringRef language, bool enabled) {
  std::vector<UInt32> cps;
  UInt32 pos = 0;
  while (pos < text.Size()) cps.push_back(Utf8Next(text, pos));
  std::vector<bool> flags(cps.size(), false);
  bool soft = false;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == 0xAD) {
      soft = true;
      // The flag goes to the character before the soft hyphen; a soft hyphen at the very start has
      // none and is ignored.
      if (i > 0) flags[i - 1] = true;
    }
  }
  // Soft hyphens are honoured even with hyphenation switched off, as this return hands back their
  // flags in each of the three cases.
  if (soft || !enabled || !core.m_hyphenation_allowed) return flags;
  std::shared_ptr<Hyphenator> hyphenator = GetHyphenator(language);
  if (!hyphenator) return flags;
  // Word by word: letters between other characters.
  size_t i = 0;
  UInt32 byte = 0;
  std::vector<UInt32> offsets;
  pos = 0;
  while (pos < text.Size()) {
    offsets.push_back(pos);
    Utf8Next(text, pos);
  }
  // The extra entry marks the end of the text, so a word reaching it still gets its byte length
  // from offsets[j] - offsets[i]. A letter, a space and a two-byte letter give 0, 1, 2, 4.
  offsets.push_back(text.Size());
  (void)byte;
  while (i < cps.size()) {
    if (!u_isalpha(static_cast<UChar32>(cps[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < cps.size() && u_isalpha(static_cast<UChar32>(cps[j]))) ++j;
    const StringRef word = text.SubStr(static_cast<Int32>(offsets[i]), offsets[j] - offsets[i]);
    const std::vector<bool> points = hyphenator->Hyphenate(word);
    // Points are counted from the word's start, flags from the text's: in a word starting at 4,
    // point 2 sets flag 6. Both bounds are checked, so a longer list of points cannot write past
    // the flags.
    for (size_t k = 0; k < points.size() && i + k < flags.size(); ++k) flags[i + k] = points[k];
    i = j;
  }
  return flags;
}

// ---- Widths and fills ----

Int32 CharacterBorderWidth(const iTextStyle& style, const PaginationContextCore& core) {
  // Borders take up room in content mode 1 only; in the others the width is zero whatever the
  // style says.
  if (core.m_content_mode != 1) return 0;
  const SimpleBorder* border = style.GetTextBorder();
  if (border == nullptr || border->GetThickness() <= 0 || border->GetStyle() == 0) return 0;
  return iBorder::GetEffectiveWidth(*border);
}

FillResult EmitFillText(PaginationContextCore& core, StringRef fill, Int32 width, Int32 extent, UInt32 min_repeats,
                        Int32 kind, StringRef label, const iTextStyle* style, iContentHandler& handler) {
  FillResult out;
  // A tab position from the file may lie anywhere: the fill never runs
  // past the area it is in.
  if (extent >= 0 && width > extent) width = extent;
  // With nothing to repeat, the handler gets the clamped width and the kind in a signal, and the
  // result stays zero. A positive `min_repeats` draws a non-empty fill even without width.
  if (fill.IsEmpty() || (width < 1 && min_repeats == 0)) {
    const std::string signal = "{{WhitespaceFill}}" + std::to_string(width) + "," + std::to_string(kind);
    handler.OnSignal(StringRef(signal));
    return out;
  }
  TextContext& text = core.Text();
  if (style != nullptr) text.SetTextStyle(*style);
  const ShapedText shaped = text.ShapeText(fill, 0, true);
  if (shaped.count == 0) return out;
  const ShapedGlyph& last = shaped.glyphs[shaped.count - 1];
  // One copy spans from the origin to the end of its last glyph; a copy without a positive size
  // could not be repeated across a width and ends the call.
  const Int32 unit = Sat(static_cast<double>(last.x) + last.advance);
  if (unit <= 0) return out;
  // Only whole copies are drawn: a width of 1000 with a unit of 300 gives 3, and `out.width`
  // reports 900. `min_repeats` can push the fill past the width.
  UInt32 repeats = std::max<UInt32>(min_repeats, width > 0 ? static_cast<UInt32>(width / unit) : 0u);
  // The cap holds for glyph records too, whatever the fill text's length.
  repeats = std::min(repeats, std::max<UInt32>(1, kMaxFillRepeats / std::max<UInt32>(1, shaped.count)));
  if (repeats == 0) return out;
  const std::vector<ShapedGlyph> glyphs(shaped.glyphs, shaped.glyphs + shaped.count);
  std::vector<FT::cGlyphPos> records;
  records.reserve(static_cast<size_t>(repeats) * glyphs.size());
  for (UInt32 r = 0; r < repeats; ++r) {
    // Positions are taken from the copy's number and not added up step by step, and in double, so
    // a far copy saturates in Sat.
    const double shift = static_cast<double>(r) * unit;
    for (const ShapedGlyph& g : glyphs) {
      // Records with a negative glyph index are not drawn, but their advance is already part of
      // `unit`.
      if (g.glyph < 0) continue;
      FT::cGlyphPos p{};
      p.x = Sat(g.x + shift);
      p.y = g.y;
      p.glyph = g.glyph;
      p.advance = g.advance;
      p.code = static_cast<Int32>(g.character);
      records.push_back(p);
    }
  }
  FontSupport::FontRequest request = text.CurrentRequest();
  TextMetrics metrics{};
  handler.SetFont(request, metrics, text.Face());
  if (!label.IsEmpty()) handler.BeginStructure(label);
  // The two signals bracket the glyphs, and the structure, if labelled, encloses both; keep the
  // calls nested in this order.
  handler.OnSignal(StringRef("{{ExpectFillText}}1"));
  handler.DrawGlyphs(records.data(), static_cast<UInt32>(records.size()));
  handler.OnSignal(StringRef("{{ExpectFillText}}0"));
  if (!label.IsEmpty()) handler.EndStructure(label);
  out.repeats = repeats;
  out.width = Sat(static_cast<double>(repeats) * unit);
  return out;
}

// Leaves `style` set in the context, so a caller that goes on measuring must set its own again.
Int32 MeasureCharacterIndent(PaginationContextCore& core, const iTextStyle& style, Int32 count) {
  if (count <= 0) return 0;
  // An indent of more characters than a line could hold measures the same
  // as the longest one that could.
  const Int32 n = std::min(count, 4096);
  core.Text().SetTextStyle(style);
  return core.Text().ShapeText(StringRef(std::string(static_cast<size_t>(n), ' ')), 0, false).advance;
}

}  // namespace Layout
}  // namespace kyv
