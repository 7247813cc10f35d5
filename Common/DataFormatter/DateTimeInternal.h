#pragma once
// Calendar arithmetic shared by the date-time record, the date action and the
// text readers. Internal to the formatter.
#include "Common/DataFormatter/DataFormatter.h"

namespace kyv {
namespace Common {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d);
CalendarDate CivilFromDays(Int64 days);
// 1899-12-30 in days since 1970-01-01.
Int64 EpochDays();
// The serial day numbers of 1400-01-01 and 10000-12-31.
Int64 FirstValidDay();
Int64 LastValidDay();
bool DayExists(Int64 year, Int64 month, Int64 day);
[[noreturn]] void ThrowYearOutOfRange();

}  // namespace Common
}  // namespace kyv
