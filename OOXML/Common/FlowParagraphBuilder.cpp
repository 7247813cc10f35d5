/*
 * Reads Word paragraph properties and numbering levels into records, and sets the same values on a
 * flow paragraph style when the caller passes one. ApplyParagraphProperties overwrites in
 * FlowParagraphProperties what a w:pPr states and mostly leaves the rest as earlier levels
 * recorded it. It hands tabs, line spacing, borders and frames to helpers, in an order that
 * matters because some steps read what earlier ones recorded. FindParagraphNeighbours supplies the
 * comparison with adjacent paragraphs that the border step uses. ApplyNumberingLevel runs the same
 * reader without a style and merges the outcome into its level record. Warnings, document settings
 * and the division table live in the shared WordConverterState.
 */
#include "OOXML/Common/FlowParagraphBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/WordBorders.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/OOXMLDeterminant.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::ChildNamed;
using WordAccess::FirstChild;
using WordAccess::IsOn;
using WordAccess::OnOffValue;
using WordAccess::TwipsOf;

// A twip is a twentieth of a point: 240 twips are 12 points.
double Points(Int32 twips) { return twips * 0.05; }
// Forty units make a point, rounded to the nearest: 0.5 points give 20, 0.33 points (13.2) give
// 13. The unit is half a twip, so AddTabStop gets to it from twips by doubling.
Int32 Fwips(double points) { return static_cast<Int32>(std::nearbyint(points * 40.0)); }

// The fallback is only named in the message; the caller has to return the value that matches it.
void Unknown(Warnings& warnings, const char* what, UInt16 token, const char* fallback) {
  warnings.push_back(std::string("Unknown ") + what + " \"" + EnumToToken(token).ToStdString() + "\"; " + fallback +
                     " is used");
}

// Code 0 is stored like the other kinds, so that it replaces an inherited stop at the same
// position; DumpTabsToStyle then leaves it out of what the style gets.
Int32 TabKind(UInt16 val, Warnings& warnings) {
  switch (val) {
    case Tok::end: case Tok::right: return 2;
    case Tok::start: case Tok::left: case Tok::num: return 1;
    case Tok::center: return 3;
    case Tok::decimal: return 4;
    case Tok::clear: case Tok::bar: return 0;  // hide the stop
    default:
      Unknown(warnings, "tab kind", val, "a hidden stop");
      return 0;
  }
}

// An absent leader (0) and an explicit none both give the empty string without a warning. "heavy"
// also ends up with no leader, and is kept out of the warnings.
StringRef TabLeader(UInt16 leader, Warnings& warnings) {
  switch (leader) {
    case Tok::dot: return StringRef(".");
    case Tok::hyphen: return StringRef("-");
    case Tok::middleDot: return StringRef("\xC2\xB7");
    case Tok::underscore: return StringRef("_");
    case 0: case Tok::none: return StringRef("");
    default:
      if (EnumToToken(leader) != StringRef("heavy")) Unknown(warnings, "tab leader", leader, "no leader");
      return StringRef("");
  }
}

// Start and left share code 1, end and right share code 2, whatever the direction of the
// paragraph. A missing value (0) counts as left, and "numTab" becomes left without a warning.
// ApplyParagraphProperties tests for code 1 when it decides whether a table style's alignment
// stands.
UInt8 ParagraphAlignment(UInt16 jc, Warnings& warnings) {
  switch (jc) {
    case Tok::end: case Tok::right: return 2;
    case Tok::both: case Tok::lowKashida: case Tok::mediumKashida: case Tok::highKashida: return 4;
    case Tok::center: case Tok::centerGroup: return 3;
    case Tok::distribute: case Tok::thaiDistribute: return 5;
    case Tok::start: case Tok::left: case 0: return 1;
    default: {
      const StringRef t = EnumToToken(jc);
      if (t != StringRef("numTab")) Unknown(warnings, "paragraph alignment", jc, "left");
      return 1;
    }
  }
}


// The val and format of a w:numFmt, bound or not.
bool NumberFormatOf(const Element* e, std::string& val, std::string& format) {
  // On false both strings stay as they were, so a caller has to check the result before it reads
  // them.
  if (e == nullptr) return false;
  if (const auto* fmt = dynamic_cast<const w::CT::NumFmt*>(e)) {
    val = EnumToToken(fmt->m_val.Get()).ToStdString();
    format = fmt->m_format.Get().ToStdString();
    return true;
  }
  // An unbound element has its attributes looked up by name. A missing one gives an empty string,
  // and the result is still true.
  if (const auto* unknown = dynamic_cast<const XML::UnknownXML*>(e)) {
    const auto* v = unknown->FindAttribute(StringRef("val"));
    const auto* f = unknown->FindAttribute(StringRef("format"));
    val = v != nullptr ? v->value.ToStdString() : std::string();
    format = f != nullptr ? f->value.ToStdString() : std::string();
    return true;
  }
  return false;
}

// Unset equals only unset: an attribute written out with its default value differs from one that
// is left out.
bool SameString(const XML::ST::StringBase& a, const XML::ST::StringBase& b) {
  return a.IsSet() == b.IsSet() && (!a.IsSet() || a.Get() == b.Get());
}
template <typename N>
bool SameNumber(const N& a, const N& b) {
  return a.IsSet() == b.IsSet() && (!a.IsSet() || a.Get() == b.Get());
}

}  // namespace

void FlowParagraphBuilder::AddTabStop(FlowParagraphProperties& props, Int32 position, Int32 kind, StringRef leader) {
  // emplace does not replace an existing key, so the earlier stop at this position has to go
  // first. That lets a later w:tab, or a later level of the style chain, win.
  props.tabs.erase(position);
  // The map is keyed in twips while the tab itself holds half twips: 720 becomes 1440. The
  // doubling is done in 64 bits and clamped, since a large position would overflow Int32.
  const Int64 flow = static_cast<Int64>(position) * 2;
  const Int32 clamped = static_cast<Int32>(std::clamp<Int64>(flow, INT32_MIN, INT32_MAX));
  props.tabs.emplace(position, Layout::Tab(kind, clamped, leader));
}

// Passes the whole accumulated set, inherited stops included, not just those of the latest w:tabs.
void FlowParagraphBuilder::DumpTabsToStyle(const FlowParagraphProperties& props, Layout::iParagraphStyle& style) {
  std::vector<Layout::Tab> tabs;
  for (const auto& [pos, tab] : props.tabs)
    if (tab.GetAlignment() != 0) tabs.push_back(tab);
  style.SetTabStops(tabs.data(), static_cast<UInt32>(tabs.size()));
}

// Under the auto rule v counts 240ths of a line, sign dropped: 360 gives 1.5. Under exact and
// atLeast it is in twips: 240 gives 12 points. Recording one form resets the other, so that a
// multiple and a length from different levels never stand side by side. Any other rule changes
// nothing.
void FlowParagraphBuilder::ApplyLineSpacing(UInt16 rule, Int32 v, FlowParagraphProperties& props,
                                            Layout::iParagraphStyle* style) {
  if (rule == Tok::auto_) {
    const double multiple = std::abs(static_cast<double>(v)) / 240.0;
    if (style != nullptr) style->SetLineHeightMultiple(multiple).SetLineHeightMode(1);
    props.line_rule = rule;
    props.line_multiple = multiple;
    props.line_twips.reset();
  } else if (rule == Tok::exact || rule == Tok::atLeast) {
    if (style != nullptr) {
      if (rule == Tok::exact) style->SetLineHeightExactly(Points(v));
      else style->SetLineHeightAtLeast(Points(v));
    }
    props.line_rule = rule;
    props.line_twips = v;
    props.line_multiple.reset();
  }
}

// An absent border equals only another absent one, not a present one whose val is none. Attributes
// are compared as written and theme colours are not resolved, so one visible colour given in two
// ways makes the borders differ.
bool FlowParagraphBuilder::BordersEqual(const Element* ea, const Element* eb) {
  if (ea == nullptr || eb == nullptr) return ea == eb;
  const auto* a = dynamic_cast<const w::CT::Border*>(ea);
  const auto* b = dynamic_cast<const w::CT::Border*>(eb);
  if (a == nullptr || b == nullptr) return a == b;
  const bool color_equal = a->m_color.m_text.IsSet() || b->m_color.m_text.IsSet()
                               ? SameString(a->m_color.m_text, b->m_color.m_text) && SameNumber(a->m_color.m_hex, b->m_color.m_hex)
                               : SameNumber(a->m_color.m_hex, b->m_color.m_hex);
  return a->m_val.Get() == b->m_val.Get() && SameNumber(a->m_sz, b->m_sz) && color_equal &&
         a->m_themeColor.Get() == b->m_themeColor.Get() && SameString(a->m_themeTint, b->m_themeTint) &&
         SameString(a->m_themeShade, b->m_themeShade) && SameNumber(a->m_space, b->m_space) &&
         a->m_shadow.m_value == b->m_shadow.m_value && a->m_frame.m_value == b->m_frame.m_value;
}

bool FlowParagraphBuilder::ParagraphBordersEqual(const Element* a, const Element* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // The between and bar borders count as well: two paragraphs that differ in nothing but their
  // between border are not a group.
  for (UInt16 side : {Name::left, Name::right, Name::top, Name::bottom, Name::between, Name::bar})
    if (!BordersEqual(FirstChild(a, side), FirstChild(b, side))) return false;
  return true;
}

// Each paragraph needs a w:pPr of its own. When both have one and neither holds a w:pBdr, the
// result is true. Borders that come from a style are not looked at.
bool FlowParagraphBuilder::HasSameBordersAs(const Element* p, const Element* other) {
  if (p == nullptr || other == nullptr || p == other) return false;
  const Element* a = FirstChild(p, Name::pPr);
  const Element* b = FirstChild(other, Name::pPr);
  if (a == nullptr || b == nullptr) return false;
  return ParagraphBordersEqual(FirstChild(a, Name::pBdr), FirstChild(b, Name::pBdr));
}

// Sides are numbered 0 left, 1 top, 2 right, 3 bottom, as in the calls from
// ApplyParagraphProperties. An element that is not a bound border leaves both the style and the
// entry as they were.
void FlowParagraphBuilder::ApplyBorder(Int32 side, const Element* e, Layout::iParagraphStyle* style,
                                       ParagraphBorderEntry& entry) {
  const auto* b = dynamic_cast<const w::CT::Border*>(e);
  if (b == nullptr) return;
  const UInt16 val = b->m_val.Get();
  // An explicit none is recorded as present with width 0. Leaving the entry untouched instead
  // would let an inherited border stand.
  if (val == Tok::none || val == Tok::nil) {
    if (style != nullptr) {
      Layout::SimpleBorder& border = style->GetBordersForEdit()->GetBorder(side);
      border.SetThickness(0).SetOffset(0);
    }
    entry.present = true;
    entry.width = 0;
    entry.spacing = 0;
    return;
  }
  // w:sz counts eighths of a point and the width is held between 0.25 and 12 points: 4 gives 0.5,
  // 200 gives 25 and is cut to 12, a missing size gives 0.25. The distance runs to the middle of
  // the line: a w:space of 1 with a size of 4 gives 1 + 0.25 = 1.25 points, which is 50 in the
  // units of Fwips.
  const double width = std::clamp((b->m_sz.IsSet() ? b->m_sz.Get() : 0) / 8.0, 0.25, 12.0);
  const double distance = (b->m_space.IsSet() ? static_cast<double>(b->m_space.Get()) : 0.0) + width / 2.0;
  // Opaque black stands in when there is no hex value, and the alpha byte is forced to FF when
  // there is one. A theme colour takes precedence if it can be resolved; otherwise the hex value
  // stays.
  UInt32 color = b->m_color.m_hex.IsSet() ? 0xFF000000u | (b->m_color.m_hex.Get() & 0xFFFFFFu) : 0xFF000000u;
  if (b->m_themeColor.IsSet())
    if (auto themed = ResolveWordThemeColor(m_state, b->m_themeColor.Get(), b->m_themeTint.Get().ToStringView(),
                                            b->m_themeShade.Get().ToStringView()))
      color = *themed;
  const UInt32 flow_style = WordBorderStyle(val, &m_state.warnings);
  if (style != nullptr && b->m_color.IsSet()) {
    Layout::SimpleBorder& border = style->GetBordersForEdit()->GetBorder(side);
    border.SetThickness(Fwips(width)).SetOffset(Fwips(distance)).SetStyle(flow_style).SetColor(color);
  }
  entry = ParagraphBorderEntry{true, width, distance, color, flow_style};
}

// Has to run after the four ApplyBorder calls, and also for a paragraph with no matching
// neighbours: the loop at its end is what carries the working entries back into props.borders.
void FlowParagraphBuilder::ApplyBetweenBorder(Layout::iParagraphStyle* style, const Element* p_bdr,
                                              ParagraphBorderEntry (&entries)[4], FlowParagraphProperties& props,
                                              const ParagraphNeighbours& n) {
  if (n.same_borders_as_previous) {
    // The side on which this paragraph meets the one before it: the top, or left for text
    // direction 1 and right for direction 3. The direction must therefore be recorded before the
    // borders are read.
    Int32 side = 1;
    if (props.text_direction == UInt8{1}) side = 0;
    if (props.text_direction == UInt8{3}) side = 2;
    const auto* between = dynamic_cast<const w::CT::Border*>(FirstChild(p_bdr, Name::between));
    const UInt16 val = between != nullptr ? between->m_val.Get() : static_cast<UInt16>(Tok::none);
    // A drawn between border takes over the meeting side. With none, or with no between element,
    // that side is cleared. With nil it stays as ApplyBorder left it.
    if (between != nullptr && val != Tok::none && val != Tok::nil) {
      ApplyBorder(side, between, style, entries[side]);
    } else if (val != Tok::nil) {
      if (style != nullptr) style->GetBordersForEdit()->GetBorder(side).SetThickness(0).SetOffset(0);
      entries[side].width = 0;
      entries[side].spacing = 0;
    }
  }
  // What separates this paragraph from the next is set on the next one's meeting side, so here
  // side 3 gets no thickness in the style.
  if (n.same_borders_as_next) {
    if (style != nullptr) style->GetBordersForEdit()->GetBorder(3).SetThickness(0).SetOffset(0);
    entries[3].color = 0;
    entries[3].style = 0;
  }
  for (int i = 0; i < 4; ++i) props.borders[i] = entries[i];
}

// Merges a w:framePr into the frame recorded so far; most attributes that are left out keep the
// earlier value.
void FlowParagraphBuilder::ApplyFrame(const Element* e, Layout::iParagraphStyle* style,
                                      FlowParagraphProperties& props) {
  const auto* f = dynamic_cast<const w::CT::FramePr*>(e);
  if (f == nullptr) return;
  const bool had_frame = props.frame.has_value();
  if (!had_frame) props.frame.emplace();
  FrameRecord& r = *props.frame;
  // The height is read unsigned; the cap keeps the cast to Int32 from turning a huge value
  // negative.
  if (f->m_h.IsSet()) r.height = static_cast<Int32>(std::min<UInt32>(f->m_h.Get(), INT32_MAX));
  if (auto v = TwipsOf(f->m_w)) r.width = *v;
  // The anchor defaults are filled in only when neither this element nor an earlier level gave
  // one. The vertical default depends on the element: margin if it has a w:y or w:yAlign, text if
  // it has neither.
  if (f->m_hAnchor.IsSet()) r.horizontal_anchor = f->m_hAnchor.Get();
  else if (!r.horizontal_anchor) r.horizontal_anchor = Tok::page;
  if (f->m_hRule.IsSet()) r.height_rule = f->m_hRule.Get();
  if (f->m_vAnchor.IsSet()) r.vertical_anchor = f->m_vAnchor.Get();
  else if (!r.vertical_anchor)
    r.vertical_anchor = (f->m_y.IsSet() || f->m_yAlign.IsSet()) ? Tok::margin : Tok::text;
  if (auto v = TwipsOf(f->m_hSpace)) r.horizontal_space = *v;
  if (auto v = TwipsOf(f->m_vSpace)) r.vertical_space = *v;
  if (f->m_wrap.IsSet()) r.wrap = f->m_wrap.Get();
  // A position drops an alignment inherited from an earlier level. The alignments are read after
  // the positions, so an element with both keeps its own alignment; in the reverse order the reset
  // would erase it.
  if (auto v = TwipsOf(f->m_x)) r.x = *v, r.x_align.reset();
  if (auto v = TwipsOf(f->m_y)) r.y = *v, r.y_align.reset();
  if (f->m_xAlign.IsSet()) r.x_align = f->m_xAlign.Get();
  if (f->m_yAlign.IsSet()) r.y_align = f->m_yAlign.Get();
  if (f->m_dropCap.IsSet()) r.drop_cap = f->m_dropCap.Get();
  // Only a lock is recorded: an explicit off does not undo one from an earlier level.
  if (f->m_anchorLock.IsSet() && f->m_anchorLock.IsTrue()) r.anchor_lock = true;
  if (r.x_align == UInt16{Tok::inside} && style != nullptr) {
    // This reads props.borders, so the frame has to be applied after w:pBdr. A side recorded as
    // none also counts as present here.
    bool any_side = false;
    for (const auto& b : props.borders) any_side = any_side || b.present;
    if (!any_side) style->GetBordersForEdit()->GetBorder(3).SetThickness(1).SetColor(0);
  }
}

// With a null style the values are only recorded in props. A null p_pr returns before anything is
// touched, so a recorded frame survives it, while a w:pPr that merely lacks w:framePr resets the
// frame.
void FlowParagraphBuilder::ApplyParagraphProperties(Layout::iParagraphStyle* style, const Element* p_pr,
                                                    FlowParagraphProperties& props, StringRef style_id,
                                                    bool from_style, const ParagraphNeighbours& neighbours) {
  if (p_pr == nullptr) return;
  // Some thirty names are looked up below, for every paragraph: the
  // children are fetched once.
  const ConstArrayRef<Element*> kids = p_pr->GetChildren();
  // The first child of a name counts; later duplicates are ignored.
  const auto child = [&kids](UInt16 name) -> Element* {
    for (Element* c : kids)
      if (c->m_element_id == name) return c;
    return nullptr;
  };
  if (auto on = OnOffValue(child(Name::pageBreakBefore))) {
    props.page_break_before = *on;
    if (style != nullptr) style->SetPageBreakBefore(*on);
  }
  if (const Element* num_pr = child(Name::numPr)) {
    if (auto level = WordAccess::DecimalValue(FirstChild(num_pr, Name::ilvl))) props.numbering_level = *level;
    if (auto id = WordAccess::DecimalValue(FirstChild(num_pr, Name::numId))) {
      props.numbering_id = *id;
      // Numbering id 0 takes the paragraph out of its list, so the indents recorded so far are
      // zeroed too. This must come before w:ind is read, so that indents given in the same w:pPr
      // still take effect.
      if (*id == 0) {
        props.left_indent = 0, props.first_line_indent = 0, props.first_line_chars = 0.0;
        if (style != nullptr) style->SetStartIndent(0).SetTextIndent(0).SetTextIndentChar(0);
      }
    }
    if (style_id.Size() != 0) props.numbering_style_id = style_id.ToStdString();
  }
  if (const Element* tabs = child(Name::tabs)) {
    for (Element* t : tabs->GetChildren()) {
      const auto* tab = dynamic_cast<const w::CT::TabStop*>(t);
      if (tab == nullptr) continue;
      const Int32 pos = tab->m_pos.IsSet() ? tab->m_pos.Get() : 0;
      AddTabStop(props, pos, TabKind(tab->m_val.Get(), m_state.warnings), TabLeader(tab->m_leader.Get(), m_state.warnings));
    }
    if (style != nullptr) DumpTabsToStyle(props, *style);
  }
  if (const Element* shd = child(Name::shd)) {
    if (auto color = ReadShadingColor(shd, &m_state)) {
      props.shading = *color;
      if (style != nullptr) style->SetParagraphBackground(*color);
    }
  }
  if (auto on = OnOffValue(child(Name::bidi))) {
    props.right_to_left = *on;
    if (style != nullptr) style->SetDisplayRtl(*on);
  }
  if (auto level = WordAccess::DecimalValue(child(Name::outlineLvl))) {
    props.outline_level = *level;
    if (style != nullptr) style->SetOutlineLevel(*level);
  }
  if (const auto* sp = dynamic_cast<const w::CT::Spacing*>(child(Name::spacing))) {
    // Under this setting the autospacing attributes are neither recorded nor passed on; the other
    // spacing attributes still are.
    if (!m_state.do_not_use_html_paragraph_auto_spacing) {
      if (sp->m_beforeAutospacing.IsSet()) {
        props.space_before_auto = sp->m_beforeAutospacing.IsTrue();
        if (style != nullptr) style->SetSpaceBeforeAuto(*props.space_before_auto);
      }
      if (sp->m_afterAutospacing.IsSet()) {
        props.space_after_auto = sp->m_afterAutospacing.IsTrue();
        if (style != nullptr) style->SetSpaceAfterAuto(*props.space_after_auto);
      }
    }
    // The record keeps the value as read. The style is given an unsigned count, so a negative one
    // is raised to 0 rather than wrapping to a huge number.
    if (sp->m_beforeLines.IsSet()) {
      props.space_before_lines = sp->m_beforeLines.Get();
      if (style != nullptr) style->SetSpaceBeforeLines(static_cast<UInt32>(std::max(0, sp->m_beforeLines.Get())));
    }
    if (sp->m_afterLines.IsSet()) {
      props.space_after_lines = sp->m_afterLines.Get();
      if (style != nullptr) style->SetSpaceAfterLines(static_cast<UInt32>(std::max(0, sp->m_afterLines.Get())));
    }
    if (auto v = TwipsOf(sp->m_before)) {
      props.space_before = *v;
      if (style != nullptr) style->SetSpaceBefore(Points(*v));
    }
    if (auto v = TwipsOf(sp->m_after)) {
      props.space_after = *v;
      if (style != nullptr) style->SetSpaceAfter(Points(*v));
    }
    // A w:lineRule without w:line has no effect. A w:line without a rule counts as auto: 276 gives
    // 276 / 240 = 1.15 lines.
    if (auto v = TwipsOf(sp->m_line))
      ApplyLineSpacing(sp->m_lineRule.IsSet() ? sp->m_lineRule.Get() : static_cast<UInt16>(Tok::auto_), *v, props,
                       style);
  }
  if (const Element* td = child(Name::textDirection)) {
    const UInt8 direction = OOXMLDeterminant::DetermineTextDirection(WordAccess::TokenVal<w::CT::TextDirection>(td));
    // The direction counts only when the same w:pPr also has a w:framePr; a frame recorded by an
    // earlier level is not enough. Direction 2 is not recorded.
    if (child(Name::framePr) != nullptr && direction != 2) {
      props.text_direction = direction;
      if (style != nullptr) style->SetStackingDirection(direction);
    }
  }
  if (const Element* p_bdr = child(Name::pBdr); p_bdr != nullptr && !m_state.border_suppressing) {
    // The working copy starts from the recorded borders, so sides that this w:pBdr does not name
    // keep theirs.
    ParagraphBorderEntry entries[4];
    for (int i = 0; i < 4; ++i) entries[i] = props.borders[i];
    if (const Element* b = FirstChild(p_bdr, Name::bottom)) ApplyBorder(3, b, style, entries[3]);
    if (const Element* b = FirstChild(p_bdr, Name::top)) ApplyBorder(1, b, style, entries[1]);
    if (const Element* b = FirstChild(p_bdr, Name::right)) ApplyBorder(2, b, style, entries[2]);
    if (const Element* b = FirstChild(p_bdr, Name::left)) ApplyBorder(0, b, style, entries[0]);
    ApplyBetweenBorder(style, p_bdr, entries, props, neighbours);
  }
  if (const auto* ind = dynamic_cast<const w::CT::Ind*>(child(Name::ind))) {
    // Start and end take precedence over left and right. Hanging wins over firstLine and is stored
    // negative: 360 becomes -360 twips, or -18 points. The character counts are in hundredths: a
    // hangingChars of 200 gives -2.0.
    auto left = TwipsOf(ind->m_start);
    if (!left) left = TwipsOf(ind->m_left);
    auto right = TwipsOf(ind->m_end);
    if (!right) right = TwipsOf(ind->m_right);
    std::optional<Int32> first;
    if (auto h = TwipsOf(ind->m_hanging)) first = -*h;
    else first = TwipsOf(ind->m_firstLine);
    std::optional<double> chars;
    if (ind->m_hangingChars.IsSet()) chars = -ind->m_hangingChars.Get() / 100.0;
    else if (ind->m_firstLineChars.IsSet()) chars = ind->m_firstLineChars.Get() / 100.0;
    if (left) {
      props.left_indent = *left;
      if (style != nullptr) style->SetStartIndent(Points(*left));
    }
    if (right) {
      props.right_indent = *right;
      if (style != nullptr) style->SetEndIndent(Points(*right));
    }
    if (first) {
      props.first_line_indent = *first;
      if (style != nullptr) style->SetTextIndent(Points(*first));
    }
    if (chars) {
      props.first_line_chars = *chars;
      if (style != nullptr) style->SetTextIndentChar(*chars);
    }
  }
  if (const Element* jc = child(Name::jc)) {
    const UInt8 alignment = ParagraphAlignment(WordAccess::TokenVal<w::CT::Jc>(jc), m_state.warnings);
    // Older documents: the start justification of the default paragraph
    // style does not stand over a table style's; a style of the paragraph's
    // own that asks for start justification keeps it.
    const bool keep_table_style = from_style && m_state.in_table_cell && m_state.table_style_formatting &&
                                  !m_state.word2003_table_styles && !m_state.override_table_style_font_size &&
                                  alignment == 1 && !style_id.IsEmpty() &&
                                  style_id == StringRef(m_state.default_paragraph_style_id);
    // When the table style's alignment stands, the record is left alone as well as the style, so
    // props does not report an alignment that was not applied.
    if (!keep_table_style) {
      props.alignment = alignment;
      if (style != nullptr) style->SetJustification(alignment);
    }
  }
  // A current row with flag 4 holds the two keep settings below back from the style; props records
  // them all the same.
  const bool row_keeps = m_state.current_row != nullptr && m_state.current_row->HasRowFlag(4);
  if (auto on = OnOffValue(child(Name::keepNext))) {
    props.keep_with_next = *on;
    if (style != nullptr && !row_keeps) style->SetKeepWithNext(*on);
  }
  if (auto on = OnOffValue(child(Name::keepLines))) {
    props.keep_lines = *on;
    if (style != nullptr && !row_keeps) style->SetKeepLinesTogether(*on);
  }
  if (auto on = OnOffValue(child(Name::widowControl))) {
    props.widow_control = *on;
    // Off lowers both limits to one line explicitly, which overrides a limit of two set earlier.
    if (style != nullptr) style->SetWidowLineLimit(*on ? 2 : 1).SetOrphanLineLimit(*on ? 2 : 1);
  }
  if (auto on = OnOffValue(child(Name::adjustRightInd))) {
    props.adjust_right_indent = *on;
    if (style != nullptr) style->SetAdjustRightIndent(*on);
  }
  // A frame does not carry over a w:pPr that has no w:framePr of its own.
  if (const Element* frame = child(Name::framePr)) ApplyFrame(frame, style, props);
  else props.frame.reset();
  // This one goes to the style when on and is not recorded in props. Contextual spacing below is
  // the reverse: recorded, but not set on the style here.
  if (IsOn(child(Name::suppressLineNumbers)) && style != nullptr) style->SetShouldSkipLineNumbering(true);
  if (auto on = OnOffValue(child(Name::contextualSpacing))) props.contextual_spacing = *on;
  if (auto on = OnOffValue(child(Name::suppressAutoHyphens))) {
    props.suppress_auto_hyphens = *on;
    if (style != nullptr) style->SetSuppressAutoHyphens(*on);
  }
  // For settings that are on unless stated otherwise: the first w:pPr without the element records
  // true, while a value already recorded, off included, stands.
  const auto read_default_true = [&](UInt16 name, std::optional<bool>& member) {
    if (auto on = OnOffValue(child(name))) member = *on;
    else if (!member) member = true;
  };
  read_default_true(Name::snapToGrid, props.snap_to_grid);
  read_default_true(Name::autoSpaceDE, props.auto_space_de);
  read_default_true(Name::autoSpaceDN, props.auto_space_dn);
  // The id itself is not recorded here; its presence is what triggers the loading of the division
  // table.
  if (WordAccess::DecimalValue(child(Name::divId))) LoadDivisions(m_state);
}

void LoadDivisions(WordConverterState& state) {
  // The flag is set before the web settings are looked at, so a document without them is not
  // searched again. It also means that the web settings must be in place before the first call.
  if (state.divisions_loaded) return;
  state.divisions_loaded = true;
  if (state.web_settings == nullptr) return;
  Element* divs = FirstChild(state.web_settings, Name::divs);
  if (divs == nullptr) return;
  // Divisions nest through w:divsChild without bound: walk without recursion.
  for (XML::DescendantIterator it(divs); !it.AtEnd(); it.Next()) {
    const auto* div = dynamic_cast<const w::CT::Div*>(it.Current());
    // A w:div without an id gets no entry, but the walk still goes on to the divisions nested in
    // it.
    if (div == nullptr || !div->m_id.IsSet()) continue;
    state.divisions.emplace(div->m_id.Get().ToStdString(), div);
  }
}

// The record may already hold values. Start, number format and alignment fall back to 0, decimal
// and start when their elements are absent, whereas suffix, level text, legal numbering and legacy
// values keep what the record had.
void FlowParagraphBuilder::ApplyNumberingLevel(const Element* lvl, NumberingLevelRecord& record) {
  const auto* level = dynamic_cast<const w::CT::Lvl*>(lvl);
  if (level == nullptr) return;
  const Int32 own_level = level->m_ilvl.IsSet() ? level->m_ilvl.Get() : 0;
  if (auto start = WordAccess::DecimalValue(FirstChild(lvl, Name::start))) record.start = *start;
  else record.start = 0;

  record.number_format = Tok::decimal;
  if (const auto* fmt = WordAccess::FirstChildAs<w::CT::NumFmt>(lvl, Name::numFmt)) {
    record.number_format = fmt->m_val.Get();
  } else if (const Element* alt = ChildNamed(lvl, "AlternateContent")) {
    // The branches of markup compatibility keep their elements unbound.
    std::string val, format;
    // Fallback is read first so that Choice can override it. When Choice says "custom", its
    // pattern goes to custom_format and number_format keeps the fallback: a custom "001, 002" over
    // a fallback of decimal leaves decimal plus the pattern.
    if (NumberFormatOf(ChildNamed(ChildNamed(alt, "Fallback"), "numFmt"), val, format))
      record.number_format = EnumFromToken(val.data(), static_cast<UInt32>(val.size()));
    if (NumberFormatOf(ChildNamed(ChildNamed(alt, "Choice"), "numFmt"), val, format)) {
      if (val == "custom") record.custom_format = format;
      else record.number_format = EnumFromToken(val.data(), static_cast<UInt32>(val.size()));
    }
  }
  if (const auto* suff = WordAccess::FirstChildAs<w::CT::LevelSuffix>(lvl, Name::suff)) {
    const UInt16 v = suff->m_val.Get();
    // The suffix is stored as a character code: 32 for a space, 0 for nothing, and 9, a tab, for
    // any other value.
    record.suffix = v == Tok::space ? 32 : v == Tok::nothing ? 0 : 9;
  }
  if (const Element* lgl = FirstChild(lvl, Name::isLgl)) record.legal_numbering = IsOn(lgl);
  if (const auto* text = WordAccess::FirstChildAs<w::CT::LevelText>(lvl, Name::lvlText))
    record.level_text = text->m_val.Get().ToStdString();
  record.level_alignment = Tok::start;
  if (const auto* jc = WordAccess::FirstChildAs<w::CT::Jc>(lvl, Name::lvlJc)) {
    if (jc->m_val.IsSet()) record.level_alignment = jc->m_val.Get();
  }
  if (const Element* p_pr = FirstChild(lvl, Name::pPr)) {
    FlowParagraphProperties props;
    // No style is passed, so this only records, and the empty style id leaves numbering_style_id
    // unset. Warnings and the loading of divisions still reach the shared state.
    ApplyParagraphProperties(nullptr, p_pr, props, StringRef(), false);
    if (!props.IsEmpty()) {
      if (!record.paragraph) record.paragraph.emplace();
      record.paragraph->MergeFrom(props);
    }
  }
  if (const Element* r_pr = FirstChild(lvl, Name::rPr)) {
    FlowRunProperties run;
    // Bold is the one run property taken from the level's w:rPr.
    if (const Element* b = FirstChild(r_pr, Name::b)) run.SetBold(IsOn(b));
    if (!run.IsEmpty()) {
      if (!record.run) record.run.emplace();
      record.run->MergeFrom(run);
    }
  }
  if (const auto* legacy = WordAccess::FirstChildAs<w::CT::LvlLegacy>(lvl, Name::legacy)) {
    // A w:legacy element without its on/off attribute counts as on. A missing space becomes 0 and
    // a missing indent 500 twips.
    record.legacy = !legacy->m_legacy.IsSet() || legacy->m_legacy.IsTrue();
    record.legacy_space = TwipsOf(legacy->m_legacySpace).value_or(0);
    record.legacy_indent = TwipsOf(legacy->m_legacyIndent).value_or(500);
  }
  if (auto restart = WordAccess::DecimalValue(FirstChild(lvl, Name::lvlRestart))) {
    // w:lvlRestart counts levels from 1 and own_level from 0, and only a level above this one is
    // recorded. For own level 2, a value of 2 passes (1 < 2) and 3 does not (2 < 2). The 64-bit
    // subtraction cannot overflow, even for the smallest Int32.
    if (static_cast<Int64>(*restart) - 1 < own_level) record.restart_level = *restart;
  }
}

// The cursor is only a hint: one from another parent, or past the end, is ignored and the search
// starts at 0. A child that is not found leaves the cursor unchanged.
Int64 ChildIndex(const Element& parent, const Element& child, SiblingCursor* cursor) {
  const auto children = parent.GetChildren();
  const UInt32 n = children.Size();
  const UInt32 from = cursor != nullptr && cursor->parent == &parent && cursor->index < n ? cursor->index : 0;
  // From the cursor to the end, then what stands before it: each child is
  // looked at once at most.
  for (UInt32 k = 0; k < n; ++k) {
    // Wraps round at the end: with 5 children and a start at 3, the order is 3, 4, 0, 1, 2.
    const UInt32 i = from + k < n ? from + k : from + k - n;
    if (children[i] != &child) continue;
    if (cursor != nullptr) *cursor = SiblingCursor{&parent, i};
    return i;
  }
  return -1;
}

// Only the directly adjacent siblings are looked at, so any other element standing between two
// paragraphs separates their borders. A paragraph without a parent has no matching neighbours.
ParagraphNeighbours FindParagraphNeighbours(const Element& p, const Element* block_start, SiblingCursor* cursor) {
  ParagraphNeighbours n;
  const Element* parent = p.GetParent();
  if (parent == nullptr) return n;
  auto children = parent->GetChildren();
  const Int64 index = ChildIndex(*parent, p, cursor);
  if (index < 0) return n;
  const size_t at = static_cast<size_t>(index);
  if (at > 0) {
    const Element* previous = children[at - 1];
    n.same_borders_as_previous = previous->m_element_id == Name::p && previous != block_start &&
                                 FlowParagraphBuilder::HasSameBordersAs(&p, previous);
  }
  if (at + 1 < children.Size()) {
    const Element* next = children[at + 1];
    n.same_borders_as_next = next->m_element_id == Name::p && FlowParagraphBuilder::HasSameBordersAs(&p, next);
  }
  return n;
}

}  // namespace OOXML
}  // namespace kyv
