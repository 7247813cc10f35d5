/*
 * Carries the document-wide choices of a parsed w:settings element into the converter state, its
 * pagination switches and the flow document. Settings are looked up by element name, so their
 * order in the file does not matter, except among the w:compatSetting entries, which are taken one
 * after another. Most switches are only ever turned on here, which leaves the caller's defaults
 * standing when an element is absent. The compatibility block is handled last and by its own
 * rules.
 */
#include "OOXML/Common/WordSettings.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::FirstChild;
using WordAccess::IsOn;

// Collects just the attributes the element states, so an unset one is not passed on as a value. An
// element that is missing or of another type leaves the map untouched.
void ApplyColorMapping(const Element* e, ColorMap& map) {
  const auto* m = dynamic_cast<const w::CT::ColorSchemeMapping*>(e);
  if (m == nullptr) return;
  std::vector<std::pair<std::string, std::string>> attributes;
  const auto add = [&attributes](const char* name, const XML::ST::EnumBase& v) {
    if (v.IsSet()) attributes.emplace_back(name, EnumToToken(v.Get()).ToStdString());
  };
  add("bg1", m->m_bg1), add("t1", m->m_t1), add("bg2", m->m_bg2), add("t2", m->m_t2);
  add("accent1", m->m_accent1), add("accent2", m->m_accent2), add("accent3", m->m_accent3);
  add("accent4", m->m_accent4), add("accent5", m->m_accent5), add("accent6", m->m_accent6);
  add("hyperlink", m->m_hyperlink), add("followedHyperlink", m->m_followedHyperlink);
  ApplyColorSchemeMapping(map, attributes);
}

// With a w:compat present, the fields of the state are assigned from it, so an absent child sets
// them to false. The pagination switches are raised when on and never lowered. Without a w:compat
// neither is touched.
void ApplyCompat(const Element* compat, WordConverterState& s, Layout::SimpleFlowDocument& doc) {
  if (compat == nullptr) return;
  s.adjust_line_height_in_table = IsOn(FirstChild(compat, Name::adjustLineHeightInTable));
  s.allow_space_of_same_style_in_table = IsOn(FirstChild(compat, Name::allowSpaceOfSameStyleInTable));
  s.do_not_vert_align_cell_with_sp = IsOn(FirstChild(compat, Name::doNotVertAlignCellWithSp));
  s.split_pg_break_and_para_mark = IsOn(FirstChild(compat, Name::splitPgBreakAndParaMark));
  if (s.split_pg_break_and_para_mark) s.pagination.split_page_break_and_paragraph_mark = true;
  s.do_not_use_html_paragraph_auto_spacing = IsOn(FirstChild(compat, Name::doNotUseHTMLParagraphAutoSpacing));
  if (s.do_not_use_html_paragraph_auto_spacing) s.pagination.no_html_paragraph_auto_spacing = true;
  s.balance_single_byte_double_byte_width = IsOn(FirstChild(compat, Name::balanceSingleByteDoubleByteWidth));
  s.use_fe_layout = IsOn(FirstChild(compat, Name::useFELayout));
  if (IsOn(FirstChild(compat, Name::doNotExpandShiftReturn))) s.pagination.do_not_expand_shift_return = true;
  if (IsOn(FirstChild(compat, Name::ulTrailSpace))) s.pagination.underline_trailing_space = true;
  if (IsOn(FirstChild(compat, Name::doNotUseIndentAsNumberingTabStop)))
    s.pagination.no_indent_as_numbering_tab_stop = true;
  if (IsOn(FirstChild(compat, Name::alignTablesRowByRow))) s.pagination.align_tables_row_by_row = true;

  // Newer options are name and value pairs in repeated w:compatSetting elements, which a lookup by
  // element name cannot tell apart. Children of other types are the on/off elements read above and
  // are skipped.
  for (Element* child : compat->GetChildren()) {
    const auto* setting = dynamic_cast<const w::CT::CompatSetting*>(child);
    if (setting == nullptr) continue;
    const StringRef name = EnumToToken(setting->m_name.Get());
    if (name == StringRef("compatibilityMode") && setting->m_val.IsSet()) {
      const StringRef text = setting->m_val.Get();
      s.compatibility_mode_text = text.ToStdString();
      // The text is parsed twice, as a whole number and as a fraction, and a form that fails to
      // parse keeps its earlier value. The flow document gets the fraction rounded down: 14.7
      // gives 14.
      UInt32 number = 0;
      if (text.ToUInt32(&number)) s.compatibility_mode = number;
      double version = 0;
      if (text.ToDouble(&version)) {
        s.compatibility_version = static_cast<float>(version);
        doc.SetCompatibilityVersion(static_cast<Int32>(std::floor(static_cast<float>(version))));
      }
      // Mode 15 and above imply the override. Entries apply in file order, so an explicit override
      // setting further down replaces this value.
      if (s.compatibility_mode >= 15) s.override_table_style_font_size = true;
    } else if (name == StringRef("overrideTableStyleFontSizeAndJustification")) {
      const StringRef v = setting->m_val.Get();
      // The value is plain text here and not an on/off type, so just "1" and "true" turn it on; a
      // missing value turns it off.
      s.override_table_style_font_size = setting->m_val.IsSet() && (v == StringRef("1") || v == StringRef("true"));
    }
  }
}

}  // namespace

void ApplyDocumentSettings(const XML::ParserBranchBase* settings, WordConverterState& s,
                           Layout::SimpleFlowDocument& doc) {
  if (settings == nullptr) return;
  // The class tables bind the element as a twips measure or a number.
  if (const Element* tab = FirstChild(settings, Name::defaultTabStop)) {
    // Both readings are tried because either type may be bound; the one that does not fit gives no
    // value.
    std::optional<Int32> twips = WordAccess::DecimalValue(tab);
    if (const auto* measure = dynamic_cast<const w::CT::TwipsMeasure*>(tab)) twips = WordAccess::TwipsOf(measure->m_val);
    // Twips to points: 720 gives 36. An element without a readable value also gives 36, while an
    // absent element leaves the default style alone.
    doc.GetDefaultParagraphStyle()->SetDefaultTabStop(twips ? *twips * 0.05 : 36.0);
  }
  // The choice is held in two places, for the converter and for pagination, and both must be set
  // together.
  if (IsOn(FirstChild(settings, Name::evenAndOddHeaders))) {
    s.odd_and_even_headers = true;
    s.pagination.odd_and_even_pages = true;
  }
  if (IsOn(FirstChild(settings, Name::mirrorMargins))) s.pagination.mirrored_margins = true;
  ApplyColorMapping(FirstChild(settings, Name::clrSchemeMapping), s.color_map);
  if (const Element* csc = FirstChild(settings, Name::characterSpacingControl)) {
    const UInt16 v = WordAccess::TokenVal<w::CT::CharacterSpacing>(csc);
    // Both compressing tokens lead to the same switch, so the kana distinction is not kept. Any
    // other token, or none, leaves it as it was.
    if (v == Tok::compressPunctuation || v == Tok::compressPunctuationAndJapaneseKana)
      s.pagination.compress_punctuation = true;
  }
  if (IsOn(FirstChild(settings, Name::autoHyphenation))) s.pagination.auto_hyphenation = true;
  if (const Element* zone = FirstChild(settings, Name::hyphenationZone)) {
    std::optional<Int32> twips = WordAccess::DecimalValue(zone);
    if (const auto* measure = dynamic_cast<const w::CT::TwipsMeasure*>(zone)) twips = WordAccess::TwipsOf(measure->m_val);
    // Held in 1/40 point, hence twice the twips: 360 becomes 720. An unreadable value changes
    // nothing.
    if (twips) s.pagination.hyphenation_zone = *twips * 2;
  }
  // Linked styles count just when the settings name no attached template; the default template is
  // then marked for loading as their source.
  if (IsOn(FirstChild(settings, Name::linkStyles)) && FirstChild(settings, Name::attachedTemplate) == nullptr) {
    s.link_styles = true;
    s.load_default_template = true;
  }
  ApplyCompat(FirstChild(settings, Name::compat), s, doc);
}

}  // namespace OOXML
}  // namespace kyv
