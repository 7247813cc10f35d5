#pragma once
// Word formula fields ("=" fields) computed when the page is laid out: the
// current page, the page count, the section's pages and bookmark pages are
// known only then. A field whose formula does not evaluate keeps the result
// the document stored.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/DynamicTextCallback.h"

namespace kyv {
namespace OOXML {

// The numbers SET fields gave bookmarks, by upper-cased name, each with the
// numbers it held before: a field read at one point sees them as they stood
// there, and all fields share the one record, so that thousands of SETs and
// of fields cost what each costs alone.
class FormulaBookmarkNumbers {
public:
  // The state after the changes so far.
  UInt32 Version() const { return m_version; }
  // `name` holds `number` from now on; none: it holds no number.
  void Set(const std::string& name, std::optional<double> number);
  // The number `name` held in state `version`; null when none.
  const double* Find(const std::string& name, UInt32 version) const;

private:
  // Per name, the states at which it changed and what it held from then.
  std::map<std::string, std::vector<std::pair<UInt32, std::optional<double>>>> m_changes;
  UInt32 m_version = 0;
};

// What a layout placeholder resolves against.
struct FormulaFieldContext {
  Int32 page = 0;
  Int32 pages = 0;
  Int32 section_pages = 0;
  std::map<std::string, Int32> bookmark_pages;
  // Not owned, read in state `bookmark_version`; null: no bookmark holds a
  // number.
  const FormulaBookmarkNumbers* bookmark_values = nullptr;
  UInt32 bookmark_version = 0;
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
// its "="), with the bookmark numbers as they stood when it was read.
class FormulaDynamicContentCallback : public Layout::iDynamicTextCallback {
public:
  explicit FormulaDynamicContentCallback(StringRef formula,
                                         std::shared_ptr<const FormulaBookmarkNumbers> values = nullptr)
      : m_formula(formula), m_values(std::move(values)), m_version(m_values ? m_values->Version() : 0) {}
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
  UInt32 m_version;
};

}  // namespace OOXML
}  // namespace kyv
