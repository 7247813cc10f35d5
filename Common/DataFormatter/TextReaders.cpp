// Values and dates read from text: ISO 8601 date-times, common date forms and
// cell-style values.
#include <cmath>
#include <locale>
#include <sstream>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "Common/DataFormatter/DateTimeInternal.h"
#include "Common/DataFormatter/FormatActions.h"

namespace kyv {
namespace Common {
namespace {

using DateTime = DataFormatter::DateTime;

const boost::regex& MonthDateExpression() {
  static const boost::regex re(
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\s*(\\d+)\\s*[,/-]\\s*(\\d{4})",
      boost::regex::perl | boost::regex::icase);
  return re;
}

const boost::regex& NonDigitExpression() {
  static const boost::regex re("[^0-9]");
  return re;
}

const boost::regex& NonNumberExpression() {
  static const boost::regex re("[^\\d\\.\\-eE+]");
  return re;
}

// Text the calendar readers can take: letters, digits and the separators
// they split on. Anything else (a NUL byte, a '*') could only fail there, and
// some such text overflows their digit arithmetic first.
bool IsPlainDateText(const std::string& text) {
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != ' ' && c != ',' && c != '-' && c != '.' && c != '/') return false;
  }
  return !text.empty();
}

CalendarDate FromBoost(const boost::gregorian::date& date) {
  const auto ymd = date.year_month_day();
  return CalendarDate{static_cast<Int32>(ymd.year), static_cast<Int32>(ymd.month),
                      static_cast<Int32>(ymd.day)};
}

}  // namespace

std::optional<DateTime> DataFormatter::ISODateTimeFromString(const std::string& text) {
  try {
    auto* facet = new boost::posix_time::time_input_facet("%Y-%m-%dT%H:%M:%S%F%Q");
    std::istringstream stream(text);
    stream.imbue(std::locale(std::locale::classic(), facet));
    boost::posix_time::ptime read(boost::posix_time::not_a_date_time);
    stream >> read;
    if (read.is_special()) return std::nullopt;
    DateTime result{FromBoost(read.date())};
    const Int64 t = read.time_of_day().total_microseconds();
    if (t < 0 || t >= 86400000000LL) return std::nullopt;
    result.m_hours = static_cast<double>(t / 3600000000LL);
    result.m_minutes = static_cast<double>((t / 60000000LL) % 60);
    result.m_seconds = static_cast<double>((t / 1000000LL) % 60);
    result.m_serial = (result.m_minutes * 60 + result.m_hours * 3600 + result.m_seconds) / 86400 +
                      result.m_day_count;
    return result;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<DateTime> DataFormatter::DateFromString(const std::string& text) {
  try {
    if (IsPlainDateText(text)) {
      const boost::gregorian::date date = Found(text, NonDigitExpression())
                                              ? boost::gregorian::from_string(text)
                                              : boost::gregorian::from_undelimited_string(text);
      if (!date.is_special()) return DateTime(FromBoost(date));
    }
  } catch (...) {
  }
  // A month abbreviation, the day and a four-digit year anywhere in the text.
  // A day or year the calendar does not have gives no value.
  boost::smatch m;
  try {
    if (!boost::regex_search(text, m, MonthDateExpression())) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  const std::string year = m.str(3);
  const std::string day = m.str(2);
  UInt32 y = 0;
  UInt32 d = 0;
  if (!StringRef(year).ToUInt32(&y) || !StringRef(day).ToUInt32(&d)) return std::nullopt;
  if (y < 1400 || y > 10000 || d < 1 || d > 31) return std::nullopt;
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov"};
  Int32 month = 12;
  for (Int32 i = 0; i < 11; ++i)
    if (StringRef(m.str(1)).EqualsNoCase(kMonths[i])) month = i + 1;
  if (!DayExists(y, month, d)) return std::nullopt;
  return DateTime(CalendarDate{static_cast<Int32>(y), month, static_cast<Int32>(d)});
}

std::optional<double> DataFormatter::ValueFromString(const std::string& text) {
  if (text.empty()) return std::nullopt;

  if (text.find(':') != std::string::npos) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t colon = text.find(':', start);
      parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (parts.size() >= 4) return 0.0;
    // Each part is a whole count; negative, non-finite or huge parts are no
    // time, and the sum is taken wide enough never to wrap.
    UInt64 sum = 0;
    for (const std::string& part : parts) {
      const std::optional<double> value = ValueFromString(part);
      if (!value || !std::isfinite(*value) || *value < 0 || *value >= 4294967296.0)
        return std::nullopt;
      sum = sum * 60 + static_cast<UInt64>(*value);
    }
    return static_cast<double>(sum);
  }

  double x = 0;
  if (StringRef(text).ToDouble(&x)) {
    if (!std::isfinite(x)) return std::nullopt;
    return x;
  }
  // A text that is no number as it stands may be a date; only then are the
  // characters that cannot belong to a number dropped.
  if (const std::optional<DateTime> date = DateFromString(text)) return date->m_serial;

  const bool percent = text.front() == '%' || text.back() == '%';
  std::string stripped;
  try {
    stripped = boost::regex_replace(text, NonNumberExpression(), "");
  } catch (...) {
    return std::nullopt;
  }
  if (stripped.empty()) return std::nullopt;
  if (StringRef(stripped).ToDouble(&x) && std::isfinite(x)) return percent ? x / 100 : x;
  return std::nullopt;
}

}  // namespace Common
}  // namespace kyv
