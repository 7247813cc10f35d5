/*
 * Reads the properties and displayed text of a content control and turns them into the result for
 * one table cell. CollectSdtPr gathers a plain record from the XML, with ContentText supplying the
 * shown text and ReadList the choices of a list. BuildDynamicContentText then applies the display
 * rules to that record: line breaks, list lookup, placeholder and date, in that order, since a
 * later rule may replace the text or validity set by an earlier one. It also updates the converter
 * state when a deleted range ends inside the control.
 */
#include "OOXML/Common/ContentControlCells.h"

#include "Common/DataFormatter/DataFormatter.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"

namespace kyv {
namespace OOXML {
namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

// Walks the whole subtree, so text in nested paragraphs, runs and inner controls is joined in
// document order without separators. Paragraph ends add nothing; just the two break elements give
// a newline. Null content gives an empty string.
std::string ContentText(const Element* content) {
  std::string text;
  if (content == nullptr) return text;
  for (XML::DescendantIterator it(const_cast<Element*>(content)); !it.AtEnd(); it.Next()) {
    const Element* e = it.Current();
    if (e->m_element_id == Name::t) {
      if (const auto* t = dynamic_cast<const w::CT::Text*>(e)) text += t->m_value.Get().ToStringView();
    } else if (e->m_element_id == Name::br || e->m_element_id == Name::cr) {
      text += '\n';
    }
  }
  return text;
}

// Sets the flag before the loop, so a list with no items still counts as a list. An item without
// display text shows its value, which makes both halves of the pair equal.
void ReadList(const Element* list, ContentControlRecord& r) {
  r.has_list = true;
  for (Element* item : list->GetChildren()) {
    const auto* li = dynamic_cast<const w::CT::SdtListItem*>(item);
    if (li == nullptr) continue;
    const std::string value = li->m_value.Get().ToStdString();
    r.list_items.emplace_back(li->m_displayText.IsSet() ? li->m_displayText.Get().ToStdString() : value, value);
  }
}

}  // namespace

ContentControlRecord CollectSdtPr(const Element& sdt) {
  ContentControlRecord r;
  const Element* pr = FirstChild(&sdt, Name::sdtPr);
  if (pr == nullptr) return r;
  r.valid = true;
  r.placeholder_shown = WordAccess::IsOn(FirstChild(pr, Name::showingPlcHdr));
  // The first matching kind wins, in this order: text, picture, drop-down, combo box, date. With
  // none of them the kind stays 0.
  if (const auto* text = WordAccess::FirstChildAs<w::CT::SdtText>(pr, Name::text)) {
    r.kind = 1;
    r.multi_line = text->m_multiLine.IsSet() && text->m_multiLine.IsTrue();
  } else if (FirstChild(pr, Name::picture) != nullptr) {
    r.kind = 2;
  } else if (const auto* list = WordAccess::FirstChildAs<w::CT::SdtDropDownList>(pr, Name::dropDownList)) {
    r.kind = 3;
    r.reference_text = list->m_lastValue.Get().ToStdString();
    ReadList(list, r);
  } else if (const auto* combo = WordAccess::FirstChildAs<w::CT::SdtComboBox>(pr, Name::comboBox)) {
    r.kind = 4;
    r.reference_text = combo->m_lastValue.Get().ToStdString();
    ReadList(combo, r);
  } else if (const auto* date = WordAccess::FirstChildAs<w::CT::SdtDate>(pr, Name::date)) {
    r.kind = 5;
    r.full_date = date->m_fullDate.Get().ToStdString();
    if (const auto* format = WordAccess::FirstChildAs<w::CT::String>(date, Name::dateFormat))
      r.date_format = format->m_val.Get().ToStdString();
  }
  r.text = ContentText(FirstChild(&sdt, Name::sdtContent));
  return r;
}

void BuildDynamicContentText(const Element& sdt, CellContentControl& result, WordConverterState& state) {
  const ContentControlRecord record = CollectSdtPr(sdt);
  const bool date_control = record.kind == 5 && !record.full_date.empty();
  const Element* content = FirstChild(&sdt, Name::sdtContent);
  // Runs before the validity check below, so the deleted range is closed even when the control has
  // no properties. Just the direct children of the content are looked at, and the id must match
  // the open range.
  if (state.deleted_custom_xml_range && content != nullptr) {
    for (Element* end : content->GetChildren()) {
      const auto* marker = dynamic_cast<const w::CT::Markup*>(end);
      Int32 id = 0;
      if (end->m_element_id == Name::customXmlDelRangeEnd && marker != nullptr && marker->m_id.Get().ToInt32(&id) &&
          id == state.deleted_custom_xml_range_id) {
        state.deleted_custom_xml_range = false;
        state.deleted_custom_xml_range_id = -1;
        break;
      }
    }
  }
  result = CellContentControl();
  if (!record.valid) return;
  result.valid = true;
  result.kind = record.kind;
  result.text = record.text;
  // Decided before line breaks are removed, so content consisting of a single break still counts
  // as content.
  result.has_content = record.text.empty() ? 0 : 1;
  if (record.kind == 1 && !record.multi_line) std::erase(result.text, '\n');
  if (record.has_list) {
    // Swaps the displayed text for the value of the first item that shows it: with the item
    // ("Red", "r") and another last value, the text "Red" becomes "r". A text that matches no
    // item, or an item with an empty value, leaves the replacement empty and the control invalid.
    std::string replacement;
    if (result.text != record.reference_text) {
      for (const auto& [first, second] : record.list_items) {
        if (first == result.text) {
          replacement = second;
          break;
        }
      }
    }
    if (replacement.empty()) result.valid = false;
    else result.text = replacement;
  }
  if (record.placeholder_shown && result.has_content == 0) result.valid = false;
  // The stored date takes precedence over the shown text. If it does not parse, the text already
  // shown is kept, and the exception is left for the case where there is none. By then the result
  // has been partly filled.
  if (date_control) {
    if (auto when = Common::DataFormatter::ISODateTimeFromString(record.full_date)) {
      Common::DataFormatter formatter;
      result.text = formatter.Format(when->m_serial, 2, record.date_format).m_value;
    } else if (!record.text.empty()) {
      result.text = record.text;
    } else {
      throw OOXMLBadOfficeDocException("false", __LINE__, "OOXML/FlowTableBuilder", "kyv::OOXML::BuildDynamicContentText",
                                       "Date is not formatted correctly");
    }
  }
}

}  // namespace OOXML
}  // namespace kyv
