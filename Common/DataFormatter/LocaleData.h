#pragma once
// The formatter's built-in table of 36 locale entries: separators, long date
// and time codes, and month and day names. The table is code, not data: every
// Load rebuilds its entry from literals, so no system locale is consulted.
#include <string>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"

namespace kyv {
namespace Common {

struct MonthDayNames {
  std::vector<std::string> m_months;        // 12, January first
  std::vector<std::string> m_months_short;  // 12
  std::vector<std::string> m_days;          // 7, Sunday first
  std::vector<std::string> m_days_short;    // 7

  MonthDayNames() = default;
  MonthDayNames(const MonthDayNames&) = default;
  MonthDayNames& operator=(const MonthDayNames&) = default;
  MonthDayNames(MonthDayNames&&) noexcept = default;
  MonthDayNames& operator=(MonthDayNames&& other) noexcept;
};

class LocaleData {
public:
  LocaleData() = default;

  // Replaces every field with entry `index`; an index outside 1 to 35 gives
  // entry 0 (English, United States).
  void Load(unsigned index);

  StackBackedString<16, char> m_decimal_separator;
  StackBackedString<16, char> m_thousands_separator;
  StackBackedString<16, char> m_date_separator;
  StackBackedString<16, char> m_date_separator2;
  StackBackedString<16, char> m_long_date_format;
  StackBackedString<16, char> m_long_time_format;
  MonthDayNames month_day_names;
};

// The entry number for a locale name such as "de-CH", "en_us" or "fr"; 0 when
// no rule matches.
unsigned GetLocaleIndex(StringRef localeName);

}  // namespace Common
}  // namespace kyv
