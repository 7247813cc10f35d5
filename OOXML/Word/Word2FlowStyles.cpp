// The Word converter's reading of the document-wide parts: settings, theme
// fonts, styles with their basedOn chains, and numbering.
#include <algorithm>
#include <set>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/schema/Schema_a.h"
#include "OOXML/Common/FlowParagraphBuilder.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Word/FlowRunBuilder.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Word/Word2FlowModel.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {

namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

// Style and numbering chains longer than this are cut.
constexpr Int32 kMaxStyleChain = 64;
// Levels of a Word numbering definition.
constexpr Int32 kNumberingLevels = 9;

// Yields an empty string for a null element, an element of another type and one without a value,
// so callers can pass the result of FirstChild straight in and test only for emptiness.
StringRef StringVal(const Element* e) {
  const auto* s = dynamic_cast<const w::CT::String*>(e);
  return s != nullptr && s->m_val.IsSet() ? s->m_val.Get() : StringRef();
}

// An empty result means the element is not a style or carries no id. BuildStyles relies on this to
// leave styles without an id out of its index.
StringRef StyleId(const Element* style) {
  const auto* s = dynamic_cast<const w::CT::Style*>(style);
  return s != nullptr && s->m_styleId.IsSet() ? s->m_styleId.Get() : StringRef();
}

// An element that is not a style, null included, also reads as a paragraph style, so a caller that
// needs to tell these apart has to check the element itself.
UInt16 StyleType(const Element* style) {
  const auto* s = dynamic_cast<const w::CT::Style*>(style);
  // A style without a type is a paragraph style.
  return s != nullptr && s->m_type.IsSet() ? s->m_type.Get() : static_cast<UInt16>(Tok::paragraph);
}

// A missing default attribute counts as off; the style must say so itself.
bool IsDefaultStyle(const Element* style) {
  const auto* s = dynamic_cast<const w::CT::Style*>(style);
  return s != nullptr && s->m_default.IsSet() && s->m_default.IsTrue();
}

}  // namespace

// Shared by list levels, page numbers and note numbers. Formats without a case here are numbered
// in decimal. That includes the bullet and none tokens, which ListForNumbering also passes in; it
// marks those levels unordered and gives them parts without a number, so the decimal value is not
// what shapes them.
UInt8 WordNumberFormatToFlow(UInt16 token) {
  switch (token) {
    case Tok::decimal: return Layout::Decimal;
    case Tok::lowerRoman: return Layout::LowerRoman;
    case Tok::upperRoman: return Layout::UpperRoman;
    case Tok::lowerLetter: return Layout::LowerLetter;
    case Tok::upperLetter: return Layout::UpperLetter;
    case Tok::ordinal: return Layout::Ordinal;
    case Tok::ordinalText: return Layout::OrdinalText;
    case Tok::cardinalText: return Layout::CardinalText;
    case Tok::decimalZero: return Layout::DecimalZero;
    case Tok::chineseCounting: return Layout::ChineseCounting;
    case Tok::chineseCountingThousand: return Layout::ChineseCountingThousand;
    case Tok::arabicAlpha: return Layout::ArabicAlpha;
    case Tok::arabicAbjad: return Layout::ArabicAbjad;
    default: return Layout::Decimal;
  }
}

namespace {

// "%1.%2)" into the level's parts: a literal before a level's number, the
// number, and so on; a trailing literal follows the last number.
void SetLevelText(Layout::iListStyle::iLevel& level, StringRef text) {
  // Old parts go first, since the parts below are appended. For "%1.%2)" the loop meets %1 with no
  // literal before it and adds nothing, adds (0, ".") on reaching %2, and the code after the loop
  // adds (1, ")").
  level.ClearFormatParts();
  std::string literal;
  const std::string s = text.ToStdString();
  // Parts are "number of level, then literal": a leading literal goes first
  // as a part without a number.
  bool first = true;
  // The level whose number has been read but whose following literal is still being collected; -1
  // until the first placeholder is met. Its part can be added only at the next placeholder or at
  // the end of the text.
  Int32 pending_level = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign counts as a placeholder only before a digit from 1 to 9, matching the nine
    // levels. Before another character, or at the end of the text, it stays as literal text, so
    // "50%" is kept whole.
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] <= '9') {
      if (first) {
        if (!literal.empty()) level.AddFormatPart(-1, StringRef(literal));
        first = false;
      } else {
        level.AddFormatPart(pending_level, StringRef(literal));
      }
      literal.clear();
      // The file counts levels from 1 and the flow from 0, so "%1" gives level 0 and "%9" level 8.
      pending_level = s[i + 1] - '1';
      ++i;
    } else {
      literal += s[i];
    }
  }
  // Text without a placeholder becomes a single part without a number, even when it is empty, so
  // the level does not end up with no parts at all. Otherwise the last number still waits for its
  // trailing literal, which may be empty.
  if (first) {
    level.AddFormatPart(-1, StringRef(literal));
  } else {
    level.AddFormatPart(pending_level, StringRef(literal));
  }
}

// Bullets written in the private-use area of the symbol fonts (U+F0xx) as
// the Unicode characters they show, so that any text font can draw them.
std::string BulletText(const std::string& text) {
  // Works on UTF-8 bytes. U+F000 to U+F0FF are encoded as EF, then 80 to 83, then one continuation
  // byte, and just these sequences are replaced; a sequence cut off by the end of the text is
  // copied as it stands.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<UInt8>(text[i]);
    if (b == 0xEF && i + 2 < text.size() && (static_cast<UInt8>(text[i + 1]) & 0xFC) == 0x80) {
      // Puts the code point together from its bytes: EF 82 B7 gives F000 | (2 << 6) | 37 hex =
      // F0B7, whose low byte B7 selects the round bullet U+2022.
      const UInt32 cp = 0xF000u | ((static_cast<UInt8>(text[i + 1]) & 0x03u) << 6) | (static_cast<UInt8>(text[i + 2]) & 0x3Fu);
      UInt32 mapped = 0;
      switch (cp & 0xFF) {
        case 0xB7: mapped = 0x2022; break;
        case 0xA7: mapped = 0x25AA; break;
        case 0xD8: mapped = 0x27A2; break;
        case 0xFC: mapped = 0x2714; break;
        case 0x76: mapped = 0x2756; break;
        case 0x6C: mapped = 0x25CF; break;
        case 0x6E: mapped = 0x25A0; break;
        case 0x71: mapped = 0x2751; break;
        // A symbol without an entry still shows as a round bullet, so the item keeps a visible
        // mark.
        default: mapped = 0x2022; break;
      }
      // Appends the replacement in UTF-8 and steps over all three source bytes; a smaller step
      // would copy the leftover continuation bytes as broken text.
      Layout::Utf8Append(out, mapped);
      i += 3;
      continue;
    }
    // Copying byte by byte keeps other multi-byte characters intact, because each of their bytes
    // goes through unchanged and in order.
    out += text[i++];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- settings

void Word2FlowConverter::ApplyPageBackground() {
  // The colour stands in the document part but takes effect only when the settings turn the
  // background on, so a document with a colour and no such setting keeps its plain page.
  if (m_model->settings == nullptr || !WordAccess::IsOn(FirstChild(m_model->settings, Name::displayBackgroundShape)))
    return;
  const Element* background = FirstChild(m_document, Name::background);
  const std::optional<std::string> color = AttributeText(background, "color");
  // "auto" and malformed colours leave the page as it is.
  if (!color || color->size() != 6) return;
  UInt32 rgb = 0;
  // Six characters that are not hexadecimal digits pass the length test above and are turned away
  // here.
  if (!StringRef(*color).HexToUInt32(&rgb)) return;
  // The file's colour has no alpha, so full opacity is added: "1F2E3D" becomes FF1F2E3D.
  if (m_flowdoc != nullptr && m_flowdoc->GetBody() != nullptr)
    m_flowdoc->GetBody()->EditBorders().SetBackground(0xFF000000u | rgb);
}

// Has to run before BuildStyles, which reads the default tab stop and the hyphenation flag from
// what is stored here. The defaults of the flow document are set before the test for a settings
// part, so a document without one still gets them.
void Word2FlowConverter::ReadSettings() {
  // Justified lines that a line break ends are stretched, unless the
  // settings say otherwise.
  if (m_flowdoc != nullptr) m_flowdoc->SetJustifyLinesBeforeLineFeeds(true);
  // Holds when there is no settings part and the method returns early; otherwise the value read
  // from the settings replaces it at the end.
  if (m_flowdoc != nullptr) m_flowdoc->SetAutoHyphenation(false);
  Element* settings = m_model->settings;
  if (settings == nullptr) return;
  for (Element* c : settings->GetChildren()) {
    switch (c->m_element_id) {
      case Name::defaultTabStop:
        // In twips. Zero, negative and unreadable values leave the model's own default in place,
        // and larger ones are cut to 31680 twips, which is 22 inches.
        if (auto tw = WordAccess::DecimalValue(c); tw && *tw > 0) m_model->default_tab_stop = std::min(*tw, 31680);
        break;
      case Name::evenAndOddHeaders: m_word.odd_and_even_headers = WordAccess::IsOn(c); break;
      case Name::mirrorMargins: m_word.pagination.mirrored_margins = WordAccess::IsOn(c); break;
      case Name::gutterAtTop: m_word.gutter_at_top = WordAccess::IsOn(c); break;
      case Name::autoHyphenation: m_word.pagination.auto_hyphenation = WordAccess::IsOn(c); break;
      case Name::compat:
        for (Element* s : c->GetChildren()) {
          const auto* cs = dynamic_cast<const w::CT::CompatSetting*>(s);
          if (cs == nullptr || !cs->m_name.IsSet()) continue;
          const StringRef name = EnumToToken(cs->m_name.Get());
          if (name == StringRef("compatibilityMode") && cs->m_val.IsSet()) {
            // Text that is not a number reads as 0 and negative numbers are raised to 0. A mode of
            // 0 then leaves the flow document's compatibility version untouched further down.
            m_word.compatibility_mode = static_cast<UInt32>(std::max(0, std::atoi(cs->m_val.Get().ToStdString().c_str())));
            // From Word 2013 on a paragraph's style stands over its table's.
            if (m_word.compatibility_mode >= 15) m_word.override_table_style_font_size = true;
          } else if (name == StringRef("overrideTableStyleFontSizeAndJustification")) {
            // Just "1" and "true" turn this on; another value, or an entry without a value, turns
            // it off.
            const StringRef v = cs->m_val.IsSet() ? cs->m_val.Get() : StringRef();
            m_word.override_table_style_font_size = v == StringRef("1") || v == StringRef("true");
          }
        }
        // The layout follows the older versions' rules (tables hung into
        // the margin by their cells' padding, for one) only when told.
        if (m_word.compatibility_mode > 0 && m_flowdoc != nullptr)
          m_flowdoc->SetCompatibilityVersion(static_cast<Int32>(std::min<UInt32>(m_word.compatibility_mode, 1000)));
        // This flag and the next are switched on here but not off, so an absent or disabled
        // element leaves the state's existing value alone. The two East Asian flags below are
        // assigned either way.
        if (WordAccess::IsOn(FirstChild(c, Name::doNotUseIndentAsNumberingTabStop)))
          m_word.pagination.no_indent_as_numbering_tab_stop = true;
        if (WordAccess::IsOn(FirstChild(c, Name::allowSpaceOfSameStyleInTable)))
          m_word.allow_space_of_same_style_in_table = true;
        // Both together lay paragraphs out the East Asian way: a space
        // there goes with the ideographs about it.
        m_word.use_fe_layout = WordAccess::IsOn(FirstChild(c, Name::useFELayout));
        m_word.balance_single_byte_double_byte_width =
            WordAccess::IsOn(FirstChild(c, Name::balanceSingleByteDoubleByteWidth));
        if (WordAccess::IsOn(FirstChild(c, Name::doNotExpandShiftReturn))) {
          // Takes back the stretching of justified lines that was set as the default at the top of
          // this method.
          m_word.pagination.do_not_expand_shift_return = true;
          if (m_flowdoc != nullptr) m_flowdoc->SetJustifyLinesBeforeLineFeeds(false);
        }
        break;
      default: break;
    }
  }
  // Word hyphenates only a document whose settings turn it on.
  if (m_flowdoc != nullptr) m_flowdoc->SetAutoHyphenation(m_word.pagination.auto_hyphenation);
}

// Fills the scheme from the theme part, adds fallbacks, then builds the table that resolves theme
// fonts by language. Must run before BuildStyles, and before other style properties are read,
// because those readers are handed the finished table.
void Word2FlowConverter::ReadThemeFonts() {
  Element* theme = m_file.GetRelatedPartRoot(StringRef("theme"), m_file.GetMainDocumentPart());
  if (theme != nullptr) {
    for (XML::DescendantIterator it(theme); !it.AtEnd(); it.Next()) {
      Element* e = it.Current();
      // Elements are matched by local name, so the namespace prefix the theme uses makes no
      // difference.
      const StringRef name = e->GetLocalName();
      const bool major = name == StringRef("majorFont");
      if (!major && name != StringRef("minorFont")) continue;
      ThemeFontCollection& set = major ? m_theme_scheme.major : m_theme_scheme.minor;
      for (Element* f : e->GetChildren()) {
        // Two kinds of children matter: the fixed latin, ea and cs slots, and the supplemental
        // entries that give a typeface for one script. A script listed twice keeps its last
        // typeface.
        const auto* tf = dynamic_cast<const a::CT::TextFont*>(f);
        if (tf != nullptr && tf->m_typeface.IsSet()) {
          const StringRef local = f->GetLocalName();
          if (local == StringRef("latin")) set.latin = tf->m_typeface.Get();
          else if (local == StringRef("ea")) set.east_asian = tf->m_typeface.Get();
          else if (local == StringRef("cs")) set.complex_script = tf->m_typeface.Get();
        } else if (const auto* sf = dynamic_cast<const a::CT::SupplementalFont*>(f)) {
          if (sf->m_script.IsSet() && sf->m_typeface.IsSet()) set.scripts[sf->m_script.Get()] = sf->m_typeface.Get();
        }
      }
    }
  }
  // A document without a theme takes the common defaults.
  if (m_theme_scheme.minor.latin.IsEmpty()) m_theme_scheme.minor.latin = StringRef("Calibri");
  // The fallbacks are tested per slot, so a theme that names a heading font but no body font keeps
  // its own heading font. The East Asian and complex script slots get no fallback here.
  if (m_theme_scheme.major.latin.IsEmpty()) m_theme_scheme.major.latin = StringRef("Calibri Light");
  // The settings name the language of each slot group, which picks the
  // theme's typeface for that language's script.
  std::optional<StringRef> latin, east_asian, complex_script;
  if (const auto* lang = m_model->settings != nullptr
                             ? WordAccess::FirstChildAs<w::CT::Language>(m_model->settings, Name::themeFontLang)
                             : nullptr) {
    // Languages the settings do not name stay unset, which tells the table builder apart "not
    // given" from an empty value.
    if (lang->m_val.IsSet()) latin = lang->m_val.Get();
    if (lang->m_eastAsia.IsSet()) east_asian = lang->m_eastAsia.Get();
    if (lang->m_bidi.IsSet()) complex_script = lang->m_bidi.Get();
  }
  m_theme_fonts = BuildThemeFontTable(m_theme_scheme, latin, east_asian, complex_script);
  // The conversion state holds a pointer to the member, not a copy. The table must stay in this
  // converter for as long as the state is used.
  m_word.theme_fonts = &m_theme_fonts;
}

// ---------------------------------------------------------------- styles

XML::ParserBranchBase* Word2FlowConverter::FindStyle(StringRef style_id, UInt16 type) const {
  // A type of 0 accepts a style of whatever type. With another type, an id that belongs to a
  // different kind of style counts as not found, so a paragraph naming a table style's id falls
  // back as if the id were unknown.
  if (style_id.IsEmpty()) return nullptr;
  auto it = m_styles_by_id.find(style_id.ToStdString());
  if (it == m_styles_by_id.end()) return nullptr;
  if (type != 0 && StyleType(it->second) != type) return nullptr;
  return it->second;
}

// Collects from the asked-for style up through basedOn and then reverses, so callers that apply
// the result in order let each derived style override its base.
std::vector<XML::ParserBranchBase*> Word2FlowConverter::StyleChain(StringRef style_id, UInt16 type) {
  // Base first; a cycle or a chain past the cap stops at the repeat.
  std::vector<Element*> chain;
  std::set<std::string> visited;
  std::string id = style_id.ToStdString();
  while (!id.empty()) {
    // The id is recorded before the style is looked up. With A based on B and B based on A, the
    // walk takes A and B, stops when A comes up again, and returns B then A.
    if (!visited.insert(id).second) {
      Warn("The style \"" + id + "\" is based on itself through its chain; the chain stops there");
      break;
    }
    // The walk starts at the asked-for style, so the styles dropped by the cap are the most
    // distant bases.
    if (static_cast<Int32>(chain.size()) >= kMaxStyleChain) {
      Warn("A style chain is longer than 64 styles; the rest is ignored");
      break;
    }
    // A missing style, or a base of another type, ends the chain without a warning; the styles
    // collected so far still apply.
    Element* style = FindStyle(StringRef(id), type);
    if (style == nullptr) break;
    chain.push_back(style);
    id = StringVal(FirstChild(style, Name::basedOn)).ToStdString();
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Needs the results of ReadSettings and ReadThemeFonts. It sets the document defaults, indexes the
// styles by id, and then finds the default and hyperlink styles; the last step depends on the
// finished index.
void Word2FlowConverter::BuildStyles() {
  Element* styles = m_model->styles;
  Layout::iParagraphStyle& base = *m_flowdoc->GetDefaultParagraphStyle();
  // Document defaults: 12-point Calibri with 8 points after, unless the
  // styles part says otherwise.
  base.SetFontFace(StringRef("Calibri"));
  base.SetFontSize(12);
  base.SetSpaceAfter(8);
  // Twips to points at 1/20 point each: a stop of 720 twips becomes 36 points.
  base.SetDefaultTabStop(m_model->default_tab_stop * 0.05);
  // Word hyphenates only documents that turn it on.
  if (!m_word.pagination.auto_hyphenation) base.SetSuppressAutoHyphens(true);
  // Two results are filled side by side: the layout style that FlowParagraphStyle copies, and this
  // record that ParagraphStyleProperties starts from. Setting a value on one does not change the
  // other.
  FlowParagraphProperties& defaults = m_default_paragraph_properties;
  defaults = FlowParagraphProperties();
  FlowRunProperties& run = defaults.run;
  run = FlowRunProperties();
  run.m_ascii_font = run.m_high_ansi_font = run.m_complex_font = run.m_east_asian_font = "Times New Roman";
  if (styles != nullptr) {
    for (Element* c : styles->GetChildren()) {
      if (c->m_element_id != Name::style) continue;
      const std::string id = StyleId(c).ToStdString();
      // The first definition of an id is the one used everywhere.
      if (!id.empty() && m_styles_by_id.count(id) == 0) m_styles_by_id[id] = c;
    }
    if (Element* doc_defaults = FirstChild(styles, Name::docDefaults)) {
      if (Element* rpr_default = FirstChild(doc_defaults, Name::rPrDefault)) {
        // The mere presence of rPrDefault, even an empty one, lowers the starting size from 12 to
        // 10 points. This comes before its rPr is read, so that a size given there still wins.
        base.SetFontSize(10);
        run.m_font_size = 10;
        // The mask marks the size as explicitly set, beside the value itself.
        run.m_set_mask_a |= FlowRunProperties::kSetFontSize;
        if (Element* r_pr = FirstChild(rpr_default, Name::rPr)) {
          FlowRunBuilder::ReadRunProperties(r_pr, run, &m_theme_fonts);
          FlowRunBuilder::ApplyToStyle(run, base, StringRef("a"));
          // Each paragraph style built in FlowParagraphStyle starts as a copy of this base, so a
          // raised or lowered position left here would spread to them all.
          base.SetSubscript(false);
          base.SetSuperscript(false);
        }
      }
      if (Element* ppr_default = FirstChild(doc_defaults, Name::pPrDefault)) {
        // As with the font size, an empty pPrDefault already removes the 8 points after a
        // paragraph. The reset has to precede the reading of its pPr, or it would wipe out the
        // spacing given there.
        base.SetSpaceAfter(0);
        if (Element* p_pr = FirstChild(ppr_default, Name::pPr)) {
          FlowParagraphBuilder(m_word).ApplyParagraphProperties(&base, p_pr, defaults, StringRef(), true);
          // The record is the starting point of each paragraph style's properties; a frame kept in
          // it would be passed on to them.
          defaults.frame.reset();
        }
      }
    }
  }

  // The default paragraph style: the one marked default, else "Normal";
  // the default table style: the first marked default.
  if (styles != nullptr) {
    // A second pass over the styles, because the check against repeated ids below needs the index
    // complete.
    for (Element* c : styles->GetChildren()) {
      if (c->m_element_id != Name::style) continue;
      if (StyleType(c) == Tok::table) {
        if (m_default_table_style_id.empty() && IsDefaultStyle(c)) m_default_table_style_id = StyleId(c).ToStdString();
        continue;
      }
      // Found by its display name, not its id, since the id may differ from the name. If several
      // qualify, the last one is kept.
      if (StyleType(c) == Tok::character && StringVal(FirstChild(c, Name::name)) == StringRef("Hyperlink") &&
          !StyleId(c).IsEmpty())
        m_hyperlink_style_id = StyleId(c).ToStdString();
      if (StyleType(c) != Tok::paragraph) continue;
      const std::string id = StyleId(c).ToStdString();
      // Passes over a later style that repeats an id, so the default is chosen by the same
      // definition that FindStyle returns.
      if (m_styles_by_id[id] != c) continue;
      // A style marked default replaces a "Normal" found earlier, while "Normal" is taken only if
      // nothing has been chosen yet. The mark therefore wins whichever of the two comes first;
      // among several marked styles the last one wins.
      if (IsDefaultStyle(c) || (m_default_paragraph_style_id.empty() &&
                                StringVal(FirstChild(c, Name::name)) == StringRef("Normal")))
        m_default_paragraph_style_id = id;
    }
  }
  m_word.default_paragraph_style_id = m_default_paragraph_style_id;
  m_flowdoc->GetStyleManager().GetNamedParagraphStyle(StringRef("Normal"));
  m_flowdoc->GetStyleManager().GetNamedTextStyle(StringRef("DefaultParagraphFont"));
}

// Resolves a style to the full set of properties its paragraphs start from: document defaults,
// then each style of the chain from the base down. An empty or unknown id becomes the default
// style before the cache is searched, so such ids share its entry.
const FlowParagraphProperties& Word2FlowConverter::ParagraphStyleProperties(StringRef style_id) {
  std::string id = style_id.ToStdString();
  if (id.empty() || FindStyle(StringRef(id), Tok::paragraph) == nullptr) id = m_default_paragraph_style_id;
  auto found = m_paragraph_properties_by_style.find(id);
  if (found != m_paragraph_properties_by_style.end()) return found->second;
  FlowParagraphProperties props = m_default_paragraph_properties;
  // Passing no layout style makes this a pure reading into the record. Paragraph and run
  // properties of one style are taken together before the next, so a derived style overrides its
  // base in both.
  for (Element* style : StyleChain(StringRef(id), Tok::paragraph)) {
    if (Element* p_pr = FirstChild(style, Name::pPr))
      FlowParagraphBuilder(m_word).ApplyParagraphProperties(nullptr, p_pr, props, StyleId(style), true);
    if (Element* r_pr = FirstChild(style, Name::rPr)) {
      FlowRunBuilder::ReadRunProperties(r_pr, props.run, &m_theme_fonts);
      ReadTextEffects(r_pr, props.run);
    }
  }
  return m_paragraph_properties_by_style.emplace(id, std::move(props)).first->second;
}

// Differs from ParagraphStyleProperties in its start: the record begins empty instead of with the
// document defaults, so it shows what the styles themselves state. Text effects are not read, and
// nothing is cached.
FlowParagraphProperties Word2FlowConverter::StyleChainProperties(StringRef style_id) {
  std::string id = style_id.ToStdString();
  if (id.empty() || FindStyle(StringRef(id), Tok::paragraph) == nullptr) id = m_default_paragraph_style_id;
  FlowParagraphProperties props;
  for (Element* style : StyleChain(StringRef(id), Tok::paragraph)) {
    if (Element* p_pr = FirstChild(style, Name::pPr))
      FlowParagraphBuilder(m_word).ApplyParagraphProperties(nullptr, p_pr, props, StyleId(style), true);
    if (Element* r_pr = FirstChild(style, Name::rPr)) FlowRunBuilder::ReadRunProperties(r_pr, props.run, &m_theme_fonts);
  }
  return props;
}

// Tells whether the size in effect comes from the default paragraph style. The last style of the
// chain with a size decides: a heading based on the default style gives true while it has no size
// of its own and false once it has. A size that only the document defaults give is false too.
bool Word2FlowConverter::FontSizeFromDefaultStyle(StringRef style_id) {
  std::string id = style_id.ToStdString();
  if (id.empty() || FindStyle(StringRef(id), Tok::paragraph) == nullptr) id = m_default_paragraph_style_id;
  StringRef from;
  for (Element* style : StyleChain(StringRef(id), Tok::paragraph))
    if (FirstChild(FirstChild(style, Name::rPr), Name::sz) != nullptr) from = StyleId(style);
  return !from.IsEmpty() && from == StringRef(m_default_paragraph_style_id);
}

Layout::StyleRef<Layout::iParagraphStyle> Word2FlowConverter::FlowParagraphStyle(StringRef style_id) {
  std::string id = style_id.ToStdString();
  if (id.empty() || FindStyle(StringRef(id), Tok::paragraph) == nullptr) id = m_default_paragraph_style_id;
  Layout::FrugalStyleManager& manager = m_flowdoc->GetStyleManager();
  // Without a default style in the document the id is still empty here, and the flow style goes by
  // the name "Normal".
  const std::string name = id.empty() ? std::string("Normal") : id;
  if (Layout::iParagraphStyle* existing = manager.FindParagraphStyle(StringRef(name))) {
    (void)existing;
    return manager.GetNamedParagraphStyle(StringRef(name));
  }
  // Every paragraph asks for its style: it is built once for each state
  // its build reads, and never again, so the paragraphs that took it keep
  // what it was built as.
  const UInt32 state = ParagraphStyleBuildState();
  auto& builds = m_paragraph_style_builds[name];
  for (const auto& [built_state, built] : builds)
    if (built_state == state) return built;
  Layout::StyleRef<Layout::iParagraphStyle> style =
      builds.empty() ? manager.GetNamedParagraphStyle(StringRef(name)) : manager.CreateParagraphStyle();
  builds.emplace_back(state, style);
  Layout::iParagraphStyle& s = *style.Resolve();
  // The copy comes first, as the name and the styles' own properties have to be laid over the
  // document defaults, not be overwritten by them.
  s.CopyFrom(*m_flowdoc->GetDefaultParagraphStyle());
  s.SetName(StringRef(name));
  // Receives the record side of the reading while the layout style receives the formatting; it is
  // dropped afterwards. The run formatting comes from ParagraphStyleProperties instead, which has
  // the whole chain merged, and is applied once at the end.
  FlowParagraphProperties scratch = m_default_paragraph_properties;
  for (Element* st : StyleChain(StringRef(id), Tok::paragraph)) {
    if (Element* p_pr = FirstChild(st, Name::pPr))
      FlowParagraphBuilder(m_word).ApplyParagraphProperties(&s, p_pr, scratch, StyleId(st), true);
  }
  const FlowParagraphProperties& props = ParagraphStyleProperties(StringRef(id));
  FlowRunBuilder::ApplyToStyle(props.run, s, StringRef("a"));
  if (!m_word.pagination.auto_hyphenation) s.SetSuppressAutoHyphens(true);
  return style;
}

// Packs the conditions that can change how a style is built into one number, one bit each, so that
// equal numbers stand for equal conditions. Inside a table cell with table style formatting,
// without the 2003 rules and with hyphenation on, the result is 1 + 8 = 9. A further condition
// that the build comes to depend on needs a bit of its own.
UInt32 Word2FlowConverter::ParagraphStyleBuildState() const {
  UInt32 state = 0;
  if (m_word.in_table_cell && m_word.table_style_formatting && !m_word.word2003_table_styles) state |= 1;
  if (m_word.current_row != nullptr && m_word.current_row->HasRowFlag(4)) state |= 2;
  if (m_word.border_suppressing) state |= 4;
  if (m_word.pagination.auto_hyphenation) state |= 8;
  return state;
}

// Starts from an empty record, not from the document defaults, so it holds just what the character
// styles set and can be laid over a paragraph's properties. An unknown id gives an empty record,
// which is cached like the others.
const FlowRunProperties& Word2FlowConverter::CharacterStyleProperties(StringRef style_id) {
  const std::string id = style_id.ToStdString();
  auto found = m_run_properties_by_style.find(id);
  if (found != m_run_properties_by_style.end()) return found->second;
  FlowRunProperties props;
  for (Element* style : StyleChain(style_id, Tok::character)) {
    // The default character style adds nothing, even when it carries formatting; the rest of the
    // chain still applies.
    if (StringVal(FirstChild(style, Name::name)) == StringRef("Default Paragraph Font")) continue;
    if (Element* r_pr = FirstChild(style, Name::rPr)) {
      FlowRunBuilder::ReadRunProperties(r_pr, props, &m_theme_fonts);
      ReadTextEffects(r_pr, props);
    }
  }
  return m_run_properties_by_style.emplace(id, std::move(props)).first->second;
}

// ---------------------------------------------------------------- numbering

void Word2FlowConverter::CollectNumbering() {
  // Builds the two indexes that the numbering methods below look in, so it has to run before them.
  // emplace keeps the first definition of a repeated id and ignores later ones.
  Element* numbering = m_model->numbering;
  if (numbering == nullptr) return;
  for (Element* c : numbering->GetChildren()) {
    if (const auto* a = dynamic_cast<const w::CT::AbstractNum*>(c)) {
      if (a->m_abstractNumId.IsSet()) m_abstract_nums.emplace(a->m_abstractNumId.Get(), c);
    } else if (const auto* n = dynamic_cast<const w::CT::Num*>(c)) {
      if (n->m_numId.IsSet()) m_nums.emplace(n->m_numId.Get(), c);
    }
  }
}

// Finds the definition of a level in order of precedence: the instance's own override, then its
// abstract definition, then the definition reached through a linked numbering style. Null means
// that the level is out of range or defined nowhere along that path.
XML::ParserBranchBase* Word2FlowConverter::NumberingLevel(Int32 num_id, Int32 level) {
  if (level < 0 || level >= kNumberingLevels) return nullptr;
  auto num = m_nums.find(num_id);
  if (num == m_nums.end()) return nullptr;
  // A level override with its own w:lvl wins.
  for (Element* c : num->second->GetChildren()) {
    // An override that only changes the start value has no w:lvl, so the search goes on to the
    // abstract definition; StartOverride reads such entries.
    const auto* o = dynamic_cast<const w::CT::NumLvl*>(c);
    if (o != nullptr && o->m_ilvl.IsSet() && o->m_ilvl.Get() == level)
      if (Element* lvl = FirstChild(c, Name::lvl)) return lvl;
  }
  Int32 abstract_id = -1;
  if (auto v = WordAccess::DecimalValue(FirstChild(num->second, Name::abstractNumId))) abstract_id = *v;
  // An abstract definition may name a numbering style whose own definition
  // holds the levels; the walk is bounded as the style chains are.
  std::set<Int32> visited;
  // Recording each abstract id stops a loop: if definition 3 links to a style whose instance
  // points back to 3, the second insert fails and the result is null.
  for (Int32 hops = 0; hops < kMaxStyleChain && visited.insert(abstract_id).second; ++hops) {
    auto abstract = m_abstract_nums.find(abstract_id);
    if (abstract == m_abstract_nums.end()) return nullptr;
    for (Element* c : abstract->second->GetChildren()) {
      const auto* l = dynamic_cast<const w::CT::Lvl*>(c);
      if (l != nullptr && l->m_ilvl.IsSet() && l->m_ilvl.Get() == level) return c;
    }
    // Reached only when this definition lacks the level. The link leads from the style to its
    // numId, from there to an instance, and on to the next abstract definition; a gap at one of
    // these steps ends the search.
    const StringRef link = StringVal(FirstChild(abstract->second, Name::numStyleLink));
    if (link.IsEmpty()) return nullptr;
    Element* style = FindStyle(link, Tok::numbering);
    const Element* p_pr = FirstChild(style, Name::pPr);
    const Element* num_pr = FirstChild(p_pr, Name::numPr);
    auto linked = WordAccess::DecimalValue(FirstChild(num_pr, Name::numId));
    if (!linked) return nullptr;
    auto linked_num = m_nums.find(*linked);
    if (linked_num == m_nums.end()) return nullptr;
    auto next = WordAccess::DecimalValue(FirstChild(linked_num->second, Name::abstractNumId));
    if (!next) return nullptr;
    abstract_id = *next;
  }
  return nullptr;
}

// An empty result means that the instance is unknown or gives no start for the level. The first
// override entry for the level decides, even if it holds only a level definition.
std::optional<Int32> Word2FlowConverter::StartOverride(Int32 num_id, Int32 level) const {
  auto num = m_nums.find(num_id);
  if (num == m_nums.end()) return std::nullopt;
  for (Element* c : num->second->GetChildren()) {
    const auto* o = dynamic_cast<const w::CT::NumLvl*>(c);
    if (o != nullptr && o->m_ilvl.IsSet() && o->m_ilvl.Get() == level)
      return WordAccess::DecimalValue(FirstChild(c, Name::startOverride));
  }
  return std::nullopt;
}

// Returns the flow list of a numbering instance, building it on first use; 0 means no list. All
// nine levels are built at once, so the level asked for serves just as a range check and later
// calls for other levels find the same list.
Int32 Word2FlowConverter::ListForNumbering(Int32 num_id, Int32 level) {
  if (num_id <= 0 || level < 0 || level >= kNumberingLevels) return 0;
  if (m_nums.count(num_id) == 0) return 0;
  auto found = m_lists.find(num_id);
  if (found != m_lists.end()) return found->second;
  // An instance that redefines no level shares its abstract definition's
  // list: Word numbers on across them, and their start overrides restart
  // the count at their first item (RestartAtStartOverride).
  const Element* num = m_nums.find(num_id)->second;
  bool redefines = false;
  for (Element* c : num->GetChildren())
    if (dynamic_cast<const w::CT::NumLvl*>(c) != nullptr && FirstChild(c, Name::lvl) != nullptr) redefines = true;
  const std::optional<Int32> abstract_id = WordAccess::DecimalValue(FirstChild(num, Name::abstractNumId));
  // With instances 4 and 7 both on definition 2 and neither redefining a level, 4 creates list
  // 1004 and records it for definition 2; 7 then finds it there and returns 1004 too, so the items
  // count on.
  const bool shared = !redefines && abstract_id.has_value();
  if (shared) {
    auto existing = m_lists_by_abstract.find(*abstract_id);
    if (existing != m_lists_by_abstract.end()) {
      m_lists.emplace(num_id, existing->second);
      m_shared_list_nums.insert(num_id);
      return existing->second;
    }
  }
  Layout::StyleRef<Layout::iListStyle> list_style = m_flowdoc->GetStyleManager().CreateListStyle();
  for (Int32 i = 0; i < kNumberingLevels; ++i) {
    Element* lvl = NumberingLevel(num_id, i);
    Layout::iListStyle::iLevel& l = list_style->GetOrCreateLevel(i);
    // An undefined level keeps the state it was created with, so the levels after it still sit at
    // their own index.
    if (lvl == nullptr) continue;
    NumberingLevelRecord record;
    FlowParagraphBuilder(m_word).ApplyNumberingLevel(lvl, record);
    const bool bullet = record.number_format == Tok::bullet;
    const bool none = record.number_format == Tok::none;
    l.SetOrdered(!bullet && !none);
    l.SetNumberFormat(WordNumberFormatToFlow(record.number_format));
    l.SetNumberingStart(record.start);
    // The instance may start the level elsewhere (a list that restarts);
    // in a shared list its first item restarts the count instead.
    if (const std::optional<Int32> start = StartOverride(num_id, i); start && !shared) l.SetNumberingStart(*start);
    // The file counts from 1 and the flow from 0: a value of 1 becomes level 0, and 0 becomes -1.
    // Without the element the level keeps its default.
    if (record.restart_level) l.SetRestartLevel(*record.restart_level - 1);
    l.SetLegalNumFormat(record.legal_numbering);
    if (bullet || none) {
      l.ClearFormatParts();
      // -1 marks a part without a number. For the none format the text is empty, so the item shows
      // no label.
      l.AddFormatPart(-1, StringRef(none ? std::string() : BulletText(record.level_text)));
    } else {
      SetLevelText(l, StringRef(record.level_text));
    }
    // The suffix is a character code: 9 is a tab and 32 a space; with another value nothing
    // separates the label from the text.
    l.SetSeparator(StringRef(record.suffix == 9 ? "\t" : record.suffix == 32 ? " " : ""));
  }
  // The lists of one numbering instance share one flow list.
  const Int32 id = 1000 + num_id;
  // Ids are 1000 plus the instance number, which is at least 1 here, so they differ between
  // instances and cannot be mistaken for the 0 that means no list.
  m_flowdoc->GetListManager().CreateListWithId(id, list_style);
  m_lists.emplace(num_id, id);
  if (shared) {
    m_lists_by_abstract.emplace(*abstract_id, id);
    // The instance that created the list is marked as well, since its start overrides were left
    // out of the levels above and have to be applied by RestartAtStartOverride.
    m_shared_list_nums.insert(num_id);
  }
  m_linkback->NoteListNumbering(id, num_id);
  return id;
}

// Acts only for instances that ListForNumbering has marked as sharing a list, and only once the
// paragraph has its list item, so both have to come first.
void Word2FlowConverter::RestartAtStartOverride(Layout::SimpleParagraph& para, Int32 num_id, Int32 level) {
  if (m_shared_list_nums.count(num_id) == 0 || para.GetListItemInfo() == nullptr) return;
  // The first item of an instance at a level claims the pair, and later ones leave here and count
  // on. With a start override of 1 for instance 7, its first item restarts at 1 and its second is
  // 2. The test stands after the check for a list item, so a paragraph without one does not use up
  // the restart.
  if (!m_started_overrides.emplace(num_id, level).second) return;
  // The item's own instance restarts it: its source says so already, so
  // the restart is no edit for a writer to make.
  if (const std::optional<Int32> start = StartOverride(num_id, level)) para.GetListItemInfo()->restart_at = *start;
}

}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {

// An id that belongs to a character, table or numbering style gives false.
bool Word2FlowConverter::HasParagraphStyle(const std::string& id) const {
  return FindStyle(StringRef(id), Tok::paragraph) != nullptr;
}

// Finds a paragraph style's id from a name typed in either case. With a style named "Heading 1"
// whose id is "Heading1", both "heading 1" and "HEADING1" give "Heading1". Without a match the
// name comes back unchanged, so the result need not be an existing id; HasParagraphStyle can tell.
std::string Word2FlowConverter::StyleIdForName(const std::string& name) const {
  // Folds the letters A to Z and leaves other bytes alone, which keeps UTF-8 text intact but makes
  // accented letters match only in the same case.
  const auto fold = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string wanted = fold(name);
  if (wanted.empty()) return name;
  // Display names are searched through all styles before ids are tried, so a style with the wanted
  // name is preferred to another whose id happens to be the same text.
  for (const auto& [id, style] : m_styles_by_id) {
    if (StyleType(style) != Tok::paragraph) continue;
    if (fold(StringVal(FirstChild(style, Name::name)).ToStdString()) == wanted) return id;
  }
  for (const auto& [id, style] : m_styles_by_id)
    if (StyleType(style) == Tok::paragraph && fold(id) == wanted) return id;
  return name;
}

}  // namespace OOXML
}  // namespace kyv
