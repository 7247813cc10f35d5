// The action that renders date, time and elapsed-time sections.
#include <algorithm>
#include <cmath>

#include "Common/DataFormatter/DateTimeInternal.h"
#include "Common/DataFormatter/FormatActions.h"
#include "Common/DataFormatter/NumberText.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"

namespace kyv {
namespace Common {
namespace {

// Finds the m codes that mean minutes: those after an h or before an s with no conflicting letter
// between. In "h:mm" and "mm:ss" they are minutes; in "yyyy-mm-dd" nothing matches and mm is left
// for the second pass as the month. The two-letter forms stand before the one-letter forms so that
// "mm" is taken whole.
const boost::regex& FirstPassExpression() {
  static const boost::regex re(
      "((?:am\\/pm)|(?:a\\/p))|(?:(h[^ydsap]*?)mm)|(?:mm([^ydh]*?s))|(?:(h[^ydsap]*?)m)|"
      "(?:m([^ydh]*?s))",
      boost::regex::perl | boost::regex::icase);
  return re;
}

// Tokens of the second pass; "[]" marks an AM/PM code, "[\x01ap]" an "a/p"
// code with its two letters as written.
const boost::regex& SecondPassExpression() {
  // Longer codes come before their shorter forms, since the first alternative that fits wins;
  // otherwise "ss" would be read as two single s codes.
  static const boost::regex re(
      "(s+\\.0+)|(ss)|(s)|(hh)|(h)|(dddd)|(ddd)|(dd)|(d)|(mmmmm)|(mmmm)|(mmm)|(mm)|(m)|(yyyy)|"
      "(yy)|(\\[\\])|(\\[\\x01..\\])",
      boost::regex::perl | boost::regex::icase);
  return re;
}

// Unlike the two passes, the elapsed expressions are case-sensitive and match lower-case letters
// only.
const boost::regex& ElapsedHours() {
  static const boost::regex re("\\[(h+)\\]");
  return re;
}
const boost::regex& ElapsedMinutes() {
  static const boost::regex re("\\[m+\\]");
  return re;
}
const boost::regex& ElapsedSeconds() {
  static const boost::regex re("\\[s+\\]");
  return re;
}
const boost::regex& ElapsedAny() {
  static const boost::regex re("\\[(h+|m+|s+)\\]");
  return re;
}


std::string Plain(double value) { return FormatDouble(value, -1); }

}  // namespace

// Takes the input from the bottom of the variable stack and the pattern from the top, which it
// pops, then pushes one result. Text that is not a number is returned unchanged. The pattern is
// rewritten in two passes: minutes and AM/PM codes first, then the remaining fields.
void FormatAsDateTimeNormal(DataFormatter& object) {
  if (!(object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1))
    throw Exception("object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1",
                    1055, "Common/DataFormatter", "kyv::Common::FormatAsDateTimeNormal", "%s",
                    "object.m_variable_stack.size() > 1 && object.m_variable_stack.back().m_str1");
  const std::string input = object.m_variable_stack.front().m_input;
  // Copied so that the pattern outlasts the pop below.
  std::string s = *object.m_variable_stack.back().m_str1;
  object.m_variable_stack.pop_back();

  double v = 0;
  if (!TryStringToDouble(StringRef(input), &v, -1)) {
    ReturnValue rv;
    rv.m_string = input;
    object.m_return_stack.push(std::move(rv));
    return;
  }
  // Range first, so that no out-of-range double becomes an integer.
  if (!(v >= 0) || v >= static_cast<double>(LastValidDay() + 1)) ThrowYearOutOfRange();

  // The range check keeps this below about 2.6e17, well within Int64.
  const auto micro = static_cast<Int64>(std::floor(v * 86400.0 * 1000000.0 + 0.5));
  // The clock holds whole seconds, rounded to the nearest one: a plain
  // seconds field with fraction digits ("ss.00") shows zeros there, and a
  // fraction is never rounded up into the seconds. Only elapsed seconds
  // ("[ss].00") carry a fraction, from the rounded milliseconds.
  const DataFormatter::DateTime clock(micro);
  const double elapsedMs = std::floor(v * 86400000.0 + 0.5);
  // Elapsed hours and minutes count from the same rounded seconds as the
  // clock fields, so "[h]:mm:ss" never shows 0:00:00 for 3599.6 seconds.
  const double totalSeconds = clock.m_day_count * 86400 + clock.m_hours * 3600 +
                              clock.m_minutes * 60 + clock.m_seconds;

  // The flags must be read before the brackets are stripped, because "[h]:mm" becomes "h:mm" and
  // then looks like a clock pattern.
  const bool elapsedHours = Found(s, ElapsedHours());
  const bool elapsedMinutes = Found(s, ElapsedMinutes());
  const bool elapsedSeconds = Found(s, ElapsedSeconds());
  if (elapsedHours || elapsedMinutes || elapsedSeconds)
    s = boost::regex_replace(s, ElapsedAny(), "$1");

  // Only the bracketed unit gets the running total. For 1.5 days "[h]:mm" shows 36:00 and "[m]"
  // shows 2160.
  const double hours = elapsedHours ? std::floor(totalSeconds / 3600) : clock.m_hours;
  const double minutes = elapsedMinutes ? std::floor(totalSeconds / 60) : clock.m_minutes;
  const double seconds = elapsedSeconds ? elapsedMs / 1000 : clock.m_seconds;

  auto twoDigits = [&](double value) {
    return FormatDigits(object, value, "00", std::string(), 0, -1);
  };

  // Set during the first pass because the hour usually stands before the AM/PM code, and the
  // second pass must know of the code when it reaches the hour.
  bool ampm = false;
  s = ReplaceAll(s, FirstPassExpression(), [&](const boost::smatch& m) -> std::string {
    if (m[1].matched) {
      ampm = true;
      const std::string code = m.str(1);
      // A marker is left instead of the final text, since the M of "AM" would be taken for a month
      // by the second pass. For "A/p" the marker keeps "Ap", so the letters come out as written.
      if (code.size() == 3) return std::string("[\x01") + code[0] + code[2] + "]";
      return "[]";
    }
    if (m[2].matched) return m.str(2) + twoDigits(minutes);
    if (m[3].matched) return twoDigits(minutes) + m.str(3);
    if (m[4].matched) return m.str(4) + Plain(minutes);
    if (m[5].matched) return Plain(minutes) + m.str(5);
    return std::string();
  });

  // Declared outside the block below because the list pointers may refer to it until the second
  // pass ends.
  MonthDayNames localeNames;
  const std::vector<std::string>* months = &object.m_months;
  const std::vector<std::string>* monthsShort = &object.m_months_short;
  const std::vector<std::string>* days = &object.m_days;
  const std::vector<std::string>* daysShort = &object.m_days_short;
  if (!object.m_locale_name.empty()) {
    LocaleData entry;
    entry.Load(GetLocaleIndex(object.m_locale_name));
    localeNames = std::move(entry.month_day_names);
    months = &localeNames.m_months;
    monthsShort = &localeNames.m_months_short;
    days = &localeNames.m_days;
    daysShort = &localeNames.m_days_short;
  }

  // Hour 0 shows as 12 and 13 as 1. The variable hours stays unchanged, because the AM/PM choice
  // still needs it.
  double displayHour = hours;
  if (ampm) {
    if (displayHour > 12)
      displayHour -= 12;
    else if (displayHour == 0)
      displayHour = 12;
  }
  const auto month = static_cast<Int64>(clock.m_month);
  const auto dayOfWeek = static_cast<size_t>(clock.m_day_of_week);
  // A list that is too short yields empty text instead of a read past its end.
  auto name = [](const std::vector<std::string>& list, size_t index) {
    return index < list.size() ? list[index] : std::string();
  };
  static const char* const kEnglishShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

  // Names go in during this pass, whose output is not scanned again, so the letters d, m or s in a
  // name are not taken for codes.
  s = ReplaceAll(s, SecondPassExpression(), [&](const boost::smatch& m) -> std::string {
    const std::string t = m.str(0);
    if (m[1].matched) {
      // "ss.00" is split at the point into the patterns "00" and "00"; the number of zeros after
      // the point is the number of decimals, capped at 1000.
      const size_t point = t.find('.');
      const std::string integerPattern(point, '0');
      const std::string fractionPattern(t.size() - point - 1, '0');
      return FormatDecimalNumber(object, Plain(seconds),
                                 static_cast<int>(std::min<size_t>(fractionPattern.size(), 1000)),
                                 integerPattern, fractionPattern);
    }
    if (m[2].matched) {
      const double sign = seconds > 0 ? 1 : (seconds < 0 ? -1 : 0);
      // Matters for elapsed seconds, which may carry a fraction: 75.5 shows as 76.
      return twoDigits(sign * std::floor(std::fabs(seconds) + 0.5));
    }
    if (m[3].matched) return Plain(RoundHalfAwayFromZero(seconds));
    if (m[4].matched) return twoDigits(displayHour);
    if (m[5].matched) return Plain(displayHour);
    if (m[6].matched) return name(*days, dayOfWeek);
    if (m[7].matched) return name(*daysShort, dayOfWeek);
    if (m[8].matched) return twoDigits(clock.m_day);
    if (m[9].matched) return Plain(clock.m_day);
    // Uses the English initial whatever the locale, so January is "J".
    if (m[10].matched) return std::string(1, kEnglishShort[(month - 1) % 12][0]);
    if (m[11].matched || m[12].matched) {
      if (!(month > 0))
        throw Exception("month > 0", m[11].matched ? 1002 : 1011, "Common/DataFormatter",
                        "kyv::Common::DateTimeNormalFormatter2::operator ()",
                        "month index starts from 1");
      return name(m[11].matched ? *months : *monthsShort, static_cast<size_t>(month - 1));
    }
    if (m[13].matched) return twoDigits(clock.m_month);
    if (m[14].matched) return Plain(clock.m_month);
    if (m[15].matched) return Plain(clock.m_year);
    if (m[16].matched) {
      const std::string year = Plain(clock.m_year);
      return year.size() > 2 ? year.substr(2) : std::string();
    }
    if (m[17].matched) return hours > 11 ? "PM" : "AM";
    // In the marker, t[2] is the morning letter and t[3] the afternoon one.
    if (m[18].matched) return std::string(1, hours > 11 ? t[3] : t[2]);
    return std::string();
  });

  ReturnValue rv;
  rv.m_string = std::move(s);
  object.m_return_stack.push(std::move(rv));
}

}  // namespace Common
}  // namespace kyv
