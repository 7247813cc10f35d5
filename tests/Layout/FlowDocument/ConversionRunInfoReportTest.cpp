// The conversion report: messages with their positions, lists, timing
// statistics, the bound on kept messages, and the progress fraction.
#include <gtest/gtest.h>

#include <string>

#include "Layout/FlowDocument/ConversionRunInfo.h"

namespace kyv {
namespace Layout {
namespace {

TEST(ConversionRunInfoReportTest, AnEmptyRunWritesOnlyItsTiming) {
  ConversionRunInfo info;
  const std::string json = info.ToJson();
  // Members with nothing to show, such as Errors, Warnings and the lists, are left out, while
  // total_time and time_stats are written even at zero.
  EXPECT_EQ(json, "{\"total_time\":0.0,\"time_stats\":{}}") << json;
}

TEST(ConversionRunInfoReportTest, ErrorsAndWarningsAreWrittenApartWithTheirSource) {
  ConversionRunInfo info;
  // The path mixes both separators; the report keeps what follows the last one, here Para.cpp.
  info.Report(RunInfoSink::kWarning, "first", StringRef("C:/src\\Layout/impl\\Para.cpp"), 12, 3);
  info.Report(RunInfoSink::kError, "broken", StringRef("/work/Layout/Table.cpp"), 40, 7);
  info.AddWarning("second");
  // Other levels are dropped.
  info.Report(2, "note", StringRef("x.cpp"), 1, 0);
  info.AppendToList("info", "TryConvert");
  info.AppendToList("info", "Convert");
  info.AppendToList("fonts", "Arial");
  EXPECT_EQ(info.Errors().size(), 1u);
  EXPECT_EQ(info.Warnings().size(), 2u);
  const std::string json = info.ToJson();
  EXPECT_NE(json.find("\"Errors\":[{\"msg\":\"broken\",\"file\":\"Table.cpp\",\"line\":40,\"code\":7}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"Warnings\":[{\"msg\":\"first\",\"file\":\"Para.cpp\",\"line\":12,\"code\":3},"
                      "{\"msg\":\"second\",\"file\":\"\",\"line\":0,\"code\":0}]"),
            std::string::npos)
      << json;
  // The list names come out as fonts before info although info was filled first; within a list the
  // entries keep the order they were appended in.
  EXPECT_NE(json.find("\"fonts\":[\"Arial\"],\"info\":[\"TryConvert\",\"Convert\"]"), std::string::npos) << json;
  EXPECT_EQ(json.find("note"), std::string::npos);
  EXPECT_LT(json.find("Errors"), json.find("Warnings"));
}

TEST(ConversionRunInfoReportTest, TimeStatsShareTheTotalTime) {
  ConversionRunInfo info;
  // A 4 s image section with a 2 s shaping section inside it: the image
  // category holds the two seconds before and after.
  info.BookTime(LayoutImage, 1);
  info.BookTime(LayoutTextShaping, 2);
  info.BookTime(LayoutImage, 1);
  // Records without time do not count.
  for (int i = 0; i < 3; ++i) info.BookTime(OOXMLTable, 0);
  const Profiler::SectionStats image = info.TimeStats(LayoutImage);
  EXPECT_EQ(image.count, 2);
  EXPECT_EQ(image.min_seconds, 1);
  EXPECT_EQ(image.max_seconds, 1);
  EXPECT_EQ(image.total_seconds, 2);
  const std::string json = info.ToJson();
  // A share is the category's seconds over the sum of all: 2 / (1 + 2 + 1) is 50 percent.
  // OOXMLTable was booked three times with no time and gets no entry.
  EXPECT_EQ(json,
            "{\"total_time\":4.0,\"time_stats\":{\"LayoutTextShaping\":{\"Percentage\":50.0,\"NumOfRecords\":1},"
            "\"LayoutImage\":{\"Percentage\":50.0,\"NumOfRecords\":2}}}")
      << json;
  EXPECT_STREQ(TimeCategoryName(OOXMLCreateHelperDocument), "OOXMLCreateHelperDocument");
  EXPECT_EQ(kTimeCategoryCount, 17);
}

TEST(ConversionRunInfoReportTest, KeptMessagesAreBoundedAndTheRestCounted) {
  ConversionRunInfo info;
  info.Sink().SetMaxKept(3);
  for (int i = 0; i < 5; ++i) info.AddWarning(std::string("w") + std::to_string(i));
  // Warnings and list entries share one limit: w0 to w2 fill it, so w3, w4 and this entry are the
  // three counted as dropped.
  info.AppendToList("info", "lost");
  EXPECT_EQ(info.Warnings().size(), 3u);
  EXPECT_EQ(info.Sink().Dropped(), 3u);
  const std::string json = info.ToJson();
  EXPECT_NE(json.find("\"dropped_messages\":3"), std::string::npos) << json;
  EXPECT_EQ(json.find("w3"), std::string::npos) << json;
}

TEST(ConversionRunInfoReportTest, ProgressReachesExactlyOne) {
  ConversionRunInfo info;
  EXPECT_EQ(info.ProgressFraction(), 0);
  info.m_progress_totals[1] = 3;
  info.m_progress_amounts[0] = 1;
  // Amounts and totals are summed over their slots before dividing, so amount 1 in slot 0 and
  // total 3 in slot 1 give 1/3.
  EXPECT_DOUBLE_EQ(info.ProgressFraction(), 1.0 / 3);
  // The amounts now add up to 1 + 2 = 3 of 3, through fractions a double cannot hold exactly; the
  // check below is exact, so a result just short of 1 fails.
  info.m_progress_amounts[1] = 0.1 + 0.2 + 1.7;
  EXPECT_EQ(info.ProgressFraction(), 1.0);
  // 6 of 3 is held at 1.
  info.m_progress_amounts[1] = 5;
  EXPECT_EQ(info.ProgressFraction(), 1.0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
