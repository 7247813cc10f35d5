// Date and time functions over serial numbers (days from 1899-12-30, or from
// 1904-01-01 in a workbook on the 1904 date system).
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Reads dates and times from numbers or text, does calendar arithmetic on whole day counts and
// returns serials, parts of dates or counts of days. SerialArg is the usual way in: it brings an
// argument into the 1899 calendar, adding the workbook's date system offset to numbers. Results
// that are dates go back through FromDays, or subtract the same offset themselves, so the two
// directions must stay in step. ToCivil and AddMonths do the work on months, and Weekday0,
// WeekendArg and HolidaysArg serve the working-day functions. This limit bounds both arguments and
// results.
constexpr double kMaxSerial = 2958465;  // 9999-12-31

// A calendar date with month and day counted from 1.
struct Civil {
  Int64 y, m, d;
};

// "h:mm", "h:mm:ss" or "h:mm:ss.f", with "AM" or "PM" after it, anywhere
// in the text (a date before it is passed over): seconds of the day.
std::optional<double> ClockFromText(const std::string& text) {
  // The first colon anchors the search, and the digits just before it are the hours; whatever
  // stands further left is ignored.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  size_t start = colon;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  if (start == colon) return std::nullopt;
  double parts[3] = {0, 0, 0};
  size_t i = start;
  int n = 0;
  for (; n < 3; ++n) {
    // Only the third part may contain a decimal point, for fractions of a second. A part that is
    // empty or longer than 12 characters refuses the text, so "12:" is no time.
    size_t j = i;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || (n == 2 && text[j] == '.'))) ++j;
    if (j == i || j - i > 12) return std::nullopt;
    parts[n] = std::strtod(text.substr(i, j - i).c_str(), nullptr);
    i = j;
    if (i >= text.size() || text[i] != ':') break;
    ++i;
  }
  if (n == 0) return std::nullopt;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string rest = ToUpperUtf8(text.substr(i));
  double hours = parts[0];
  if (rest == "AM" || rest == "PM") {
    if (hours < 1 || hours > 12) return std::nullopt;
    // The remainder by 12 turns 12 AM into 0 and 12 PM into 12; 3 PM becomes 15.
    hours = std::fmod(hours, 12) + (rest == "PM" ? 12 : 0);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  // Hours have no upper limit without AM or PM: "25:30" gives 91800 seconds, more than one day.
  if (parts[1] >= 60 || parts[2] >= 60) return std::nullopt;
  return hours * 3600 + parts[1] * 60 + parts[2];
}

// The position where a time of day ("h:mm...") starts in a text, or npos.
size_t ClockStart(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::string::npos;
  size_t start = colon;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  return start == colon ? std::string::npos : start;
}

// A date written as spreadsheets read one typed in: ISO, month/day/year,
// or with the month's name ("5-Mar-2024", "March 5, 2024", "Mar 2024").
std::optional<Int64> DayFromText(const std::string& text) {
  // The shared formatter gets the first try. If it throws or finds no date, the reader below takes
  // over, so the exception is deliberately dropped.
  try {
    auto d = Common::DataFormatter::DateFromString(text);
    if (d && d->m_date != DateTime::kNotADate) return static_cast<Int64>(std::floor(d->m_serial));
  } catch (...) {
  }
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::vector<std::string> numbers;
  std::vector<size_t> order;  // 0 number, 1 month name
  Int64 month_name = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isdigit(c)) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // No part of a date has more than four digits; the limit also keeps the stoll calls below
      // within range.
      if (j - i > 4) return std::nullopt;
      numbers.push_back(text.substr(i, j - i));
      order.push_back(0);
      i = j;
    } else if (std::isalpha(c)) {
      size_t j = i;
      while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
      const std::string word = ToLowerUtf8(text.substr(i, j - i));
      Int64 found = 0;
      for (Int64 m = 0; m < 12; ++m)
        if (word.size() >= 3 && std::string(kMonths[m]).compare(0, 3, word, 0, 3) == 0) found = m + 1;
      // An unknown word or a second month name refuses the whole text.
      if (!found || month_name) return std::nullopt;
      month_name = found;
      order.push_back(1);
      i = j;
    } else if (c == '/' || c == '-' || c == ',' || c == '.' || c == ' ') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  auto year_of = [](const std::string& t) -> Int64 {
    const Int64 y = std::stoll(t);
    // Years of one or two digits turn at 30: 29 is read as 2029 and 30 as 1930.
    if (t.size() <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return y;
  };
  Int64 y = 0, m = 0, d = 0;
  if (!month_name && numbers.size() == 3) {
    // Four digits in front mean year, month, day; otherwise the order is month, day, year, so
    // "3/5/24" is 5 March 2024.
    if (numbers[0].size() == 4) {
      y = std::stoll(numbers[0]);
      m = std::stoll(numbers[1]);
      d = std::stoll(numbers[2]);
    } else {
      m = std::stoll(numbers[0]);
      d = std::stoll(numbers[1]);
      y = year_of(numbers[2]);
    }
  } else if (month_name && numbers.size() == 2) {
    // Only the order of the two numbers matters, not where the name stands, so "5-Mar-2024" and
    // "March 5, 2024" take the same path.
    m = month_name;
    d = std::stoll(numbers[0]);
    y = year_of(numbers[1]);
  } else if (month_name && numbers.size() == 1 && order[0] == 1 && numbers[0].size() == 4) {
    m = month_name;
    d = 1;
    y = std::stoll(numbers[0]);
  } else {
    return std::nullopt;
  }
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  // The length of the month is the distance between two firsts, with December reaching into
  // January of the next year. It refuses days such as 29 February 2023, where the month has 28.
  const Int64 month_days = DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1);
  if (d > month_days) return std::nullopt;
  return DaysFromCivil(y, m, d);
}
}  // namespace

// Splits the text at the clock and adds the two parts: "2024-03-05 12:00" is 45356 + 0.5. The
// result is in the 1899 calendar whatever the workbook uses, so callers must not add the offset
// again.
std::optional<double> SerialFromText(const std::string& text) {
  std::string rest = text;
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  double time = 0;
  const size_t clock = ClockStart(rest);
  if (clock != std::string::npos) {
    auto seconds = ClockFromText(rest.substr(clock));
    // Once something looks like a clock it has to parse; the text is not retried as a date alone.
    if (!seconds) return std::nullopt;
    time = *seconds / 86400;
    rest.erase(clock);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    // A time without a date is a bare fraction, so "06:00" gives 0.25.
    if (rest.empty()) return time;
  }
  auto day = DayFromText(rest);
  if (!day) return std::nullopt;
  return static_cast<double>(*day) + time;
}

namespace {
// The serial argument i as a day in the 1899 calendar; a text is read as
// the date or time it writes.
std::optional<double> SerialArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  // A text that writes a date or time is read as one ("12:34" is a time of
  // day here); a number written as text stays that number.
  const FormulaResult v = args[i].IsRange() ? ResolveRange(args[i], &caller) : args[i];
  if (v.IsString()) {
    const std::string& t = std::get<0>(v.m_value);
    if (t.find(':') != std::string::npos || !TextToNumber(t))
      if (auto serial = SerialFromText(t)) return *serial;
  }
  auto d = ToNumber(args[i], caller);
  // The extra 1 leaves room for a time of day on the last valid date.
  if (!d || std::isnan(*d) || *d < 0 || *d > kMaxSerial + 1) return std::nullopt;
  return *d + DateSystemOffset(caller);
}

// Rounding down drops the time of day, so every moment of a day gives the same date.
Civil ToCivil(double serial) {
  Civil c{};
  CivilFromDays(static_cast<Int64>(std::floor(serial)), c.y, c.m, c.d);
  return c;
}

// Turns a day count into a serial of the workbook. The limits are checked after the offset is
// taken off, so in a 1904 workbook 1903-12-31 becomes -1 and gives Num.
FormulaResult FromDays(Int64 days, FormulaSolverImpl& caller) {
  double s = static_cast<double>(days) - DateSystemOffset(caller);
  if (s < 0 || s > kMaxSerial) return Err(ExcelError::Num);
  return FormulaResult(s);
}

// The month must already lie in 1 to 12; AddMonths brings it there before calling.
Int64 DaysInMonth(Int64 y, Int64 m) {
  return DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1);
}

// Whole seconds of the day part.
Int64 ClockSeconds(double serial) {
  double frac = serial - std::floor(serial);
  // Most clock times have no exact binary fraction, so truncating could lose a second; rounding
  // avoids that.
  Int64 s = static_cast<Int64>(std::llround(frac * 86400.0));
  // Rounding may reach a full day: 0.999999 of a day rounds to 86400. Holding it at 86399 gives
  // 23:59:59 rather than an hour of 24.
  return s >= 86400 ? 86399 : s;
}

// Counts months from year 0, with January as 0, so that a shift can cross years in either
// direction. 31 January 2024 plus one month gives total 24289, hence February 2024, and the day is
// cut to 29.
Int64 AddMonths(Civil c, Int64 months, bool end_of_month) {
  Int64 total = c.y * 12 + (c.m - 1) + months;
  // Division in C++ rounds toward zero, so a negative total needs its own form to round down: -1
  // gives year -1 and month 12.
  Int64 y = total >= 0 ? total / 12 : -((-total + 11) / 12);
  Int64 m = total - y * 12 + 1;
  Int64 dim = DaysInMonth(y, m);
  Int64 d = end_of_month ? dim : std::min(c.d, dim);
  return DaysFromCivil(y, m, d);
}

}  // namespace

KYV_EXCEL_FUNCTION(DATE, "date") {
  KYV_ARG_CHECK(args.size() == 3);
  double y = NumberArg(args, 0, caller), m = NumberArg(args, 1, caller),
         d = NumberArg(args, 2, caller);
  // Written as a negated "less than" so that NaN is refused too, and checked before the casts,
  // which need values that fit an integer.
  if (!(std::fabs(y) < 1e6 && std::fabs(m) < 1e7 && std::fabs(d) < 1e8)) return Err(ExcelError::Num);
  Int64 yi = static_cast<Int64>(std::trunc(y));
  if (yi < 1900) yi += 1900;  // two-digit years, as spreadsheets read them
  // Months outside 1 to 12 carry into the year: month 14 of 2023 becomes February 2024.
  Int64 total = yi * 12 + static_cast<Int64>(std::trunc(m)) - 1;
  Int64 yy = total >= 0 ? total / 12 : -((-total + 11) / 12);
  Int64 mm = total - yy * 12 + 1;
  // The day is added to the first of the month, so it may run past either end: day 0 of March 2024
  // is 29 February.
  Int64 days = DaysFromCivil(yy, mm, 1) + static_cast<Int64>(std::trunc(d)) - 1;
  return FromDays(days, caller);
}

KYV_EXCEL_FUNCTION(TIME, "time") {
  KYV_ARG_CHECK(args.size() == 3);
  double h = NumberArg(args, 0, caller), m = NumberArg(args, 1, caller),
         s = NumberArg(args, 2, caller);
  // The parts are truncated separately but only their sum must not be negative, so 1 hour and -30
  // minutes is a valid half hour.
  double secs = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
  if (secs < 0 || !std::isfinite(secs)) return Err(ExcelError::Num);
  // Whole days are dropped: 27 hours are 97200 seconds, which leave 10800, or 0.125 of a day.
  return FormulaResult(std::fmod(secs, 86400.0) / 86400.0);
}

KYV_EXCEL_FUNCTION(YEAR, "year") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(ToCivil(*s).y));
}

KYV_EXCEL_FUNCTION(MONTH, "month") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(ToCivil(*s).m));
}

KYV_EXCEL_FUNCTION(DAY, "day") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(ToCivil(*s).d));
}

KYV_EXCEL_FUNCTION(HOUR, "hour") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  // HOUR, MINUTE and SECOND all divide the same rounded count, so they fit together: 12:34:56 is
  // 45296 seconds and splits into 12, 34 and 56.
  return FormulaResult(static_cast<double>(ClockSeconds(*s) / 3600));
}

KYV_EXCEL_FUNCTION(MINUTE, "minute") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(ClockSeconds(*s) / 60 % 60));
}

KYV_EXCEL_FUNCTION(SECOND, "second") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  return FormulaResult(static_cast<double>(ClockSeconds(*s) % 60));
}

KYV_EXCEL_FUNCTION(WEEKDAY, "weekday") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  Int64 type = 1;
  if (args.size() == 2) type = static_cast<Int64>(NumberArg(args, 1, caller));
  Int64 days = static_cast<Int64>(std::floor(*s));
  Int64 w = ((days + 6) % 7 + 7) % 7;  // 0 Sunday; serial 0 is a Saturday
  switch (type) {
    case 1: return FormulaResult(static_cast<double>(w + 1));
    // Moves the start of the week to Monday: Monday, w = 1, gives 1 and Sunday, w = 0, gives 7.
    case 2: return FormulaResult(static_cast<double>((w + 6) % 7 + 1));
    case 3: return FormulaResult(static_cast<double>((w + 6) % 7));
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: {
      // 1 for the first day of the week: Monday for 11 to Sunday for 17.
      const Int64 first = (type - 10) % 7;
      return FormulaResult(static_cast<double>((w - first + 7) % 7 + 1));
    }
    default: return Err(ExcelError::Num);
  }
}

KYV_EXCEL_FUNCTION(TODAY, "today") {
  KYV_ARG_CHECK(args.empty());
  // Taken off after rounding down, to give the serial in the workbook's own date system.
  return FormulaResult(std::floor(CurrentDateTimeSerial()) - DateSystemOffset(caller));
}

KYV_EXCEL_FUNCTION(NOW, "now") {
  KYV_ARG_CHECK(args.empty());
  return FormulaResult(CurrentDateTimeSerial() - DateSystemOffset(caller));
}

// The day of the month stays where the target month has it.
KYV_EXCEL_FUNCTION(EDATE, "edate") {
  KYV_ARG_CHECK(args.size() == 2);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  double m = NumberArg(args, 1, caller);
  if (!(std::fabs(m) < 1e6)) return Err(ExcelError::Num);
  // The time of day of the start is lost, since ToCivil and FromDays deal in whole days.
  return FromDays(AddMonths(ToCivil(*s), static_cast<Int64>(std::trunc(m)), false), caller);
}

KYV_EXCEL_FUNCTION(EOMONTH, "eomonth") {
  KYV_ARG_CHECK(args.size() == 2);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  double m = NumberArg(args, 1, caller);
  if (!(std::fabs(m) < 1e6)) return Err(ExcelError::Num);
  // With the flag set, the day of the start date plays no part, and 0 months gives the end of its
  // own month.
  return FromDays(AddMonths(ToCivil(*s), static_cast<Int64>(std::trunc(m)), true), caller);
}

KYV_EXCEL_FUNCTION(DATEVALUE, "datevalue") {
  KYV_ARG_CHECK(args.size() == 1);
  auto t = ToText(args[0], caller);
  if (!t) return Err();
  auto serial = SerialFromText(*t);
  // A text with only a time, such as "12:30", yields a fraction below 1 and is refused because it
  // holds no date.
  if (!serial || *serial < 1) return Err(ExcelError::Value);
  return FormulaResult(std::floor(*serial) - DateSystemOffset(caller));
}

// Complete years, months or days between two dates.
KYV_EXCEL_FUNCTION(DATEDIF, "datedif") {
  KYV_ARG_CHECK(args.size() == 3);
  auto a = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  auto unit = ToText(args[2], caller);
  if (!a || !b || !unit) return Err();
  Int64 da = static_cast<Int64>(std::floor(*a)), db = static_cast<Int64>(std::floor(*b));
  if (da > db) return Err(ExcelError::Num);
  Civil s = ToCivil(*a), e = ToCivil(*b);
  Int64 months = (e.y - s.y) * 12 + (e.m - s.m);
  // The last month counts only when its day is reached: 31 January to 1 March is 2 by month
  // numbers but 1 complete month. Since da <= db, the result is not negative.
  if (e.d < s.d) --months;
  std::string u = ToUpperUtf8(*unit);
  if (u == "D") return FormulaResult(static_cast<double>(db - da));
  if (u == "M") return FormulaResult(static_cast<double>(months));
  if (u == "Y") return FormulaResult(static_cast<double>(months / 12));
  if (u == "YM") return FormulaResult(static_cast<double>(months % 12));
  if (u == "MD") {
    // Days left after the complete months: for 31 January to 1 March 2024 the anchor is 29
    // February, so the answer is 1.
    Int64 anchor = AddMonths(s, months, false);
    return FormulaResult(static_cast<double>(db - anchor));
  }
  if (u == "YD") {
    // The anchor is the last anniversary of the start. From 2020-06-15 to 2023-08-20 there are 38
    // months, 36 of them in full years, so it is 2023-06-15 and the answer is 66.
    Int64 anchor = AddMonths(s, (months / 12) * 12, false);
    return FormulaResult(static_cast<double>(db - anchor));
  }
  return Err(ExcelError::Num);
}

// Monday-to-Friday days between two dates, both included, less holidays;
// negative when the end comes first.
KYV_EXCEL_FUNCTION(NETWORKDAYS, "networkdays") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto a = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  if (!a || !b) return Err();
  Int64 da = static_cast<Int64>(std::floor(*a)), db = static_cast<Int64>(std::floor(*b));
  double sign = 1;
  if (da > db) {
    std::swap(da, db);
    sign = -1;
  }
  // A set, so that a holiday listed twice is subtracted once.
  std::set<Int64> holidays;
  if (args.size() == 3) {
    double off = DateSystemOffset(caller);
    ForEachValue(args[2], caller, [&](const CellValue& v, bool) {
      auto d = FormulaResultDoubleVisitor{&caller}.Convert(v);
      // Blanks, errors and values without a number are passed over here, whereas HolidaysArg
      // raises an error for some of them.
      if (d && v.Kind() != 4) holidays.insert(static_cast<Int64>(std::floor(*d + off)));
      return true;
    });
  }
  auto weekday = [](Int64 d) { return ((d + 6) % 7 + 7) % 7; };  // 0 Sunday
  // Whole weeks first, then the remaining days one by one.
  Int64 total = db - da + 1;
  // Any seven days in a row hold five weekdays, wherever they start. From Monday 1 to Wednesday 10
  // January 2024 there are 10 days: 5 for the week, then 3 for the rest, 8 in all.
  Int64 count = (total / 7) * 5;
  for (Int64 d = da + (total / 7) * 7; d <= db; ++d) {
    Int64 w = weekday(d);
    if (w != 0 && w != 6) ++count;
  }
  for (Int64 h : holidays) {
    Int64 w = weekday(h);
    // A holiday on a weekend was not counted above, so it must not be subtracted.
    if (h >= da && h <= db && w != 0 && w != 6) --count;
  }
  return FormulaResult(sign * static_cast<double>(count));
}

namespace {
// The second remainder keeps the result in 0 to 6 for negative day numbers too, which a backward
// Workday can reach; its result is used as an array index.
Int64 Weekday0(Int64 days) { return ((days + 6) % 7 + 7) % 7; }  // 0 Sunday

// The weekend of the international forms: a code 1 to 7 or 11 to 17, or
// seven characters of 0 and 1 from Monday; index 0 Sunday.
std::optional<std::array<bool, 7>> WeekendArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  std::array<bool, 7> weekend{};
  if (args.size() <= i || args[i].IsEmpty()) {
    // A missing or empty argument means Saturday and Sunday.
    weekend[0] = weekend[6] = true;
    return weekend;
  }
  FormulaResult v = args[i].IsRange() ? ResolveRange(args[i], &caller) : args[i];
  if (v.IsString()) {
    const std::string& t = std::get<0>(v.m_value);
    // Seven ones would leave no working day at all, and Workday could not count down to its
    // target.
    if (t.size() != 7 || t == "1111111") return std::nullopt;
    for (size_t k = 0; k < 7; ++k) {
      if (t[k] != '0' && t[k] != '1') return std::nullopt;
      // The text starts at Monday and the array at Sunday, so positions move by one: "0000011"
      // sets index 6, Saturday, and index 0, Sunday.
      weekend[(k + 1) % 7] = t[k] == '1';
    }
    return weekend;
  }
  const double code = std::trunc(NumberArg(args, i, caller));
  if (code >= 1 && code <= 7) {
    // 1 Saturday and Sunday, 2 Sunday and Monday, ... 7 Friday and Saturday.
    const Int64 first = (static_cast<Int64>(code) + 5) % 7;
    weekend[first] = weekend[(first + 1) % 7] = true;
    return weekend;
  }
  if (code >= 11 && code <= 17) {
    weekend[(static_cast<Int64>(code) - 11) % 7] = true;  // 11 Sunday ... 17 Saturday
    return weekend;
  }
  return std::nullopt;
}

std::set<Int64> HolidaysArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  std::set<Int64> holidays;
  if (args.size() <= i || args[i].IsEmpty()) return holidays;
  const double off = DateSystemOffset(caller);
  ForEachValue(args[i], caller, [&](const CellValue& v, bool) {
    if (v.Kind() == 4) {
      const ExcelError e = std::get<4>(v.m_value);
      // An error among the holidays ends the whole function with that error, while other values of
      // this kind, such as blanks, are skipped.
      if (IsErrorCode(e)) {
        KYV_ARG_CHECK(e != ExcelError::Generic);
        throw ArgumentError(e);
      }
      return true;
    }
    auto d = FormulaResultDoubleVisitor{&caller}.Convert(v);
    if (!d) throw ArgumentError(ExcelError::Value);
    // Uses the same offset and rounding as the start and end dates, so that day numbers compare
    // exactly.
    holidays.insert(static_cast<Int64>(std::floor(*d + off)));
    return true;
  });
  return holidays;
}

// The working day the given count of working days from the start; the
// start itself is not counted.
FormulaResult Workday(const Args& args, FormulaSolverImpl& caller, const std::array<bool, 7>& weekend,
                      size_t holidays_at) {
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err(ExcelError::Num);
  const double n = std::trunc(NumberArg(args, 1, caller));
  if (!(std::fabs(n) < kMaxSerial)) return Err(ExcelError::Num);
  const std::set<Int64> holidays = HolidaysArg(args, holidays_at, caller);
  Int64 day = static_cast<Int64>(std::floor(*s));
  // Only the size of n is counted down; its sign sets the direction. With 0 the loop does not run
  // and the start is returned, even if it is a weekend.
  Int64 left = static_cast<Int64>(std::fabs(n));
  const Int64 step = n < 0 ? -1 : 1;
  Int64 guard = 0;
  while (left > 0) {
    day += step;
    // Bounds the walk, which goes one day at a time, so that it ends for any mix of weekends and
    // holidays.
    if (++guard > 4 * static_cast<Int64>(kMaxSerial)) return Err(ExcelError::Num);
    // Days off are stepped over without using up the count: one working day from a Friday passes
    // Saturday and Sunday and ends on Monday.
    if (weekend[Weekday0(day)] || holidays.count(day)) continue;
    --left;
  }
  return FromDays(day, caller);
}

// Working days between two dates, both included, less holidays; negative
// when the end comes first.
FormulaResult NetworkDays(const Args& args, FormulaSolverImpl& caller, const std::array<bool, 7>& weekend,
                          size_t holidays_at) {
  auto a = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  if (!a || !b) return Err(ExcelError::Num);
  Int64 da = static_cast<Int64>(std::floor(*a)), db = static_cast<Int64>(std::floor(*b));
  double sign = 1;
  if (da > db) {
    std::swap(da, db);
    sign = -1;
  }
  const std::set<Int64> holidays = HolidaysArg(args, holidays_at, caller);
  Int64 per_week = 0;
  for (bool w : weekend) per_week += w ? 0 : 1;
  const Int64 total = db - da + 1;
  // As any seven days in a row hold each weekday once, whole weeks need no walk. With only Sunday
  // off, 1 to 10 January 2024 gives 6 for the week and 3 for the remaining days, 9 in all.
  Int64 count = (total / 7) * per_week;
  for (Int64 d = da + (total / 7) * 7; d <= db; ++d)
    if (!weekend[Weekday0(d)]) ++count;
  for (Int64 h : holidays)
    if (h >= da && h <= db && !weekend[Weekday0(h)]) --count;
  return FormulaResult(sign * static_cast<double>(count));
}
}  // namespace

KYV_EXCEL_FUNCTION(WORKDAY, "workday") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  std::array<bool, 7> weekend{};
  weekend[0] = weekend[6] = true;
  // The holidays are argument 2 here; the international forms have the weekend in that place and
  // pass 3.
  return Workday(args, caller, weekend, 2);
}

KYV_EXCEL_FUNCTION(WORKDAY_INTL, "workday.intl") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 4);
  auto weekend = WeekendArg(args, 2, caller);
  if (!weekend) return Err(ExcelError::Value);
  return Workday(args, caller, *weekend, 3);
}

KYV_EXCEL_FUNCTION(NETWORKDAYS_INTL, "networkdays.intl") {
  KYV_ARG_CHECK(args.size() >= 2 && args.size() <= 4);
  auto weekend = WeekendArg(args, 2, caller);
  if (!weekend) return Err(ExcelError::Value);
  return NetworkDays(args, caller, *weekend, 3);
}

// The week of the year, the week holding 1 January being the first; the
// type says the day weeks start on (1 and 17 Sunday, 2 and 11 Monday, 12 to
// 16 Tuesday to Saturday), and 21 counts ISO weeks.
KYV_EXCEL_FUNCTION(WEEKNUM, "weeknum") {
  KYV_ARG_CHECK(args.size() == 1 || args.size() == 2);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err(ExcelError::Num);
  Int64 type = 1;
  if (args.size() == 2 && !args[1].IsEmpty()) type = static_cast<Int64>(std::trunc(NumberArg(args, 1, caller)));
  const Int64 day = static_cast<Int64>(std::floor(*s));
  Int64 start = 0;  // weekday weeks start on, 0 Sunday
  switch (type) {
    case 1: case 17: start = 0; break;
    case 2: case 11: start = 1; break;
    case 12: case 13: case 14: case 15: case 16: start = type - 10; break;
    case 21: {
      // An ISO week belongs to the year of its Thursday. Friday 1 January 2021 leads to Thursday
      // 31 December 2020, which is 365 days after 1 January 2020, so the week is 365 / 7 + 1 = 53.
      const Int64 thursday = day - (Weekday0(day) + 6) % 7 + 3;
      Int64 y, m, d;
      CivilFromDays(thursday, y, m, d);
      return FormulaResult(static_cast<double>((thursday - DaysFromCivil(y, 1, 1)) / 7 + 1));
    }
    default: return Err(ExcelError::Num);
  }
  Int64 y, m, d;
  CivilFromDays(day, y, m, d);
  const Int64 jan1 = DaysFromCivil(y, 1, 1);
  // The number of days by which the first week began before 1 January. In 2024 that day is a
  // Monday, so weeks from Sunday give 1: 6 January is still in week 1 and 7 January starts week 2.
  const Int64 offset = ((Weekday0(jan1) - start) % 7 + 7) % 7;
  return FormulaResult(static_cast<double>((day - jan1 + offset) / 7 + 1));
}

KYV_EXCEL_FUNCTION(ISOWEEKNUM, "isoweeknum") {
  KYV_ARG_CHECK(args.size() == 1);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err(ExcelError::Num);
  const Int64 day = static_cast<Int64>(std::floor(*s));
  // The same reckoning as type 21 of WEEKNUM, and the two should stay alike. Monday 30 December
  // 2024 has its Thursday on 2 January 2025 and is therefore in week 1.
  const Int64 thursday = day - (Weekday0(day) + 6) % 7 + 3;
  Int64 y, m, d;
  CivilFromDays(thursday, y, m, d);
  return FormulaResult(static_cast<double>((thursday - DaysFromCivil(y, 1, 1)) / 7 + 1));
}

KYV_EXCEL_FUNCTION(DAYS, "days") {
  KYV_ARG_CHECK(args.size() == 2);
  auto e = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  if (!e || !b) return Err(ExcelError::Num);
  // The end date is the first argument. Times are dropped from both, so the result is a whole
  // number, negative when the end comes first.
  return FormulaResult(std::floor(*e) - std::floor(*b));
}

namespace {
// Days between two dates on a calendar of twelve 30-day months, the US
// (NASD) rule by default, the European one when asked.
double Days360(Civil a, Civil b, bool european) {
  auto last_of_february = [](const Civil& c) { return c.m == 2 && c.d == DaysInMonth(c.y, 2); };
  if (european) {
    if (a.d == 31) a.d = 30;
    if (b.d == 31) b.d = 30;
  } else {
    // Must come before the test of the end date, which looks at a.d: from 29 February to 31 March
    // 2024 both days become 30 and the result is 30.
    if (last_of_february(a)) a.d = 30;
    // The end moves to the 30th only if the start is on the 30th or 31st. From 15 January to 31
    // March the US rule gives 76 days, the European one 75.
    if (b.d == 31 && a.d >= 30) b.d = 30;
    if (a.d == 31) a.d = 30;
  }
  return static_cast<double>((b.y - a.y) * 360 + (b.m - a.m) * 30 + (b.d - a.d));
}
}  // namespace

KYV_EXCEL_FUNCTION(DAYS360, "days360") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto a = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  if (!a || !b) return Err(ExcelError::Num);
  return FormulaResult(Days360(ToCivil(*a), ToCivil(*b), FlagArg(args, 2, false, caller)));
}

double YearFraction(Int64 da, Int64 db, int basis) {
  // The order of the dates does not matter: the result is not negative, and the cases below may
  // take s as the earlier one.
  if (da > db) std::swap(da, db);
  Civil s{}, e{};
  CivilFromDays(da, s.y, s.m, s.d);
  CivilFromDays(db, e.y, e.m, e.d);
  const double days = static_cast<double>(db - da);
  auto leap = [](Int64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  switch (static_cast<int>(basis)) {
    case 0: {
      // The US rule of this function: both last days of February count as the 30th.
      Civil x = s, y = e;
      // Both tests are made before any day is changed. From 28 February 2023 to 29 February 2024
      // this yields exactly 360 days, where Days360 with its US rule yields 359.
      const bool x_feb = x.m == 2 && x.d == DaysInMonth(x.y, 2);
      const bool y_feb = y.m == 2 && y.d == DaysInMonth(y.y, 2);
      if (x.d == 31 && y.d == 31) {
        x.d = 30;
        y.d = 30;
      } else if (x.d == 31) {
        x.d = 30;
      } else if (x.d == 30 && y.d == 31) {
        y.d = 30;
      } else if (x_feb && y_feb) {
        x.d = 30;
        y.d = 30;
      } else if (x_feb) {
        x.d = 30;
      }
      return (static_cast<double>((y.y - x.y) * 360 + (y.m - x.m) * 30 + (y.d - x.d)) / 360);
    }
    case 1: {
      double year_days;
      // True up to and including the first anniversary of the start; the year is then taken as 365
      // or 366 days.
      const bool within_a_year = s.y == e.y || (e.y == s.y + 1 && (e.m < s.m || (e.m == s.m && e.d <= s.d)));
      if (within_a_year) {
        bool spans_leap_day = false;
        if (s.y == e.y) {
          spans_leap_day = leap(s.y);
        } else {
          // A 29 February between the dates makes it a leap year.
          if (leap(s.y) && (s.m < 3)) spans_leap_day = true;
          // From 1 July 2023 to 1 March 2024 the end lies past 29 February, so 244 days are
          // divided by 366.
          if (leap(e.y) && (e.m > 2 || (e.m == 2 && e.d == 29))) spans_leap_day = true;
        }
        year_days = spans_leap_day ? 366 : 365;
      } else {
        // Longer spans use the mean length of all calendar years touched: from 2020 into 2022 that
        // is 1096 / 3, about 365.33 days.
        const double years = static_cast<double>(e.y - s.y + 1);
        const double total = static_cast<double>(DaysFromCivil(e.y + 1, 1, 1) - DaysFromCivil(s.y, 1, 1));
        year_days = total / years;
      }
      return (days / year_days);
    }
    case 2: return (days / 360);
    case 3: return (days / 365);
    // Basis 4 arrives here, and so would any other number, which is why YEARFRAC checks the range
    // first.
    default: return Days360(s, e, true) / 360;
  }
}

// The fraction of a year between two dates by the day-count basis: 0 US
// 30/360, 1 actual/actual, 2 actual/360, 3 actual/365, 4 European 30/360.
KYV_EXCEL_FUNCTION(YEARFRAC, "yearfrac") {
  KYV_ARG_CHECK(args.size() == 2 || args.size() == 3);
  auto a = SerialArg(args, 0, caller);
  auto b = SerialArg(args, 1, caller);
  if (!a || !b) return Err(ExcelError::Num);
  double basis = 0;
  if (args.size() == 3 && !args[2].IsEmpty()) basis = std::trunc(NumberArg(args, 2, caller));
  if (basis < 0 || basis > 4) return Err(ExcelError::Num);
  return FormulaResult(YearFraction(static_cast<Int64>(std::floor(*a)), static_cast<Int64>(std::floor(*b)),
                                    static_cast<int>(basis)));
}


// The time of day a text gives, as a fraction of a day.
KYV_EXCEL_FUNCTION(TIMEVALUE, "timevalue") {
  KYV_ARG_CHECK(args.size() == 1);
  auto t = ToText(args[0], caller);
  if (!t) return Err(ExcelError::Value);
  auto serial = SerialFromText(*t);
  if (!serial) return Err(ExcelError::Value);
  // Drops the date and any full days: "2024-03-05 06:00" gives 0.25, and a date without a time
  // gives 0.
  return FormulaResult(*serial - std::floor(*serial));
}

// Functions with a dot in their name, such as "workday.intl", carry an underscore in the C++ name,
// so the text here is not just the identifier in lower case.
void RegisterDateFunctions(FunctionRegistry& r) {
  KYV_REGISTER(r, DATE, "date");
  KYV_REGISTER(r, TIME, "time");
  KYV_REGISTER(r, YEAR, "year");
  KYV_REGISTER(r, MONTH, "month");
  KYV_REGISTER(r, DAY, "day");
  KYV_REGISTER(r, HOUR, "hour");
  KYV_REGISTER(r, MINUTE, "minute");
  KYV_REGISTER(r, SECOND, "second");
  KYV_REGISTER(r, WEEKDAY, "weekday");
  KYV_REGISTER(r, TODAY, "today");
  KYV_REGISTER(r, NOW, "now");
  KYV_REGISTER(r, EDATE, "edate");
  KYV_REGISTER(r, EOMONTH, "eomonth");
  KYV_REGISTER(r, DATEVALUE, "datevalue");
  KYV_REGISTER(r, DATEDIF, "datedif");
  KYV_REGISTER(r, NETWORKDAYS, "networkdays");
  KYV_REGISTER(r, WORKDAY, "workday");
  KYV_REGISTER(r, WORKDAY_INTL, "workday.intl");
  KYV_REGISTER(r, NETWORKDAYS_INTL, "networkdays.intl");
  KYV_REGISTER(r, WEEKNUM, "weeknum");
  KYV_REGISTER(r, ISOWEEKNUM, "isoweeknum");
  KYV_REGISTER(r, DAYS, "days");
  KYV_REGISTER(r, DAYS360, "days360");
  KYV_REGISTER(r, YEARFRAC, "yearfrac");
  KYV_REGISTER(r, TIMEVALUE, "timevalue");
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
