// The chart substream grammar over hand-made record arrays: the places it
// fills, the records it passes over, and the charts it refuses (wrong
// record at a fixed place, cut streams) or cuts short (nesting caps).
#include <gtest/gtest.h>

#include <string>

#include "office_b2x/Spreadsheet/XlsChartKit.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"

namespace kyv::xls_testing {
namespace {

namespace X = b2xtranslator::Spreadsheet::XlsFileFormat;
namespace R = X::Records;

ChartSpec LineChartSpec() {
  ChartSpec spec;
  spec.typeRecord = FlagsRec(0x1018, 0);
  spec.valueRefs = {Area3dToken(0, 0, 2, 1, 1), Area3dToken(0, 0, 2, 2, 2)};
  spec.title = "Sales";
  return spec;
}

TEST(ChartSequencesTest, ReadsTheChartTreeAndStandsAfterItsEof) {
  Bytes stream = ChartSubstream(LineChartSpec());
  Append(stream, NumberRec(0, 0, 1));  // the sheet goes on after the chart
  X::BiffStream s(stream);
  X::ChartSheetSequence chart(&s);
  ASSERT_TRUE(chart.ChartSheetContentSequence->EOFRecord);
  EXPECT_EQ(X::PeekRecordType(s), 0x0203);
  const auto& formats = *chart.ChartSheetContentSequence->ChartFormatsSequence;
  ASSERT_EQ(formats.SeriesFormatSequences.size(), 2u);
  const auto& second = *formats.SeriesFormatSequences[1];
  EXPECT_EQ(second.order, 1);
  ASSERT_EQ(second.AiSequences.size(), 4u);
  ASSERT_TRUE(second.Ai(0)->SeriesText);
  EXPECT_EQ(second.Ai(0)->SeriesText->stText, "Series 2");
  EXPECT_EQ(second.Ai(1)->BRAI->rt, 2);
  ASSERT_EQ(second.Ai(1)->BRAI->formula.size(), 1u);
  EXPECT_EQ(second.Ai(1)->BRAI->formula[0].colFirst, 2);
  ASSERT_TRUE(formats.ShtProps);
  ASSERT_EQ(formats.AxisParentSequences.size(), 1u);
  const auto& parent = *formats.AxisParentSequences[0];
  EXPECT_EQ(parent.AxesSequence->Axes.size(), 2u);
  ASSERT_EQ(parent.CrtSequences.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<R::Line>(parent.CrtSequences[0]->ChartType), nullptr);
  ASSERT_EQ(formats.AttachedLabelSequences.size(), 1u);
  EXPECT_EQ(formats.AttachedLabelSequences[0]->ObjectLink->wLinkObj, 1);
}

TEST(ChartSequencesTest, FutureMarkersAndWrappersChangeNothing) {
  ChartSpec spec = LineChartSpec();
  // A StartObject before the type record and a wrapped Pos in the legend
  // place; the wrapper stands for the record it wraps.
  Bytes wrappedPos{0x51, 0x08, 0, 0};
  Append(wrappedPos, Rec(0x104F, Zeros(20)));
  spec.extraInChart = Rec(0x0854, Zeros(12));
  Append(spec.extraInChart, Rec(0x0851, wrappedPos));
  Bytes stream = BOF(0x0020);
  Append(stream, Rec(0x0850, Zeros(8)));  // ChartFrtInfo after the BOF
  Append(stream, ChartFormats(spec));
  Append(stream, EOFRec());
  X::BiffStream s(stream);
  X::ChartSheetSequence chart(&s);
  EXPECT_EQ(chart.ChartSheetContentSequence->ChartFormatsSequence->SeriesFormatSequences.size(), 2u);
}

TEST(ChartSequencesTest, WrongRecordsAtFixedPlacesRejectTheChart) {
  struct Case {
    const char* what;
    Bytes typeRecord;
    bool shtProps;
  };
  const Case cases[] = {
      {"sheet properties where the type record stands", Rec(0x1044, {0, 0, 0, 0}), true},
      {"an axis record as the group's type", AxisRec(0), true},
      {"no sheet properties", FlagsRec(0x1018, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChartSpec spec = LineChartSpec();
    spec.typeRecord = c.typeRecord;
    spec.withShtProps = c.shtProps;
    X::BiffStream s(ChartSubstream(spec));
    EXPECT_THROW(X::ChartSheetSequence chart(&s), X::ChartGrammarException);
  }
  // The group's type check gives the translator's own message.
  ChartSpec spec = LineChartSpec();
  spec.typeRecord = AxisRec(0);
  X::BiffStream s(ChartSubstream(spec));
  try {
    X::ChartSheetSequence chart(&s);
    FAIL() << "accepted";
  } catch (const X::ChartGrammarException& e) {
    EXPECT_STREQ(e.GetMessage(), "Invalid chart type");
  }
}

TEST(ChartSequencesTest, CutAndShortRecordsFailCleanly) {
  const Bytes whole = ChartSubstream(LineChartSpec());
  // Every cut before the EOF fails as a b2x_exception, never past the bytes.
  for (size_t cut = 0; cut + 4 < whole.size(); cut += 7) {
    SCOPED_TRACE(cut);
    X::BiffStream s(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_THROW(X::ChartSheetSequence chart(&s), b2x_exception);
  }
  // A token count past the body is no formula, and reads nothing beyond it.
  Bytes brai{1, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0x3B};
  X::BiffStream s(Rec(0x1051, brai));
  auto r = X::ReadNextRecordObject(s);
  const auto* b = dynamic_cast<const R::BRAI*>(r.get());
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->formulaParsed);
  EXPECT_TRUE(b->formula.empty());
}

TEST(ChartSequencesTest, DeepBlocksAndNestedChartsStopAtTheirCaps) {
  // 200 nested Begin blocks inside the chart: the block past the cap goes,
  // the chart stays.
  ChartSpec spec = LineChartSpec();
  Bytes deep;
  for (int i = 0; i < 200; ++i) {
    Append(deep, Rec(0x1032, Zeros(4)));
    Append(deep, BeginRec());
  }
  for (int i = 0; i < 200; ++i) Append(deep, EndRec());
  spec.extraInChart = deep;
  {
    X::BiffStream s(ChartSubstream(spec));
    X::ChartSheetSequence chart(&s);
    EXPECT_EQ(chart.ChartSheetContentSequence->ChartFormatsSequence->SeriesFormatSequences.size(), 2u);
    EXPECT_TRUE(s.AtEnd());
  }
  // Ten charts nested in one another's objects: four levels are read, the
  // rest is passed over to the outer EOF.
  Bytes nested;
  for (int i = 0; i < 10; ++i) Append(nested, BOF(0x0020));
  for (int i = 0; i < 10; ++i) Append(nested, EOFRec());
  X::BiffStream s(nested);
  X::ChartSheetSequence chart(&s);
  int depth = 1;
  const X::ChartSheetSequence* at = &chart;
  while (!at->ChartSheetContentSequence->embeddedCharts.empty()) {
    at = at->ChartSheetContentSequence->embeddedCharts[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, X::kMaxChartNesting);
  EXPECT_TRUE(s.AtEnd());
}

TEST(ChartSequencesTest, SeriesDataKeepsItsThreeKindsOnly) {
  ChartSpec spec = LineChartSpec();
  Bytes data = Rec(0x0200, Zeros(14));
  for (UInt16 kind : {1, 7, 2}) {
    Append(data, Rec(0x1065, {static_cast<UInt8>(kind), 0}));
    Append(data, NumberRec(0, 0, kind * 10.0));
    Append(data, LabelRec(1, 0, "k" + std::to_string(kind)));
  }
  spec.seriesData = data;
  X::BiffStream s(ChartSubstream(spec));
  X::ChartSheetSequence chart(&s);
  const auto& d = *chart.ChartSheetContentSequence->SeriesDataSequence;
  EXPECT_EQ(d.values.size(), 2u);  // kind 7 is skipped
  ASSERT_NE(d.Find(1, 0, 0), nullptr);
  EXPECT_EQ(d.Find(1, 0, 0)->number, 10.0);
  ASSERT_NE(d.Find(2, 0, 1), nullptr);
  EXPECT_EQ(d.Find(2, 0, 1)->text, "k2");
  EXPECT_EQ(d.PointCount(2, 0), 2u);
  EXPECT_EQ(d.PointCount(2, 1), 0u);
}

}  // namespace
}  // namespace kyv::xls_testing
