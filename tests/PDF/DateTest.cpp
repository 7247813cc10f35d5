/*
 * Checks how Date turns into PDF text, into a string object and into exempi's XmpDateTime. Two
 * tables fix how the zone letter and its offset are written, including values out of range. The
 * last test places a default date between two clock readings and then passes it through an exempi
 * packet and back.
 */
#include "PDF/Date.h"

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

TEST(DateTest, PDFStringTable) {
  struct Case {
    char ut;
    Int8 ut_hour, ut_minutes;
    Int8 month;
    const char* expected;
  };
  // Fields are printed without a range check: month 13 stays 13, and -1 fills its two places to
  // give 2024-105. A zone letter of 0 is written as Z and its 9 hours and 9 minutes are dropped.
  for (const Case& c : {Case{'Z', 0, 0, 3, "D:20240305140709Z"},
                        Case{'+', 1, 0, 3, "D:20240305140709+01'00'"},
                        Case{'-', 5, 30, 3, "D:20240305140709-05'30'"},
                        Case{0, 9, 9, 3, "D:20240305140709Z"},
                        Case{'Z', 0, 0, 13, "D:20241305140709Z"},
                        Case{'Z', 0, 0, -1, "D:2024-105140709Z"}}) {
    Date d(2024, c.month, 5, 14, 7, 9);
    d.UT = c.ut;
    d.UT_hour = c.ut_hour;
    d.UT_minutes = c.ut_minutes;
    EXPECT_EQ(d.ToPDFString(), c.expected);
  }
}

TEST(DateTest, UpdateWritesTheStringAndRemembersIt) {
  Date d(2024, 3, 5, 14, 7, 9);
  EXPECT_FALSE(d.Update(nullptr));
  EXPECT_EQ(d.GetSDFObj(), nullptr);
  SDF::Str s("old");
  EXPECT_TRUE(d.Update(&s));
  EXPECT_EQ(d.GetSDFObj(), &s);
  EXPECT_EQ(s.GetAsPDFText(), "D:20240305140709Z");
  // A null argument writes nothing and leaves the remembered object in place.
  EXPECT_FALSE(d.Update(nullptr));
  EXPECT_EQ(d.GetSDFObj(), &s);
}

TEST(DateTest, XMPRecordTable) {
  struct Case {
    char ut;
    Int8 hour, minutes;
    Int32 sign, tz_hour, tz_minute;
  };
  // Offsets are clamped, so +30:75 becomes 23:59 and an hour of -56 becomes 0 while its 10 minutes
  // stay. The sign is 0 for Z and for a zero offset, but 30 minutes alone are enough to keep it.
  for (const Case& c : {Case{'-', 5, 0, -1, 5, 0}, Case{'+', 0, 0, 0, 0, 0},
                        Case{'Z', 7, 0, 0, 0, 0}, Case{'+', 30, 75, 1, 23, 59},
                        Case{'+', Int8(-56), 10, 1, 0, 10}, Case{'-', 0, 30, -1, 0, 30}}) {
    Date d(2024, 3, 5, 14, 7, 9);
    d.UT = c.ut;
    d.UT_hour = c.hour;
    d.UT_minutes = c.minutes;
    const XmpDateTime x = d.ToXMPDateTime();
    EXPECT_EQ(x.tzSign, c.sign) << c.ut << int(c.hour);
    EXPECT_EQ(x.tzHour, c.tz_hour) << c.ut << int(c.hour);
    EXPECT_EQ(x.tzMinute, c.tz_minute) << c.ut << int(c.hour);
    EXPECT_EQ(x.year, 2024);
    EXPECT_EQ(x.second, 9);
    EXPECT_EQ(x.nanoSecond, 0);
  }
}

TEST(DateTest, DefaultIsNowInUTCAndExempiReadsIt) {
  const std::time_t before = std::time(nullptr);
  Date d;
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(d.UT, 'Z');
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  // timegm reads the fields as UTC; mktime would shift them by the local zone and miss the bounds.
  const std::time_t made = timegm(&tm);
  EXPECT_GE(made, before);
  EXPECT_LE(made, after);
  const std::string text = d.ToPDFString();
  // Two characters for D:, fourteen digits and the Z make 17.
  ASSERT_EQ(text.size(), 17u);
  EXPECT_EQ(text.back(), 'Z');

  // The library has to be initialised before the packet is made, and the packet is freed before
  // the library is shut down.
  ASSERT_TRUE(xmp_init());
  XmpPtr xmp = xmp_new_empty();
  ASSERT_NE(xmp, nullptr);
  const XmpDateTime in = d.ToXMPDateTime();
  ASSERT_TRUE(xmp_set_property_date(xmp, "http://ns.adobe.com/xap/1.0/", "ModifyDate", &in, 0));
  XmpDateTime out{};
  ASSERT_TRUE(xmp_get_property_date(xmp, "http://ns.adobe.com/xap/1.0/", "ModifyDate", &out,
                                    nullptr));
  EXPECT_EQ(xmp_datetime_compare(const_cast<XmpDateTime*>(&in), &out), 0);
  EXPECT_EQ(out.year, d.year);
  EXPECT_EQ(out.hour, d.hour);
  xmp_free(xmp);
  xmp_terminate();
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
