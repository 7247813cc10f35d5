// Word field codes from the input through the tokenizer, the switch parser,
// the number formats, date pictures and formula fields: bad codes may keep
// their cached text but never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OOXML/Common/FormulaFields.h"
#include "OOXML/Word2FlowFields.h"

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
  return 0;
}
