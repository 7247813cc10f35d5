#pragma once
// A content control's settings (w:sdtPr) as a record, and the small XPath
// evaluator its data binding uses over a custom XML part: steps of element
// names with optional positions, nothing more.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

struct SdtCheckboxSymbol {
  std::string font = "MS Gothic";
  UInt32 code = 0;
};

struct SdtCheckbox {
  std::optional<bool> checked;
  std::optional<SdtCheckboxSymbol> checked_symbol, unchecked_symbol;
};

struct SdtDropdown {
  std::vector<std::pair<std::string, std::string>> items;  // value, display text
  std::string last_value;
};

struct SdtCommonProperties {
  std::optional<Int32> id;
  std::optional<std::string> placeholder;
  std::optional<std::string> prefix_mappings;
  std::optional<std::string> xpath;
  std::optional<std::string> store_item_id;  // empty when w:dataBinding names none
  std::optional<SdtCheckbox> checkbox;
  std::optional<SdtDropdown> dropdown;
  bool showing_placeholder = false;

  void Collect(const XML::ParserBranchBase* sdt_pr);
};

// What replaces a control's content: a bound value, mapped.
struct SdtReplacement {
  Int32 kind = 0;  // 0 rich text, 1 plain text, 2 picture (Base64 data)
  std::string text;
  bool differs_from_content = true;
};

struct FlowStructuredDocumentTag {
  std::optional<SdtCommonProperties> common;
  const XML::ParserBranchBase* element = nullptr;
  std::string part_name;
  std::optional<Int32> id;
  std::string alias;
  Int32 kind = 0;  // 0 rich text, 1 plain text, 2 picture
  bool multi_line = false;
  // w:date: the stored full date (ISO form) and its display format.
  std::optional<std::string> full_date;
  std::optional<std::string> date_format;

  void CollectSdtPr(const XML::ParserBranchBase* sdt_pr);
};

// The XPath with every step's namespace prefix removed ("/ns0:a[1]/ns0:b"
// becomes "/a[1]/b").
std::string NormaliseBindingXPath(const std::string& xpath);

// Evaluates a normalised XPath over a parsed tree whose document element is
// `document_element`: the number of elements the last step's name matches
// among its siblings, 0 when a step finds no element at its position
// (then the text is empty and the control keeps its content). `text`
// receives the selected element's text when it holds text only.
Int32 EvaluateBindingXPath(const std::string& xpath, const XML::ParserBranchBase* document_element, std::string& text);

// The bound value mapped for the control: plain text on one line unless
// multi-line, dropdown values as their display texts, an empty value of a
// control showing its placeholder dropped.
std::optional<SdtReplacement> AdjustReplacement(const FlowStructuredDocumentTag& tag, SdtReplacement replacement);

}  // namespace OOXML
}  // namespace kyv
