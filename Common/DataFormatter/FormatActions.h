#pragma once
// The actions compiled format programs are made of, and the regular-expression
// helpers the formatter's compilers share. Internal to the formatter.
#include <string>

#include <boost/regex.hpp>

#include "Common/DataFormatter/DataFormatter.h"

namespace kyv {
namespace Common {

struct DataFormatter::SeparatorExpressions {
  std::string error;  // what the regular-expression library said, when building failed
  boost::regex condition;
  boost::regex grouping;
  boost::regex exponent;
  boost::regex decimal_any;
  boost::regex decimal_after_letter;
  boost::regex decimal_after_other;
};

// Every match of `re` in `text` replaced by what `f` returns for it.
template <typename F>
std::string ReplaceAll(const std::string& text, const boost::regex& re, F&& f) {
  std::string out;
  auto start = text.begin();
  for (boost::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    const boost::smatch& m = *it;
    out.append(start, m[0].first);
    out += f(m);
    start = m[0].second;
  }
  out.append(start, text.end());
  return out;
}

inline bool Found(const std::string& text, const boost::regex& re) {
  return boost::regex_search(text, re);
}

// The separator expressions of a formatter; throws when they could not be built.
const DataFormatter::SeparatorExpressions& GetExpressions(const DataFormatter& object);

// True when the whole text reads as a number (an empty text reads as 0).
bool ReadsAsNumber(const std::string& text, double* out);

bool IsResultFinal(const DataFormatter& object);

void PushVariables(DataFormatter& object, const DataFormatter::FuncVariables& prepared);
void Condition1(DataFormatter& object);
void Condition2(DataFormatter& object);
void Condition3(DataFormatter& object);
void Condition4(DataFormatter& object);
void Condition5(DataFormatter& object);
void Condition6(DataFormatter& object);
void FinalSectionCode(DataFormatter& object);
void FinalNumberCode(DataFormatter& object);
void AssignResultColor(DataFormatter& object);
void AssignResultValue(DataFormatter& object);
void AssignResultValueAndPattrern(DataFormatter& object);
void ReplaceText(DataFormatter& object);
void FormatGeneralValue(DataFormatter& object);
void MakeResult(DataFormatter& object);
void AbsN(DataFormatter& object);
void TakeSign(DataFormatter& object);
void PutSignInFront(DataFormatter& object);
void DivideNByFactor(DataFormatter& object);
void FormatAsNumberDecimal(DataFormatter& object);
void RoundNAndAssignResultValue(DataFormatter& object);
void FormatAsNumberExponential(DataFormatter& object);
void FormatAsNumberFractial(DataFormatter& object);
void FormatAsDateTimeNormal(DataFormatter& object);

std::string StripScalingCommas(const std::string& pattern, double* factor);

}  // namespace Common
}  // namespace kyv
