#pragma once
// kyv::Common::DataFormatter turns numbers, dates and times into text by
// spreadsheet-style format codes ("#,##0.00;[Red]-#,##0.00", "0.00E+00",
// "# ?/?", "dddd, mmmm dd, yyyy", "[h]:mm:ss") and reads values and dates
// back from text.
//
// A code is compiled once per formatter into a program of small actions that
// talk through two stacks (arguments and the result under construction on
// the variable stack, condition results and rendered texts on the return
// stack); the program is cached by code text. Results are kept too, by
// value, kind and code, in a bounded table, since a sheet shows the same
// values under the same few codes again and again. A formatter serves one
// thread at a time.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stack>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/DataFormatter/LocaleData.h"
#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

class DataFormatter;

// One action of a compiled program. Actions receive the formatter they run on
// rather than capturing it, so a formatter (and its cache) can be copied or
// moved freely.
using Code = std::function<void(DataFormatter&)>;
using Codes = FlexVector<Code, 0>;

struct FormatResult {
  std::string m_value;
  std::string m_pattern;               // the applied section, literals restored
  std::optional<UInt32> m_color;       // ARGB, only when the section names one
};

struct ReturnValue {
  std::optional<bool> m_bool;
  std::optional<std::string> m_string;
  std::optional<bool> m_is_number;
  std::optional<bool> m_is_date;
};

struct CompiledFormat {
  FlexVector<std::string, 0> m_literals;
  Codes m_codes;
};

// A calendar date in the proleptic Gregorian calendar.
struct CalendarDate {
  Int32 year = 0;
  Int32 month = 0;
  Int32 day = 0;
};

class DataFormatter {
public:
  // One entry of the variable stack.
  struct FuncVariables {
    std::string m_value;
    std::string m_pattern;
    std::optional<UInt32> m_color;
    std::string m_input;
    Int32 m_type = 0;
    FlexVector<std::string, 0> m_literals;
    std::optional<std::string> m_str1, m_str2, m_str3;
    std::optional<Int64> m_int1, m_int2;
    std::optional<double> m_double;
    std::optional<Code> m_condition;
    std::optional<Codes> m_codes;
    std::optional<Codes> m_switch1, m_switch2;
    std::optional<bool> m_done;
    // Set on the bottom entry when a number section shows the value
    // without its sign, to write the sign in front of the whole text.
    bool m_sign_in_front = false;
    // A compiled section's program and condition, kept by the code that
    // pushed the entry (in place of m_codes and m_condition).
    const Codes* mp_program = nullptr;
    const Code* mp_program_condition = nullptr;
  };

  // A point in time broken into calendar and clock fields. Serial numbers
  // count days from 30 December 1899 (serial 0); years 1400 to 10000 are
  // representable, anything else throws "Year is out of valid range:
  // 1400..10000".
  struct DateTime {
    static constexpr Int32 kNotADate = INT32_MIN;

    // From a serial number; clock fields keep their fractions.
    explicit DateTime(double serial);
    // From a calendar date; throws when the date does not exist.
    explicit DateTime(const CalendarDate& date);
    // From microseconds since 1899-12-30 00:00, rounded to the nearest second
    // (an exact half rounds down); rounding up to midnight moves to the next day.
    explicit DateTime(Int64 microseconds);

    Int32 m_date = kNotADate;  // Julian day number
    double m_day_count = 0;
    double m_hours = 0;
    double m_minutes = 0;
    double m_seconds = 0;
    double m_year = 0;
    double m_month = 0;
    double m_day = 0;
    double m_day_of_week = 0;  // 0 Sunday
    double m_serial = 0;       // 0 when built from microseconds

  private:
    void SetDate(Int64 days_from_epoch);
  };

  DataFormatter();
  ~DataFormatter();
  DataFormatter(const DataFormatter&) = default;
  DataFormatter& operator=(const DataFormatter&) = default;
  DataFormatter(DataFormatter&&) = default;
  DataFormatter& operator=(DataFormatter&&) = default;

  // valueType: 1 number, 2 date or time as a serial number, anything else a
  // text (which matches only sections without a condition).
  FormatResult Format(double value, Int32 valueType, std::string formatCode);
  FormatResult Format(std::string valueText, Int32 valueType, std::string formatCode,
                      std::string localeName);

  // Separators read format codes compiled afterwards and write every result;
  // each name list must keep its length (12 months, 7 days).
  void SetLocaleData(StringRef decimal_separator, StringRef thousands_separator,
                     const MonthDayNames& month_day_names);

  // Readers of text; each gives no value rather than failing.
  static std::optional<DateTime> ISODateTimeFromString(const std::string& text);
  static std::optional<DateTime> DateFromString(const std::string& text);
  static std::optional<double> ValueFromString(const std::string& text);

  // Compilers; public so that the actions and tests can reach them.
  Codes CompileSection(const std::string& section, Int64 index, Int64 count,
                       bool codeHasConditions);
  Codes CompileGeneralSection(const std::string& section);
  Codes CompileTextSection(std::string section);
  Codes CompileDateSection(std::string section);
  Codes CompileNumberSection(std::string section, bool absolute);

  // State read and written by the actions.
  std::map<std::string, CompiledFormat> m_compiled;
  std::stack<ReturnValue, std::deque<ReturnValue>> m_return_stack;
  std::vector<FuncVariables> m_variable_stack;
  std::string m_decimal_separator;
  std::string m_decimal_separator_regex;
  std::string m_thousands_separator;
  std::string m_thousands_separator_regex;
  std::string m_locale_name;
  std::vector<std::string> m_days;
  std::vector<std::string> m_days_short;
  std::vector<std::string> m_months;
  std::vector<std::string> m_months_short;

  // Expressions built from the separators, rebuilt when they change.
  struct SeparatorExpressions;
  std::shared_ptr<const SeparatorExpressions> m_expressions;

  // Results by value, kind and code; emptied whenever the separators or the
  // names change, and when full.
  std::unordered_map<std::string, FormatResult> m_results;

private:
  FormatResult Run(std::string valueText, Int32 valueType, const std::string& formatCode);
  // The common plain codes ("0", "0.00", "#,##0", "#,##0.00", "0%",
  // "0.00%", and the grouped ones after a quoted "$") written straight,
  // without the compiled program; false leaves it to that.
  bool FormatPlainNumber(double value, Int32 valueType, const std::string& formatCode, FormatResult& out) const;
  const FormatResult* Remembered(const std::string& key) const;
  void Remember(std::string key, const FormatResult& result);

  void Compile(const std::string& formatCode, CompiledFormat& compiled);
  void RebuildExpressions();
};

std::string EscapeRegex(const std::string& text);

// Rendering routines shared by the number and date actions.
std::string FormatDigits(const DataFormatter& formatter, double value, std::string pattern,
                         const std::string& alignment, int leadingZeros, int maxDecimals);
std::string FormatFractionDigits(const DataFormatter& formatter, StringRef fractionText,
                                 const std::string& pattern, const std::string& alignment,
                                 int maxDecimals);
UInt64 CountDigitPlaceholders(const std::string& text);
std::string FormatDecimalNumber(const DataFormatter& formatter, const std::string& valueText,
                                int decimals, const std::string& integerPattern,
                                const std::string& fractionPattern);

// Literal placeholders "[$]", "[$$]", ... become the literals they stand for.
void ResolveLiterals(std::string& text, const FlexVector<std::string, 0>& literals);

}  // namespace Common
}  // namespace kyv
