/*
 * Holds a calendar date with its offset from universal time and turns it into a PDF date string or
 * an XMP record. Both constructors produce UTC; an offset appears only once a caller sets UT to
 * '+' or '-' and fills the offset fields. Update goes through ToPDFString, so the stored text
 * always has the same form.
 */
#include "PDF/Date.h"

#include <exempi/xmp.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "Common/TextEncoding.h"
#include "Common/UString.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

Date::Date() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (now == static_cast<std::time_t>(-1) || !gmtime_r(&now, &utc)) {
    throw std::runtime_error("could not convert calendar time to UTC time");
  }
  // The C library counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
  // 2024.
  year = static_cast<UInt16>(utc.tm_year + 1900);
  month = static_cast<Int8>(utc.tm_mon + 1);
  day = static_cast<Int8>(utc.tm_mday);
  hour = static_cast<Int8>(utc.tm_hour);
  minute = static_cast<Int8>(utc.tm_min);
  second = static_cast<Int8>(utc.tm_sec);
  UT = 'Z';
}

Date::Date(UInt16 y, Int8 mo, Int8 d, Int8 h, Int8 mi, Int8 s)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), UT('Z') {}

std::string Date::ToPDFString() const {
  char buffer[256];
  if (UT == '+' || UT == '-') {
    std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", year, month, day,
                  hour, minute, second, UT, UT_hour, UT_minutes);
  } else {
    std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02dZ", year, month, day, hour,
                  minute, second);
  }
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

bool Date::Update(SDF::Obj* str) {
  if (!str) return false;
  mp_obj = str;
  const std::string text = ToPDFString();
  str->SetString(UString(text, TextEncoding::kUTF8));
  return true;
}

_XmpDateTime Date::ToXMPDateTime() const {
  XmpDateTime out{};
  out.year = year;
  out.month = month;
  out.day = day;
  out.hour = hour;
  out.minute = minute;
  out.second = second;
  out.nanoSecond = 0;
  out.tzSign = UT == '+' ? 1 : (UT == '-' ? -1 : 0);
  // With UT '+', an offset of 25 hours 70 minutes becomes 23:59. The steps below then keep sign
  // and offset consistent: no sign means no offset, and '-' with 00:00 ends up with sign 0.
  out.tzHour = UT_hour < 0 ? 0 : (UT_hour > 23 ? 23 : UT_hour);
  out.tzMinute = UT_minutes < 0 ? 0 : (UT_minutes >= 60 ? 59 : UT_minutes);
  if (out.tzSign == 0) {
    out.tzHour = 0;
    out.tzMinute = 0;
  } else if (out.tzHour == 0 && out.tzMinute == 0) {
    out.tzSign = 0;
  }
  return out;
}

}  // namespace PDF
}  // namespace kyv
