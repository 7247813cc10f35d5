// Date and time functions over serial numbers (days from 1899-12-30, or from
// 1904-01-01 in a workbook on the 1904 date system).
#include <cmath>
#include <set>

#include "OOXML/ExcelFormula/FunctionSupport.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

constexpr double kMaxSerial = 2958465;  // 9999-12-31

struct Civil {
  Int64 y, m, d;
};

// The serial argument i as a day in the 1899 calendar.
std::optional<double> SerialArg(const Args& args, size_t i, FormulaSolverImpl& caller) {
  KYV_ARG_CHECK(i < args.size());
  auto d = ToNumber(args[i], caller);
  if (!d || std::isnan(*d) || *d < 0 || *d > kMaxSerial + 1) return std::nullopt;
  return *d + DateSystemOffset(caller);
}

Civil ToCivil(double serial) {
  Civil c{};
  CivilFromDays(static_cast<Int64>(std::floor(serial)), c.y, c.m, c.d);
  return c;
}

FormulaResult FromDays(Int64 days, FormulaSolverImpl& caller) {
  double s = static_cast<double>(days) - DateSystemOffset(caller);
  if (s < 0 || s > kMaxSerial) return Err(ExcelError::Num);
  return FormulaResult(s);
}

Int64 DaysInMonth(Int64 y, Int64 m) {
  return DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1);
}

// Whole seconds of the day part.
Int64 ClockSeconds(double serial) {
  double frac = serial - std::floor(serial);
  Int64 s = static_cast<Int64>(std::llround(frac * 86400.0));
  return s >= 86400 ? 86399 : s;
}

Int64 AddMonths(Civil c, Int64 months, bool end_of_month) {
  Int64 total = c.y * 12 + (c.m - 1) + months;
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
  if (!(std::fabs(y) < 1e6 && std::fabs(m) < 1e7 && std::fabs(d) < 1e8)) return Err(ExcelError::Num);
  Int64 yi = static_cast<Int64>(std::trunc(y));
  if (yi < 1900) yi += 1900;  // two-digit years, as spreadsheets read them
  Int64 total = yi * 12 + static_cast<Int64>(std::trunc(m)) - 1;
  Int64 yy = total >= 0 ? total / 12 : -((-total + 11) / 12);
  Int64 mm = total - yy * 12 + 1;
  Int64 days = DaysFromCivil(yy, mm, 1) + static_cast<Int64>(std::trunc(d)) - 1;
  return FromDays(days, caller);
}

KYV_EXCEL_FUNCTION(TIME, "time") {
  KYV_ARG_CHECK(args.size() == 3);
  double h = NumberArg(args, 0, caller), m = NumberArg(args, 1, caller),
         s = NumberArg(args, 2, caller);
  double secs = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
  if (secs < 0 || !std::isfinite(secs)) return Err(ExcelError::Num);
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
    case 2: return FormulaResult(static_cast<double>((w + 6) % 7 + 1));
    case 3: return FormulaResult(static_cast<double>((w + 6) % 7));
    default: return Err(ExcelError::Num);
  }
}

KYV_EXCEL_FUNCTION(TODAY, "today") {
  KYV_ARG_CHECK(args.empty());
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
  return FromDays(AddMonths(ToCivil(*s), static_cast<Int64>(std::trunc(m)), false), caller);
}

KYV_EXCEL_FUNCTION(EOMONTH, "eomonth") {
  KYV_ARG_CHECK(args.size() == 2);
  auto s = SerialArg(args, 0, caller);
  if (!s) return Err();
  double m = NumberArg(args, 1, caller);
  if (!(std::fabs(m) < 1e6)) return Err(ExcelError::Num);
  return FromDays(AddMonths(ToCivil(*s), static_cast<Int64>(std::trunc(m)), true), caller);
}

KYV_EXCEL_FUNCTION(DATEVALUE, "datevalue") {
  KYV_ARG_CHECK(args.size() == 1);
  auto t = ToText(args[0], caller);
  if (!t) return Err();
  try {
    auto d = Common::DataFormatter::DateFromString(*t);
    if (!d || d->m_date == DateTime::kNotADate) return Err(ExcelError::Value);
    return FormulaResult(std::floor(d->m_serial) - DateSystemOffset(caller));
  } catch (...) {
    return Err(ExcelError::Value);
  }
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
  if (e.d < s.d) --months;
  std::string u = ToUpperUtf8(*unit);
  if (u == "D") return FormulaResult(static_cast<double>(db - da));
  if (u == "M") return FormulaResult(static_cast<double>(months));
  if (u == "Y") return FormulaResult(static_cast<double>(months / 12));
  if (u == "YM") return FormulaResult(static_cast<double>(months % 12));
  if (u == "MD") {
    Int64 anchor = AddMonths(s, months, false);
    return FormulaResult(static_cast<double>(db - anchor));
  }
  if (u == "YD") {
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
  std::set<Int64> holidays;
  if (args.size() == 3) {
    double off = DateSystemOffset(caller);
    ForEachValue(args[2], caller, [&](const CellValue& v, bool) {
      auto d = FormulaResultDoubleVisitor{&caller}.Convert(v);
      if (d && v.Kind() != 4) holidays.insert(static_cast<Int64>(std::floor(*d + off)));
      return true;
    });
  }
  auto weekday = [](Int64 d) { return ((d + 6) % 7 + 7) % 7; };  // 0 Sunday
  // Whole weeks first, then the remaining days one by one.
  Int64 total = db - da + 1;
  Int64 count = (total / 7) * 5;
  for (Int64 d = da + (total / 7) * 7; d <= db; ++d) {
    Int64 w = weekday(d);
    if (w != 0 && w != 6) ++count;
  }
  for (Int64 h : holidays) {
    Int64 w = weekday(h);
    if (h >= da && h <= db && w != 0 && w != 6) --count;
  }
  return FormulaResult(sign * static_cast<double>(count));
}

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
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
