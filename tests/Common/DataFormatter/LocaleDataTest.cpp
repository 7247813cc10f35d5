#include "Common/DataFormatter/LocaleData.h"

#include <gtest/gtest.h>

namespace kyv::Common {
namespace {

TEST(DataFormatterLocaleTest, NamesMapToEntries) {
  const std::pair<const char*, unsigned> cases[] = {
      {"EN-US", 32}, {"en_us", 32}, {"en", 32},      {"en-GB", 33}, {"en-AU", 5},  {"en-CH", 25},
      {"en-Latn-US", 32}, {"zh-TW", 35}, {"zh-CN", 2}, {"zh-Hant", 2}, {"nn-NO", 18}, {"nn", 0},
      {"ca-ES", 23}, {"ca", 0},      {"pt-CH", 20},   {"", 0},       {"d", 0},     {"xx", 0},
      {"de-DE", 8},  {"de-CH", 27},  {"de ch", 27},   {"fr-CH", 26}, {"it-CH", 28}, {"rm-CH", 29},
      {"id", 12},    {"in", 12},     {"fi", 6},       {"en-ca", 34}, {"\xFF\xFE", 0}};
  for (const auto& [name, index] : cases) EXPECT_EQ(GetLocaleIndex(name), index) << name;
}

TEST(DataFormatterLocaleTest, EntriesStartFromTheDefaults) {
  LocaleData zero, over, far, one;
  zero.Load(0);
  over.Load(36);
  far.Load(1000);
  one.Load(1);
  EXPECT_EQ(zero.m_long_date_format.ToStringRef(), "dddd, mmmm dd, yyyy");
  EXPECT_EQ(over.m_long_date_format.ToStringRef(), zero.m_long_date_format.ToStringRef());
  EXPECT_EQ(far.month_day_names.m_months, zero.month_day_names.m_months);
  EXPECT_EQ(one.m_date_separator2.ToStringRef(), "-");
  EXPECT_EQ(one.m_date_separator.ToStringRef(), "/");
  EXPECT_EQ(one.m_decimal_separator.ToStringRef(), ".");
  EXPECT_EQ(one.month_day_names.m_days, zero.month_day_names.m_days);

  LocaleData ru;
  ru.Load(21);
  ASSERT_EQ(ru.month_day_names.m_days.size(), 7u);
  EXPECT_EQ(ru.month_day_names.m_days[6], "Суббота");
  EXPECT_EQ(ru.m_thousands_separator.ToStringRef(), " ");

  LocaleData reused;
  reused.Load(8);
  EXPECT_EQ(reused.month_day_names.m_months[2], "März");
  EXPECT_EQ(reused.m_long_date_format.ToStringRef(), "dddd, d. MMMM yyyy");
  reused.Load(0);
  EXPECT_EQ(reused.month_day_names.m_months[2], "March");
  EXPECT_EQ(reused.m_decimal_separator.ToStringRef(), ".");

  LocaleData ch;
  ch.Load(27);
  EXPECT_EQ(ch.m_thousands_separator.ToStringRef(), "\xE2\x80\x99");
  EXPECT_EQ(ch.month_day_names.m_months_short[2], "Mär");
}

TEST(DataFormatterLocaleTest, EveryEntryHasFullNameLists) {
  for (unsigned i = 0; i < 36; ++i) {
    LocaleData entry;
    entry.Load(i);
    EXPECT_EQ(entry.month_day_names.m_months.size(), 12u) << i;
    EXPECT_EQ(entry.month_day_names.m_months_short.size(), 12u) << i;
    EXPECT_EQ(entry.month_day_names.m_days.size(), 7u) << i;
    EXPECT_EQ(entry.month_day_names.m_days_short.size(), 7u) << i;
    EXPECT_FALSE(entry.m_long_time_format.ToStringRef().IsEmpty()) << i;
  }
}

TEST(DataFormatterLocaleTest, MoveAssignmentOfNamesToItselfKeepsThem) {
  LocaleData entry;
  entry.Load(3);
  MonthDayNames& names = entry.month_day_names;
  MonthDayNames& alias = names;
  names = std::move(alias);
  EXPECT_EQ(names.m_months[0], "januar");
}

}  // namespace
}  // namespace kyv::Common
