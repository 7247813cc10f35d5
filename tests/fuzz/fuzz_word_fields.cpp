// Word field codes from the input through the tokenizer, the switch parser,
// the number formats, date pictures, formula fields, page placeholders and
// the per-page IF conditions: bad codes may keep
// their cached text but never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "OOXML/Common/FormulaFields.h"
#include "OOXML/Word/Word2FlowFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::OOXML;
  if (size > 4096) return 0;
  const std::string code(reinterpret_cast<const char*>(data), size);
  const FieldTokens tokens = TokenizeFieldCode(kyv::StringRef(code));
  if (tokens.tokens.size() != tokens.spans.size()) __builtin_trap();
  for (const auto& [from, to] : tokens.spans)
    if (from > to || to > code.size()) __builtin_trap();
  const FieldInstruction field = ParseFieldInstruction(kyv::StringRef(code));
  (void)FieldNumberFormat(field);
  if (const std::string* picture = field.Switch("\\@")) (void)FormatFieldDate(*picture, "2024-03-05T14:07:30");
  if (field.m_type == kFormulaField) {
    std::string text;
    FormulaFieldContext context;
    context.page = 2;
    context.pages = 3;
    (void)EvaluateFormulaField(code.substr(code.find('=') + 1), context, text);
  }
  // Every token as a placeholder, and the first three as an IF condition,
  // on a page whose counts are known and on one where they are not.
  const std::map<kyv::Int32, kyv::Int32> targets = {{1, 4}, {12, 9}};
  kyv::Layout::ConditionPage known;
  known.page_number = 2;
  known.total_pages = 5;
  known.section_pages = 3;
  known.reference_pages = &targets;
  kyv::Int32 number = 0;
  for (const std::string& t : tokens.tokens) {
    (void)ResolvePagePlaceholder(kyv::StringRef(t), known, number);
    (void)ResolvePagePlaceholder(kyv::StringRef(t), kyv::Layout::ConditionPage(), number);
  }
  if (tokens.tokens.size() >= 4) {
    const IfConditionCallback condition(tokens.tokens[2], tokens.tokens[1], tokens.tokens[3]);
    (void)condition.EvaluateOnPage(known);
    (void)condition.Evaluate();
    (void)condition.Describe();
  }
  return 0;
}
