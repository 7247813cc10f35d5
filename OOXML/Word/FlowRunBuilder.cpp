/*
 * Turns the children of a run's property element into a FlowRunProperties record, decides which of
 * its four fonts each character takes, and puts the record onto a text style. Reading merges into
 * the record it is given and marks each member it sets in one of two masks; the later steps
 * consult those bits for most members, so a value and its bit must change together. SplitByFont
 * cuts a text into pieces of one font name and leaves the slot it used in the caller's
 * FontSlotContext, which has to be carried from piece to piece in text order. ApplyToStyleAs takes
 * such a slot, while ApplyToStyle works one out from the first character. Text is UTF-8 throughout
 * and is walked by code point.
 */
#include "OOXML/Word/FlowRunBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/RunPropertiesToStyle.h"
#include "OOXML/Common/WordBorders.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Base/OfficeMeasures.h"

namespace kyv {
namespace OOXML {

namespace {

using WordAccess::Element;
using WordAccess::OnOffValue;

// Half-points (a bare number) or a measure with a unit, in points.
std::optional<double> HalfPointsOf(const Element* e) {
  const auto* m = dynamic_cast<const w::CT::HpsMeasure*>(e);
  if (m == nullptr || !m->m_val.IsSet()) return std::nullopt;
  // A bare count is capped at 3276 before halving, so it never exceeds the 1638 points allowed
  // below: 24 gives 12 points, 5000 gives 1638.
  if (m->m_val.m_uint.IsSet()) return std::min<double>(m->m_val.m_uint.Get(), 3276) * 0.5;
  const std::string text = m->m_val.m_text.Get().ToStdString();
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text with no leading number, or one that is infinite or NaN, yields nothing, and the caller
  // then keeps the size it had.
  if (end == text.c_str() || !std::isfinite(v)) return std::nullopt;
  const std::string unit(end);
  // Half-points are the default and stand when no unit below matches: "24" gives 12 points, while
  // "24pt" gives 24 and "1in" gives 72.
  double points = v * 0.5;
  if (unit == "mm") points = v * 72 / 25.4;
  else if (unit == "cm") points = v * 720 / 25.4;
  else if (unit == "in") points = v * 72;
  else if (unit == "pt") points = v;
  else if (unit == "pc" || unit == "pi") points = v * 12;
  // Unlike the bare count, a measure out of range is dropped rather than capped. The negated test
  // also catches a product that overflowed to infinity.
  if (!(points >= 0 && points <= 1638)) return std::nullopt;
  return points;
}

// Maps the token to the record's own code. A token not listed gives kUnderlineNone, which the
// reader still stores with its bit set, so it switches an inherited underline off.
Int32 UnderlineCode(UInt16 token) {
  using P = FlowRunProperties;
  switch (token) {
    case Tok::words: return P::kUnderlineWords;
    case Tok::single: return P::kUnderlineSingle;
    case Tok::double_: return P::kUnderlineDouble;
    case Tok::thick: return P::kUnderlineThick;
    case Tok::dotted: return P::kUnderlineDotted;
    case Tok::dottedHeavy: return P::kUnderlineDottedHeavy;
    case Tok::dash: return P::kUnderlineDash;
    case Tok::dashedHeavy: return P::kUnderlineDashedHeavy;
    case Tok::dashLong: return P::kUnderlineDashLong;
    case Tok::dashLongHeavy: return P::kUnderlineDashLongHeavy;
    case Tok::dotDash: return P::kUnderlineDotDash;
    case Tok::dashDotHeavy: return P::kUnderlineDashDotHeavy;
    case Tok::dotDotDash: return P::kUnderlineDotDotDash;
    case Tok::dashDotDotHeavy: return P::kUnderlineDashDotDotHeavy;
    case Tok::wave: return P::kUnderlineWave;
    case Tok::wavyHeavy: return P::kUnderlineWavyHeavy;
    case Tok::wavyDouble: return P::kUnderlineWavyDouble;
    default: return P::kUnderlineNone;
  }
}

// Only a hex value gives a colour, made opaque by forcing the top byte: 1F497D becomes FF1F497D.
// An empty result covers both an absent value and a textual one, so the caller must look at the
// text itself to tell them apart.
std::optional<UInt32> HexColorOf(const ST::HexColor& c) {
  if (c.m_hex.IsSet()) return 0xFF000000u | (c.m_hex.Get() & 0xFFFFFFu);
  return std::nullopt;
}

// Each of the four slots is resolved on its own, so an element that names only one font leaves the
// other three as inherited.
void ReadFonts(const w::CT::Fonts& f, FlowRunProperties& props, const ThemeFontTable* theme) {
  using P = FlowRunProperties;
  const auto slot = [&](const XML::ST::EnumBase& theme_attr, const XML::ST::StringBase& plain, std::string& out,
                        UInt32 bit) {
    // A theme reference wins over a plain name, but only when the table has a non-empty face for
    // it. Otherwise control falls through to the plain name, and with neither the slot and its bit
    // stay untouched.
    if (theme_attr.IsSet() && theme != nullptr) {
      auto it = theme->find(EnumToToken(theme_attr.Get()));
      if (it != theme->end() && !it->second.IsEmpty()) {
        out = it->second.ToStdString();
        props.m_set_mask_b |= bit;
        return;
      }
    }
    if (plain.IsSet() && !plain.Get().IsEmpty()) {
      out = plain.Get().ToStdString();
      props.m_set_mask_b |= bit;
    }
  };
  slot(f.m_asciiTheme, f.m_ascii, props.m_ascii_font, P::kSetAsciiFont);
  slot(f.m_hAnsiTheme, f.m_hAnsi, props.m_high_ansi_font, P::kSetHighAnsiFont);
  slot(f.m_eastAsiaTheme, f.m_eastAsia, props.m_east_asian_font, P::kSetEastAsianFont);
  slot(f.m_cstheme, f.m_cs, props.m_complex_font, P::kSetComplexFont);
  if (f.m_hint.IsSet()) {
    // Kept as the raw token because GetFontSlot compares it with Tok::eastAsia.
    props.m_font_hint = f.m_hint.Get();
    props.m_set_mask_a |= P::kSetFontHint;
  }
}

// Both ends are inclusive.
struct CodeRange {
  UInt32 first, last;
};
bool InRanges(UInt32 cp, const CodeRange* ranges, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}
// Characters that take the ASCII slot: ASCII itself and ranges of right-to-left scripts. A run
// reaches the complex font only through ForcedFontSlot, not through these characters.
constexpr CodeRange kSetA[] = {{0x00, 0x7f}, {0x590, 0x7bf}, {0xfb1d, 0xfdff}, {0xfe70, 0xfefe}};
// Characters that take the East Asian slot whatever the font hint says.
constexpr CodeRange kSetB[] = {{0x1100, 0x11ff}, {0x2f00, 0x2fdf}, {0x2ff0, 0x4dbf}, {0x4e00, 0x9faf},
                               {0xa000, 0xa4cf}, {0xac00, 0xd7af}, {0xd800, 0xdfff}, {0xf900, 0xfaff},
                               {0xfe30, 0xfe6f}, {0xff00, 0xffef}};
// Characters shared by Western and East Asian text. They take the East Asian slot only under an
// eastAsia hint: the multiplication sign 0xD7 gives slot 3 with the hint and slot 1 without it.
constexpr CodeRange kSetC[] = {{0xa1, 0xa1},     {0xa4, 0xa4},     {0xa7, 0xa8},     {0xaa, 0xaa},
                               {0xad, 0xad},     {0xaf, 0xaf},     {0xb0, 0xb4},     {0xb6, 0xba},
                               {0xbc, 0xbf},     {0xd7, 0xd7},     {0xf7, 0xf7},     {0x2b0, 0x3cf},
                               {0x400, 0x4ff},   {0x2000, 0x27bf}, {0x2e80, 0x2eff}, {0xe000, 0xf8ff},
                               {0xfb00, 0xfb1c}};

// The slot every character of a run takes whatever it is, or -1: a
// right-to-left or complex-script run the complex face; a run whose East
// Asian face is "Times New Roman" and whose ASCII and high-ANSI faces agree
// the ASCII one.
Int32 ForcedFontSlot(const FlowRunProperties& props) {
  using P = FlowRunProperties;
  // Both the bit and the value are tested, since a run may set the property explicitly to false.
  if ((props.HasA(P::kSetRightToLeft) && props.m_right_to_left) ||
      (props.HasA(P::kSetComplexScript) && props.m_complex_script))
    return 2;
  if (props.m_east_asian_font == "Times New Roman" && props.m_ascii_font == props.m_high_ansi_font) return 0;
  return -1;
}

}  // namespace

UInt32 FlowRunProperties::NextCodePointAfter(StringRef rest, const FontSlotContext* context) {
  // Only an exhausted text looks into the following run; a null context means there is nothing
  // further to look at.
  if (rest.IsEmpty() && context != nullptr) rest = context->next_run_text;
  if (rest.IsEmpty()) return 0;
  UInt32 at = 0;
  return Layout::Utf8Next(rest, at);
}

// Slot 2 is never returned here, so callers must ask ForcedFontSlot first. The context is only
// read; SplitByFont is what updates last_slot.
Int32 FlowRunProperties::GetFontSlot(UInt32 cp, StringRef rest, FontSlotContext* context) const {
  if (cp == 0x20) {
    // In an East Asian paragraph a space goes with the ideographs about it.
    if (context != nullptr && context->east_asian) {
      // A space after an East Asian character stays with it, which also carries a whole row of
      // spaces along once the first one has taken slot 3.
      if (context->last_slot == 3) return 3;
      const UInt32 next = NextCodePointAfter(rest, context);
      // Otherwise the next character decides, and the end of the text or another space counts as
      // East Asian. Between "A" and U+4E2D the space takes slot 3, between "A" and "B" slot 0. The
      // inner call cannot recurse again, because its character is not a space and it has no
      // context.
      if (next == 0 || next == 0x20 || GetFontSlot(next, StringRef(), nullptr) == 3) return 3;
    }
    return 0;
  }
  // The order of these tests matters: the fixed sets come first, so the hint can move only
  // characters that neither of them claims.
  if (cp < 0x80 || InRanges(cp, kSetA, std::size(kSetA))) return 0;
  if (InRanges(cp, kSetB, std::size(kSetB))) return 3;
  if (m_font_hint == Tok::eastAsia && InRanges(cp, kSetC, std::size(kSetC))) return 3;
  // Everything left over is high ANSI, for example an accented Latin letter such as U+00E9.
  return 1;
}

const std::string& FlowRunProperties::GetFontName(Int32 slot) const {
  switch (slot) {
    case 1: return m_high_ansi_font;
    case 2: return m_complex_font;
    case 3: return m_east_asian_font;
    default: return m_ascii_font;
  }
}

// Meant to be called in a loop until the text is empty. Each call on a non-empty text consumes at
// least one character, so the loop ends.
StringRef FlowRunProperties::SplitByFont(StringRef& text, StringRef& font_name, FontSlotContext* context) const {
  const Int32 forced = ForcedFontSlot(*this);
  // A forced slot takes the whole text as one piece. An empty text gives an empty piece with the
  // ASCII font, so the caller still receives a font name.
  if (forced >= 0 || text.IsEmpty()) {
    if (context != nullptr) context->last_slot = forced >= 0 ? forced : 0;
    font_name = StringRef(GetFontName(forced >= 0 ? forced : 0));
    const StringRef piece = text;
    // The remainder keeps pointing at the end of the original buffer, with length 0.
    text = StringRef(text.Data() + text.Size(), 0);
    return piece;
  }
  UInt32 end = 0;
  UInt32 cp = Layout::Utf8Next(text, end);
  Int32 slot = GetFontSlot(cp, StringRef(text.Data() + end, text.Size() - end), context);
  if (context != nullptr) context->last_slot = slot;
  // Pieces are compared by font name, not by slot, so two slots with the same face do not split
  // the text. With Arial for ASCII and high ANSI and SimSun for East Asian, "a", U+00E9, U+4E2D
  // gives a piece of 3 bytes in Arial, then the ideograph in SimSun.
  const std::string& name = GetFontName(slot);
  while (end < text.Size()) {
    UInt32 next = end;
    cp = Layout::Utf8Next(text, next);
    // At this point last_slot still belongs to the preceding character, which is what the rule for
    // spaces needs.
    slot = GetFontSlot(cp, StringRef(text.Data() + next, text.Size() - next), context);
    // Leaving before last_slot and end are updated keeps both on the last character accepted; the
    // one that differs is decoded again as the start of the next piece.
    if (GetFontName(slot) != name) break;
    if (context != nullptr) context->last_slot = slot;
    end = next;
  }
  font_name = StringRef(name);
  const StringRef piece(text.Data(), static_cast<UInt32>(end));
  text = StringRef(text.Data() + end, static_cast<UInt32>(text.Size() - end));
  return piece;
}

// Every listed colour is opaque, black included, so 0 cannot be confused with a real colour.
UInt32 FlowRunBuilder::HighlightColor(UInt16 token) {
  switch (token) {
    case Tok::black: return 0xFF000000;
    case Tok::blue: return 0xFF0000FF;
    case Tok::cyan: return 0xFF00FFFF;
    case Tok::green: return 0xFF00FF00;
    case Tok::magenta: return 0xFFFF00FF;
    case Tok::red: return 0xFFFF0000;
    case Tok::yellow: return 0xFFFFFF00;
    case Tok::white: return 0xFFFFFFFF;
    case Tok::darkBlue: return 0xFF000080;
    case Tok::darkCyan: return 0xFF008080;
    case Tok::darkGreen: return 0xFF008000;
    case Tok::darkMagenta: return 0xFF800080;
    case Tok::darkRed: return 0xFF800000;
    case Tok::darkYellow: return 0xFF808000;
    case Tok::darkGray: return 0xFF808080;
    case Tok::lightGray: return 0xFFC0C0C0;
    default: return 0;
  }
}

// Children are taken in document order, so a repeated element overrides the earlier one. Elements
// that are unknown, of an unexpected type or unreadable leave the record as it was.
void FlowRunBuilder::ReadRunProperties(const Element* r_pr, FlowRunProperties& props, const ThemeFontTable* theme) {
  if (r_pr == nullptr) return;
  using P = FlowRunProperties;
  // An explicit "off" sets the bit too, with the value false; that is how a run cancels bold
  // inherited from a style. Only an element without a usable value changes nothing.
  const auto on_off = [&](const Element* e, UInt32 bit, bool& member, bool mask_b = false) {
    if (auto v = OnOffValue(e)) {
      member = *v;
      (mask_b ? props.m_set_mask_b : props.m_set_mask_a) |= bit;
    }
  };
  for (const Element* e : r_pr->GetChildren()) {
    const UInt16 id = e->m_element_id;
    switch (id) {
      case Name::b: on_off(e, P::kSetBold, props.m_bold); break;
      case Name::bCs: on_off(e, P::kSetComplexBold, props.m_complex_bold, true); break;
      case Name::i: on_off(e, P::kSetItalic, props.m_italic); break;
      case Name::iCs: on_off(e, P::kSetComplexItalic, props.m_complex_italic, true); break;
      case Name::caps: on_off(e, P::kSetAllCaps, props.m_all_caps); break;
      case Name::smallCaps: on_off(e, P::kSetSmallCaps, props.m_small_caps); break;
      case Name::strike: on_off(e, P::kSetStrike, props.m_strike); break;
      case Name::dstrike: on_off(e, P::kSetDoubleStrike, props.m_double_strike); break;
      case Name::outline: on_off(e, P::kSetOutline, props.m_outline); break;
      case Name::rtl: on_off(e, P::kSetRightToLeft, props.m_right_to_left); break;
      case Name::cs: on_off(e, P::kSetComplexScript, props.m_complex_script); break;
      case Name::vanish: on_off(e, P::kSetHidden, props.m_hidden); break;
      case Name::sz:
        if (auto pt = HalfPointsOf(e)) {
          props.m_font_size = *pt;
          props.m_set_mask_a |= P::kSetFontSize;
        }
        break;
      case Name::szCs:
        if (auto pt = HalfPointsOf(e)) {
          props.m_complex_font_size = *pt;
          props.m_set_mask_a |= P::kSetComplexFontSize;
        }
        break;
      case Name::spacing:
        if (const auto* s = dynamic_cast<const w::CT::SignedTwipsMeasure*>(e)) {
          if (auto tw = WordAccess::TwipsOf(s->m_val)) {
            // 31680 twips are 1584 points, or 22 inches, in either direction.
            props.m_letter_spacing = std::clamp(*tw, -31680, 31680);
            props.m_set_mask_a |= P::kSetLetterSpacing;
          }
        }
        break;
      case Name::position:
        if (const auto* s = dynamic_cast<const w::CT::SignedHpsMeasure*>(e)) {
          if (s->m_val.m_int.IsSet()) {
            // Given in half-points and signed: -6 lowers the text by 3 points. The limit of 3168
            // equals 1584 points.
            props.m_vertical_position = std::clamp(s->m_val.m_int.Get(), -3168, 3168) * 0.5;
            props.m_set_mask_b |= P::kSetVerticalPosition;
          }
        }
        break;
      case Name::kern:
        if (auto pt = HalfPointsOf(e)) {
          props.m_kerning = *pt;
          props.m_set_mask_a |= P::kSetKerning;
        }
        break;
      case Name::w:
        if (const auto* s = dynamic_cast<const w::CT::TextScale*>(e)) {
          // A missing value becomes 0 and so fails the range test below. 150 percent is stored as
          // the factor 1.5.
          const double percent = s->m_val.IsSet() ? s->m_val.Get() : 0;
          if (percent > 0 && percent <= 600) {
            props.m_horizontal_scale = percent / 100.0;
            props.m_set_mask_a |= P::kSetHorizontalScale;
          }
        }
        break;
      case Name::vertAlign: {
        const UInt16 v = WordAccess::TokenVal<w::CT::VerticalAlignRun>(e);
        // All three values set both bits, so the pair is merged as a whole: a baseline run clears
        // an inherited superscript, and a subscript one cannot end up with both flags on.
        if (v == Tok::baseline) {
          props.m_subscript = props.m_superscript = false;
          props.m_set_mask_a |= P::kSetSubscript | P::kSetSuperscript;
        } else if (v == Tok::subscript) {
          props.m_subscript = true;
          props.m_superscript = false;
          props.m_set_mask_a |= P::kSetSubscript | P::kSetSuperscript;
        } else if (v == Tok::superscript) {
          props.m_superscript = true;
          props.m_subscript = false;
          props.m_set_mask_a |= P::kSetSubscript | P::kSetSuperscript;
        }
        break;
      }
      case Name::u:
        if (const auto* u = dynamic_cast<const w::CT::Underline*>(e)) {
          // An underline element without a value counts as a single line.
          props.m_underline = u->m_val.IsSet() ? UnderlineCode(u->m_val.Get()) : P::kUnderlineSingle;
          props.m_set_mask_a |= P::kSetUnderline;
          // The colour is merged separately, so an underline without a hex colour keeps the one
          // inherited.
          if (auto c = HexColorOf(u->m_color)) {
            props.m_underline_color = *c;
            props.m_set_mask_a |= P::kSetUnderlineColor;
          }
        }
        break;
      case Name::color:
        if (const auto* c = dynamic_cast<const w::CT::Color*>(e)) {
          if (auto argb = HexColorOf(c->m_val)) {
            // Flag 0 marks a colour given outright, against 1 for the automatic one below.
            props.m_color = FlowColorPair{*argb, 0};
            props.m_set_mask_a |= P::kSetColor;
          } else if (c->m_val.m_text.IsSet()) {
            // "auto": the text takes black.
            props.m_color = FlowColorPair{0xFF000000u, 1};
            props.m_set_mask_a |= P::kSetColor;
          }
        }
        break;
      case Name::shd:
        if (auto c = ReadShadingColor(e)) {
          props.m_shading = *c;
          props.m_set_mask_a |= P::kSetShading;
        }
        break;
      case Name::highlight: {
        const UInt32 c = HighlightColor(WordAccess::TokenVal<w::CT::Highlight>(e));
        // No highlight is expressed by clearing the bit, not by storing 0. The old colour stays in
        // m_highlight, so it must be read only when HasB(kSetHighlight) holds.
        if (c != 0) {
          props.m_highlight = c;
          props.m_set_mask_b |= P::kSetHighlight;
        } else {
          props.m_set_mask_b &= ~P::kSetHighlight;
        }
        break;
      }
      case Name::lang:
        // "x-none" is Word's mark for no language: it names no locale.
        if (const auto* l = dynamic_cast<const w::CT::Language*>(e)) {
          // The three languages are tested one by one, so an unusable one leaves its inherited
          // value while the others are still taken.
          const auto usable = [](const XML::ST::StringBase& v) {
            return v.IsSet() && !v.Get().IsEmpty() && v.Get() != StringRef("x-none");
          };
          if (usable(l->m_val)) {
            props.m_language = l->m_val.Get().ToStdString();
            props.m_set_mask_a |= P::kSetLanguage;
          }
          if (usable(l->m_eastAsia)) {
            props.m_east_asian_language = l->m_eastAsia.Get().ToStdString();
            props.m_set_mask_a |= P::kSetEastAsianLanguage;
          }
          if (usable(l->m_bidi)) {
            props.m_bidi_language = l->m_bidi.Get().ToStdString();
            props.m_set_mask_a |= P::kSetBidiLanguage;
          }
        }
        break;
      case Name::rFonts:
        if (const auto* f = dynamic_cast<const w::CT::Fonts*>(e)) ReadFonts(*f, props, theme);
        break;
      case Name::bdr: {
        const WordBorderEntry b = ReadWordBorder(e, nullptr);
        if (b.present && !b.none) {
          auto border = std::make_shared<FlowTextBorder>();
          // The width arrives in fortieths of a point: 20 gives 0.5 points.
          border->m_width = b.width / 40.0;
          border->m_color = b.color;
          border->m_style = b.style;
          if (const auto* wb = dynamic_cast<const w::CT::Border*>(e); wb != nullptr && wb->m_space.IsSet())
            border->m_space = std::min<UInt32>(wb->m_space.Get(), 31);
          // Copies of the record share this border, which is why it is filled completely before it
          // is stored as a pointer to const.
          props.m_text_border = std::move(border);
          props.m_set_mask_a |= P::kSetTextBorder;
        }
        break;
      }
      default: break;
    }
  }
}

// The whole text gets the class of its first character, so mixed text should go through
// SplitByFont first. No context is passed, hence a leading space is always ASCII unless the run
// forces a slot.
Int32 FlowRunBuilder::CharacterClass(const FlowRunProperties& props, StringRef text) {
  if (const Int32 forced = ForcedFontSlot(props); forced >= 0) return forced;
  UInt32 length = 0;
  const UInt32 cp = Layout::Utf8Next(text, length);
  return props.GetFontSlot(cp, StringRef(text.Data() + length, text.Size() - length), nullptr);
}

// Differs from GetFontName in its fallback to the ASCII font. The result can still be empty when
// that one is unset too, and it refers into `props`, so it must not outlive the record.
const std::string& FlowRunBuilder::FontForClass(const FlowRunProperties& props, Int32 character_class) {
  const std::string* chosen = &props.m_ascii_font;
  switch (character_class) {
    case eClassHighAnsi: chosen = &props.m_high_ansi_font; break;
    case eClassComplex: chosen = &props.m_complex_font; break;
    case eClassEastAsian: chosen = &props.m_east_asian_font; break;
    default: break;
  }
  return chosen->empty() ? props.m_ascii_font : *chosen;
}

void FlowRunBuilder::ApplyToStyle(const FlowRunProperties& props, Layout::iTextStyle& style, StringRef text) {
  ApplyToStyleAs(props, style, CharacterClass(props, text));
}

void FlowRunBuilder::ApplyToStyleAs(const FlowRunProperties& props, Layout::iTextStyle& style, Int32 cls) {
  using P = FlowRunProperties;
  // The general properties go first: the code below reads the colour and size they leave on the
  // style and then overrides some of them.
  ApplyRunPropertiesToStyle(props, style);
  // Outlined text: the glyphs stroked in the outline's colour, over their
  // fill or none. The legacy outline is the text colour about an empty
  // glyph.
  UInt32 stroke = 0;
  double stroke_width = 0;
  bool hollow = props.HasB(P::kSetTextFill) && props.m_text_fill_none;
  // An outline colour of 0 means none. Because the branch below also requires the outline's bit to
  // be clear, such an explicit "none" suppresses the legacy outline as well.
  if (props.HasB(P::kSetTextOutline) && props.m_text_outline_color != 0) {
    stroke = props.m_text_outline_color;
    stroke_width = props.m_text_outline_width;
  } else if (props.HasA(P::kSetOutline) && props.m_outline && !props.HasB(P::kSetTextOutline)) {
    const Layout::ColorValue color = style.GetColor();
    stroke = color.isAuto ? 0xFF000000u : (color.argb | 0xFF000000u);
    // A fortieth of the font size, but at least a quarter point: 20 points give 0.5, while 8
    // points would give 0.2 and are raised to 0.25.
    stroke_width = std::max(0.25, style.GetFontSize() / 40);
    hollow = true;
  }
  if (stroke != 0) {
    style.SetStrokeColor(stroke);
    // The style takes the width in fortieths of a point, rounded: 0.5 points become 20. The clamp
    // keeps the result between 2 and 4000, so a set outline never rounds to zero width.
    style.SetStrokeWidth(static_cast<Int32>(std::lround(std::clamp(stroke_width, 0.05, 100.0) * 40)));
  }
  // Glyphs without fill show only their outline; with none either they
  // would be gone, so they keep their colour.
  if (hollow && stroke != 0) style.SetColor(Layout::ColorValue{0x00FFFFFFu, false});
  const bool complex = cls == eClassComplex;
  // Complex-script text has its own size, bold and italic. They replace the general values only
  // where their bits are set; otherwise the ones applied above remain.
  if (complex) {
    if (props.HasA(P::kSetComplexFontSize) && props.m_complex_font_size > 0) style.SetFontSize(props.m_complex_font_size);
    if (props.HasB(P::kSetComplexBold)) style.SetBold(props.m_complex_bold);
    if (props.HasB(P::kSetComplexItalic)) style.SetItalic(props.m_complex_italic);
  }
  const std::string& face = FontForClass(props, cls);
  // An empty face leaves the style's font alone, and an equal one is not set again.
  if (!face.empty() && style.GetFontFace() != StringRef(face)) style.SetFontFace(StringRef(face));
  // ASCII and high ANSI text share one language. There is no fallback between the three: if the
  // chosen one is empty, the style keeps its locale.
  const std::string& language = cls == eClassEastAsian ? props.m_east_asian_language
                                : complex              ? props.m_bidi_language
                                                       : props.m_language;
  if (!language.empty() && style.GetLocale() != StringRef(language)) style.SetLocale(StringRef(language));
}

}  // namespace OOXML
}  // namespace kyv
