#pragma once
// Word formula fields ("=" fields) computed when the page is laid out: the
// current page, the page count, the section's pages and bookmark pages are
// known only then. A field whose formula does not evaluate keeps the result
// the document stored.
#include <map>
#include <memory>
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/DynamicTextCallback.h"

namespace kyv {
namespace OOXML {

// Numbers bookmarks hold (set by SET fields), by upper-cased name.
using FormulaBookmarkNumbers = std::map<std::string, double>;

// What a layout placeholder resolves against.
struct FormulaFieldContext {
  Int32 page = 0;
  Int32 pages = 0;
  Int32 section_pages = 0;
  std::map<std::string, Int32> bookmark_pages;
  // Not owned; null: no bookmark holds a number.
  const FormulaBookmarkNumbers* bookmark_values = nullptr;
  // Pages of reference targets by id, for "{PAGEREF}" id "\f" cached page;
  // not owned.
  const std::map<Int32, Int32>* reference_pages = nullptr;
};

// Nested "=" operands deeper than this leave the field as it was.
constexpr Int32 kMaxFormulaFieldDepth = 64;

// "{PAGE}"; "{NUMPAGES}" or "{SECTIONPAGES}", each with the cached count
// after it standing in while the count is unknown; "{PAGEREF}" with a
// bookmark name, or with a target id, a form feed and the cached page; or a
// plain integer.
bool ResolveLayoutPlaceholder(StringRef text, const FormulaFieldContext& context, double& value);
// The expression (no leading "=") as a number.
bool EvaluateFieldFormula(const std::string& expression, const FormulaFieldContext& context, double& value,
                          Int32 depth = 0);
// The field text: the formula with an optional "\#" number picture; false
// leaves `text` unchanged.
bool EvaluateFormulaField(const std::string& formula, const FormulaFieldContext& context, std::string& text);

// The text of a formula field that waits for its page: the formula (after
// its "="), with the bookmark numbers known when it was read. The numbers
// are shared with the other fields read under them, never copied: a
// document may hold thousands of both.
class FormulaDynamicContentCallback : public Layout::iDynamicTextCallback {
public:
  explicit FormulaDynamicContentCallback(StringRef formula,
                                         std::shared_ptr<const FormulaBookmarkNumbers> values = nullptr)
      : m_formula(formula), m_values(std::move(values)) {}
  // On a laid-out page: its number, the page counts and the pages of
  // reference targets.
  bool GetText(const Layout::ConditionPage& page, std::string& text) const override;
  bool GetText(const FormulaFieldContext& context, std::string& text) const {
    return EvaluateFormulaField(m_formula.ToStringRef().ToStdString(), context, text);
  }
  const std::shared_ptr<const FormulaBookmarkNumbers>& BookmarkNumbers() const { return m_values; }

private:
  StackBackedString<16, char> m_formula;
  std::shared_ptr<const FormulaBookmarkNumbers> m_values;
};

}  // namespace OOXML
}  // namespace kyv
