/*
 * Reads a content control's settings into records, evaluates the path of its data binding over a
 * parsed XML tree, and fits a replacement value to the control. CollectSdtPr fills the shared
 * settings through Collect and then adds the control's own fields and kind. The evaluator compares
 * steps with local names, so a path has to go through NormaliseBindingXPath first.
 * AdjustReplacement relies on the collected kind, multi_line flag, dropdown list and placeholder
 * flag, so it belongs after collection.
 */
#include "OOXML/FlowStructsWord/FlowStructuredDocumentTag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using XML::ParserBranchBase;

// Compares the local name only, so an element matches whatever its namespace prefix; null matches
// nothing.
bool Is(const ParserBranchBase* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// An on/off element: present without a value is on.
bool OnOff(const ParserBranchBase* e) {
  const std::optional<std::string> v = AttributeText(e, "val");
  return !v || *v == "1" || *v == "true" || *v == "on";
}

std::optional<Int32> DecimalVal(const ParserBranchBase* e) {
  const std::optional<std::string> v = AttributeText(e, "val");
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(v->c_str(), &end, 10);
  // Nothing numeric was read. Trailing characters are accepted: "12x" gives 12.
  if (end == v->c_str()) return std::nullopt;
  // Values out of range stop at the limits: "9999999999" gives 2147483647.
  return static_cast<Int32>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

std::optional<SdtCheckboxSymbol> Symbol(const ParserBranchBase* e) {
  if (e == nullptr) return std::nullopt;
  SdtCheckboxSymbol s;
  if (auto font = AttributeText(e, "font"); font && !font->empty()) s.font = *font;
  const std::string code = AttributeText(e, "val").value_or("");
  // The value is hexadecimal, so "2612" gives 0x2612. A missing or unreadable one gives 0, and
  // only the low 21 bits are kept.
  s.code = static_cast<UInt32>(std::strtoul(code.c_str(), nullptr, 16) & 0x1FFFFF);
  return s;
}

}  // namespace

// Fields whose element is absent keep their earlier values, so this expects a fresh record. When
// an element is repeated, the later one overwrites the earlier.
void SdtCommonProperties::Collect(const ParserBranchBase* sdt_pr) {
  if (sdt_pr == nullptr) return;
  for (const ParserBranchBase* c : sdt_pr->GetChildren()) {
    if (Is(c, "id")) {
      id = DecimalVal(c);
    } else if (Is(c, "placeholder")) {
      if (const ParserBranchBase* part = FindChild(c, "docPart")) placeholder = AttributeText(part, "val").value_or("");
    } else if (Is(c, "dataBinding")) {
      prefix_mappings = AttributeText(c, "prefixMappings");
      xpath = AttributeText(c, "xpath");
      store_item_id = AttributeText(c, "storeItemID").value_or("");
    } else if (Is(c, "checkbox")) {
      SdtCheckbox box;
      // Stays unset without a "checked" child, which is distinct from a child that says off.
      if (const ParserBranchBase* checked = FindChild(c, "checked")) box.checked = OnOff(checked);
      box.checked_symbol = Symbol(FindChild(c, "checkedState"));
      box.unchecked_symbol = Symbol(FindChild(c, "uncheckedState"));
      checkbox = std::move(box);
    } else if (Is(c, "dropDownList") || Is(c, "comboBox")) {
      SdtDropdown list;
      list.last_value = AttributeText(c, "lastValue").value_or("");
      for (const ParserBranchBase* item : c->GetChildren()) {
        // Items past the first 10000 are left out.
        if (!Is(item, "listItem") || list.items.size() >= 10000) continue;
        list.items.emplace_back(AttributeText(item, "value").value_or(""), AttributeText(item, "displayText").value_or(""));
      }
      // A combo box's list is not kept, so AdjustReplacement does no display-text lookup for it.
      if (Is(c, "dropDownList")) dropdown = std::move(list);
    } else if (Is(c, "showingPlcHdr")) {
      showing_placeholder = OnOff(c);
    }
  }
}

void FlowStructuredDocumentTag::CollectSdtPr(const ParserBranchBase* sdt_pr) {
  // Set even when sdt_pr is null: the control then has default settings rather than none, a
  // difference AdjustReplacement tests.
  common.emplace();
  common->Collect(sdt_pr);
  if (sdt_pr == nullptr) return;
  id = common->id;
  for (const ParserBranchBase* c : sdt_pr->GetChildren()) {
    if (Is(c, "alias")) {
      alias = AttributeText(c, "val").value_or("");
    } else if (Is(c, "date")) {
      full_date = AttributeText(c, "fullDate");
      if (const ParserBranchBase* format = FindChild(c, "dateFormat")) date_format = AttributeText(format, "val");
    }
  }
  // Checked in this order, the last one found deciding.
  if (FindChild(sdt_pr, "picture") != nullptr) kind = 2;
  if (FindChild(sdt_pr, "richText") != nullptr) kind = 0;
  // Tested last, so "text" wins over both kinds above. With none of the three present, kind keeps
  // its value.
  if (const ParserBranchBase* text = FindChild(sdt_pr, "text")) {
    kind = 1;
    // OnOff would not do here: an absent multiLine means off, while OnOff reads an absent value as
    // on.
    const std::optional<std::string> multi = AttributeText(text, "multiLine");
    multi_line = multi && (*multi == "1" || *multi == "true" || *multi == "on");
  }
}

// Only a prefix directly after a '/' is removed; positions such as "[1]" are copied unchanged.
std::string NormaliseBindingXPath(const std::string& xpath) {
  std::string out;
  out.reserve(xpath.size());
  for (size_t i = 0; i < xpath.size();) {
    out += xpath[i];
    if (xpath[i] != '/') {
      ++i;
      continue;
    }
    // A prefix: a name start, name characters, then a colon.
    size_t j = i + 1;
    const auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto inner = [&start](char c) { return start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; };
    if (j < xpath.size() && start(xpath[j])) {
      size_t k = j + 1;
      while (k < xpath.size() && inner(xpath[k])) ++k;
      if (k < xpath.size() && xpath[k] == ':') {
        // Jumps past the colon, the slash being already copied: in "/ns0:a" the next character
        // copied is 'a'. A name with no colon after it falls through and is copied whole.
        i = k + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

Int32 EvaluateBindingXPath(const std::string& xpath, const ParserBranchBase* document_element, std::string& text) {
  text.clear();
  if (xpath.empty() || document_element == nullptr) return 0;
  size_t a = xpath.find_first_not_of('/');
  const size_t b = xpath.find_last_not_of('/');
  // A path of slashes alone selects nothing.
  if (a == std::string::npos) return 0;
  const std::string body = xpath.substr(a, b - a + 1);
  std::vector<std::pair<std::string, Int64>> steps;
  for (size_t start = 0; start <= body.size() && steps.size() < 256;) {
    size_t end = body.find('/', start);
    if (end == std::string::npos) end = body.size();
    std::string step = body.substr(start, end - start);
    Int64 index = 1;
    if (const size_t open = step.find('['); open != std::string::npos) {
      // "a[2]" becomes the name "a" with position 2; without brackets the position is 1. A
      // predicate that doesn't start with a number reads as 0, which no element matches since
      // counting starts at 1.
      index = std::strtoll(step.c_str() + open + 1, nullptr, 10);
      step.resize(open);
    }
    steps.emplace_back(std::move(step), index);
    start = end + 1;
  }
  // The top of the tree: its one child is the document element.
  std::vector<const ParserBranchBase*> children{document_element};
  const ParserBranchBase* current = nullptr;
  for (size_t s = 0; s < steps.size(); ++s) {
    const bool last = s + 1 == steps.size();
    Int32 count = 0;
    const ParserBranchBase* chosen = nullptr;
    for (const ParserBranchBase* c : children) {
      if (c == nullptr || !(c->GetLocalName() == StringRef(steps[s].first))) continue;
      // Positions count only siblings that bear the step's name, not all children.
      ++count;
      if (count == steps[s].second) chosen = c;
      // The last step doesn't stop at its match, because the result is the full count:
      // "/rows/row[2]" over three rows selects the second and returns 3.
      if (!last && chosen != nullptr) break;
    }
    // An element found only by its name, not at its position, is not
    // found: the control keeps its own content.
    if (chosen == nullptr) return 0;
    current = chosen;
    if (last) {
      // Only an element that holds text alone gives it.
      bool holds_elements = false;
      for (const ParserBranchBase* c : current->GetChildren())
        if (c != nullptr && c->GetTypeID() != XML::kInnerTextType) holds_elements = true;
      // When the element holds other elements, the text stays empty but the count is still
      // returned, so a positive result doesn't promise text.
      if (!holds_elements) text = ElementText(current);
      return count;
    }
    children.assign(current->GetChildren().begin(), current->GetChildren().end());
  }
  return 0;
}

// An empty result means there is nothing to replace. The steps run in order: line breaks go first,
// so the dropdown lookup and the empty test see the shortened text.
std::optional<SdtReplacement> AdjustReplacement(const FlowStructuredDocumentTag& tag, SdtReplacement r) {
  if (!tag.common) return r;
  if (tag.kind == 1 && !tag.multi_line) {
    std::string one_line;
    // Line breaks are removed, not turned into spaces: "a\nb" becomes "ab".
    for (char c : r.text)
      if (c != '\n') one_line += c;
    r.text = std::move(one_line);
  }
  if (tag.common->dropdown) {
    const SdtDropdown& list = *tag.common->dropdown;
    std::string mapped;
    // A value equal to last_value leaves `mapped` empty, so no replacement is made. Otherwise the
    // first item with that value gives its display text, and a value not in the list stands for
    // itself: with last_value "1" and an item ("2", "Two"), "2" gives "Two" and "3" gives "3".
    if (r.text != list.last_value) {
      mapped = r.text;
      for (const auto& [value, display] : list.items)
        if (value == r.text) {
          mapped = display;
          break;
        }
    }
    // Also reached when the matching item has an empty display text.
    if (mapped.empty()) return std::nullopt;
    r.text = std::move(mapped);
  }
  if (tag.common->showing_placeholder && r.text.empty()) return std::nullopt;
  return r;
}

}  // namespace OOXML
}  // namespace kyv
