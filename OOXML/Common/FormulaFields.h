#pragma once
// Word formula fields ("=" fields) computed when the page is laid out: the
// current page, the page count, the section's pages and bookmark pages are
// known only then. A field whose formula does not evaluate keeps the result
// the document stored.
#include <map>
#include <string>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

// What a layout placeholder resolves against.
struct FormulaFieldContext {
  Int32 page = 0;
  Int32 pages = 0;
  Int32 section_pages = 0;
  std::map<std::string, Int32> bookmark_pages;
  // Numbers bookmarks hold (set by SET fields), by upper-cased name.
  std::map<std::string, double> bookmark_values;
};

// Nested "=" operands deeper than this leave the field as it was.
constexpr Int32 kMaxFormulaFieldDepth = 64;

// "{PAGE}", "{NUMPAGES}", "{SECTIONPAGES}", "{PAGEREF}" and a bookmark name,
// or a plain integer.
bool ResolveLayoutPlaceholder(StringRef text, const FormulaFieldContext& context, double& value);
// The expression (no leading "=") as a number.
bool EvaluateFieldFormula(const std::string& expression, const FormulaFieldContext& context, double& value,
                          Int32 depth = 0);
// The field text: the formula with an optional "\#" number picture; false
// leaves `text` unchanged.
bool EvaluateFormulaField(const std::string& formula, const FormulaFieldContext& context, std::string& text);

class FormulaDynamicContentCallback {
public:
  explicit FormulaDynamicContentCallback(StringRef formula) : m_formula(formula) {}
  virtual ~FormulaDynamicContentCallback() = default;
  virtual bool GetText(const FormulaFieldContext& context, std::string& text) const {
    return EvaluateFormulaField(m_formula.ToStringRef().ToStdString(), context, text);
  }

private:
  StackBackedString<16, char> m_formula;
};

}  // namespace OOXML
}  // namespace kyv
