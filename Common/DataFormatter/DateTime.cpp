// Serial numbers and the date-time record. Day arithmetic is our own so that
// the whole range of years 1400 to 10000 works.
#include <cmath>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/DataFormatter/DateTimeInternal.h"
#include "Common/Exception.h"

namespace kyv {
namespace Common {

// Counts in years that begin on 1 March, so the leap day comes last and month lengths need no
// table. Dates fall into 400-year blocks of 146097 days, and 719468 is the distance from
// 0000-03-01 to 1970-01-01. For 1899-12-30 the block is 4, the year in it 299 and the day of that
// year 304, giving 584388 + 109511 - 719468 = -25569.
Int64 DaysFromCivil(Int64 y, Int64 m, Int64 d) {
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates toward zero, so a negative year is shifted by 399 to get the floor;
  // yoe then stays within 0..399.
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const Int64 yoe = y - era * 400;
  const Int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const Int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil step by step. Day 0 becomes 719468: block 4, day 135080 in it, year 369,
// day 306 of that year, hence 1970-01-01.
CalendarDate CivilFromDays(Int64 z) {
  z += 719468;
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const Int64 doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. The last term keeps day 146096, the end of a
  // block, in year 399 instead of 400.
  const Int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int64 mp = (5 * doy + 2) / 153;
  const Int64 d = doy - (153 * mp + 2) / 5 + 1;
  const Int64 m = mp + (mp < 10 ? 3 : -9);
  return CalendarDate{static_cast<Int32>(m <= 2 ? yoe + era * 400 + 1 : yoe + era * 400),
                      static_cast<Int32>(m), static_cast<Int32>(d)};
}

Int64 EpochDays() { return DaysFromCivil(1899, 12, 30); }

Int64 FirstValidDay() { return DaysFromCivil(1400, 1, 1) - EpochDays(); }
Int64 LastValidDay() { return DaysFromCivil(10000, 12, 31) - EpochDays(); }

[[noreturn]] void ThrowYearOutOfRange() {
  throw Exception("year range", __LINE__, "Common/DataFormatter",
                  "kyv::Common::DataFormatter::DateTime::DateTime",
                  "Year is out of valid range: 1400..10000");
}

// The month is checked before it indexes the table.
bool DayExists(Int64 year, Int64 month, Int64 day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Shared last step of the constructors: it enforces the year range and fills the calendar fields.
// The weekday counts from 0 for Sunday, and adding 11 keeps it non-negative before 1970: serial 0
// is unix day -25569, remainder -5, so 6, a Saturday.
void DataFormatter::DateTime::SetDate(Int64 days) {
  if (days < FirstValidDay() || days > LastValidDay()) ThrowYearOutOfRange();
  const Int64 unix_days = days + EpochDays();
  const CalendarDate date = CivilFromDays(unix_days);
  m_date = static_cast<Int32>(unix_days + 2440588);  // Julian day number
  m_year = date.year;
  m_month = date.month;
  m_day = date.day;
  // 1970-01-01 was a Thursday.
  m_day_of_week = static_cast<double>(((unix_days % 7) + 11) % 7);
}

DataFormatter::DateTime::DateTime(double serial) {
  // Range first: no out-of-range double is converted to an integer.
  if (!std::isfinite(serial) || std::trunc(serial) < static_cast<double>(FirstValidDay()) ||
      std::trunc(serial) > static_cast<double>(LastValidDay()))
    ThrowYearOutOfRange();
  m_serial = serial;
  const Int64 d = static_cast<Int64>(std::trunc(serial));
  m_day_count = static_cast<double>(d);
  // Hours and minutes keep their fractions here: 0.53125 gives m_hours 12.75 and m_minutes 45.
  m_hours = (serial - static_cast<double>(d)) * 86400 / 3600;
  m_minutes = (m_hours - std::trunc(m_hours)) * 60;
  m_seconds = (m_minutes - std::trunc(m_minutes)) * 60;
  SetDate(d);
}

DataFormatter::DateTime::DateTime(const CalendarDate& date) {
  if (date.year < 1400 || date.year > 10000) ThrowYearOutOfRange();
  if (date.month < 1 || date.month > 12)
    throw Exception("month range", __LINE__, "Common/DataFormatter",
                    "kyv::Common::DataFormatter::DateTime::DateTime",
                    "Month number is out of range 1..12");
  if (date.day < 1 || date.day > 31)
    throw Exception("day range", __LINE__, "Common/DataFormatter",
                    "kyv::Common::DataFormatter::DateTime::DateTime",
                    "Day of month value is out of range 1..31");
  // Catches what the plain 1..31 check lets through, such as 31 April or 29 February 1900.
  if (!DayExists(date.year, date.month, date.day))
    throw Exception("day of month", __LINE__, "Common/DataFormatter",
                    "kyv::Common::DataFormatter::DateTime::DateTime",
                    "Day of month is not valid for year");
  const Int64 days = DaysFromCivil(date.year, date.month, date.day) - EpochDays();
  m_serial = m_day_count = static_cast<double>(days);
  SetDate(days);
}

// The argument type selects the unit: an Int64 is microseconds since 1899-12-30, a double is days.
DataFormatter::DateTime::DateTime(Int64 microseconds) {
  if (microseconds < 0) ThrowYearOutOfRange();
  constexpr Int64 kDay = 86400000000LL;
  Int64 days = microseconds / kDay;
  const Int64 rest = microseconds - days * kDay;
  Int64 secs = rest / 1000000;
  // Exactly half a second stays down.
  if (rest - secs * 1000000 > 500000) ++secs;
  // Rounding up to midnight is the start of the next day, not hour 24.
  if (secs == 86400) {
    secs = 0;
    ++days;
  }
  m_hours = static_cast<double>(secs / 3600);
  m_minutes = static_cast<double>((secs % 3600) / 60);
  m_seconds = static_cast<double>(secs % 60);
  m_day_count = static_cast<double>(days);
  m_serial = 0;
  // Runs after the rounding, so a carry past the last valid day throws.
  SetDate(days);
}

}  // namespace Common
}  // namespace kyv
