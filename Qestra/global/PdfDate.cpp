/*
 * Reads PDF date texts into broken-down universal time, formats them with strftime and writes such
 * texts from a local time. Parsing takes fields from fixed positions, checks them, counts seconds
 * from 1970 with the offset added, and converts back, so carries across days, months and years
 * need no special cases. The current date is kept in a buffer per thread, which the next call on
 * that thread overwrites.
 */
#include "Qestra/global/PdfDate.h"

#include <cstdio>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

constexpr size_t kWorkSize = 200;

int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, int m, int d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969, the
  // era 4, the year in it 369 and the day 306; that makes 719468 days, so the result is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out leap days, so the era's last day, 146096, still falls in year 399 and
  // not 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yoe + era * 400 + (*m <= 2));
}

thread_local char t_date_text[100];

}  // namespace

int yzvParsePdfDate(std::tm* time, const char* date, char* work) {
  if (!time || !date) return -1;
  char local[kWorkSize];
  char* text = work ? work : local;
  std::strncpy(text, date, kWorkSize - 1);
  text[kWorkSize - 1] = '\0';
  // Source and target overlap, so memmove is needed; the extra 1 moves the terminator along.
  if (text[0] == 'D' && text[1] == ':') std::memmove(text, text + 2, std::strlen(text + 2) + 1);
  const size_t length = std::strlen(text);
  size_t digits = 0;
  while (IsDigit(text[digits])) ++digits;
  if (digits < 14) return -1;

  int offset_hours = 0;
  int offset_minutes = 0;
  // Minutes are optional: "+05" and "+05'30'" are both read. With 'Z' or nothing here the offset
  // stays zero.
  if ((text[14] == '+' || text[14] == '-') && length >= 17) {
    if (!IsDigit(text[15]) || !IsDigit(text[16])) return -1;
    offset_hours = TwoDigits(text + 15);
    if (text[17] == '\'' && length > 19) {
      if (!IsDigit(text[18]) || !IsDigit(text[19])) return -1;
      offset_minutes = TwoDigits(text + 18);
    }
    // Refused rather than wrapped into a neighbouring day.
    if (offset_hours > 23 || offset_minutes > 59) return -1;
    // The fields are local to the offset: universal time is behind an east offset.
    if (text[14] == '+') {
      offset_hours = -offset_hours;
      offset_minutes = -offset_minutes;
    }
  }

  const int year = TwoDigits(text) * 100 + TwoDigits(text + 2);
  const int month = TwoDigits(text + 4);
  const int day = TwoDigits(text + 6);
  const int hour = TwoDigits(text + 8);
  const int minute = TwoDigits(text + 10);
  const int second = TwoDigits(text + 12);
  // The month is tested first because DaysInMonth uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return -1;
  }

  // Normalised by arithmetic rather than mktime, whose result would depend
  // on the machine's time zone and its daylight-saving rules.
  long long seconds = DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second +
                      offset_hours * 3600LL + offset_minutes * 60LL;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division rounds towards zero, so times before 1970 need a step back: -1 second becomes day -1
  // and 86399 seconds.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  *time = std::tm{};
  time->tm_year = y - 1900;
  time->tm_mon = m - 1;
  time->tm_mday = d;
  time->tm_hour = int(rest / 3600);
  time->tm_min = int(rest % 3600 / 60);
  time->tm_sec = int(rest % 60);
  // The remainder can be as low as -6, and adding 11 keeps it positive; day 0 gives 4, Thursday.
  time->tm_wday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  time->tm_yday = int(days - DaysFromCivil(y, 1, 1));
  time->tm_isdst = 0;
  return 0;
}

int pdDate2Str(char* destination, const char* format, const char* date) {
  if (!destination || !format || !date) {
    YZV_REPORT(10, "pdDate2Str");
    return 10;
  }
  std::tm time{};
  char work[kWorkSize];
  if (yzvParsePdfDate(&time, date, work) != 0) {
    YZV_REPORT(89, "pdDate2Str");
    return 89;
  }
  char text[199];
  // strftime leaves the buffer undefined when the result does not fit, so it is emptied; the
  // status is still 0. The destination is written only after this.
  if (std::strftime(text, sizeof(text), format, &time) == 0) text[0] = '\0';
  std::strcpy(destination, text);
  return 0;
}

int yzvPdfDateFormat(char* destination, size_t size, const std::tm& local, long offset_seconds) {
  // The text takes 23 characters plus its terminator.
  if (!destination || size < 24) return 10;
  // An offset no zone has (a day or more) is taken as none.
  if (offset_seconds <= -86400 || offset_seconds >= 86400) offset_seconds = 0;
  // The sign is handled apart so that hours and minutes divide as positive numbers: -12600 seconds
  // gives 210 minutes, written "-03'30'".
  const long minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  const char sign = offset_seconds > 0 ? '+' : offset_seconds < 0 ? '-' : 'Z';
  const int n = std::snprintf(destination, size, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                              minutes / 60, minutes % 60);
  return n > 0 && size_t(n) < size ? 0 : 10;
}

const char* yzvPdfDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // With its offset from universal time: a bare local time reads as
  // another hour in every other zone.
  if (now == std::time_t(-1) || !localtime_r(&now, &local) ||
      yzvPdfDateFormat(t_date_text, sizeof t_date_text, local, local.tm_gmtoff) != 0) {
    t_date_text[0] = '\0';
  }
  return t_date_text;
}

const char* yzvDateString() { return yzvPdfDateNow(); }

}  // namespace kyv::Qestra
