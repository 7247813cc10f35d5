// A chart written as a flow record reads back to the same chart: the dump's
// values, the titles' texts and styles, and the series' points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {
namespace {

// Gives the tests one string per document, so two documents can be compared whole with a single
// equality check. The text is copied into a std::string because the serializer is local and is
// gone once the function returns.
std::string Json(const SimpleFlowDocument& doc, UInt32 options = 0) {
  JsonSerializer json(false, false, true);
  doc.Serialize(json, options);
  return std::string(json.Flush().Data());
}

// Sets something in every part of the chart that a reader must rebuild.
SimpleChart& BuildChart(SimpleFlowDocument& doc) {
  SimpleChart& chart = *doc.GetCurrentSection()->AddChart();
  SimpleParagraphStyle style;
  style.SetFontFace(StringRef("Georgia")).SetFontSize(12);
  chart.SetParagraphStyle(style);
  chart.SetWidth(8000).SetHeight(6000).SetHoleSize(0.4).SetFirstSliceAngle(30).SetDisplayBlanksAs(kBlanksZero);
  // The last colour has alpha 0x80 where the others have 0xFF, so losing the alpha byte on the way
  // would change the dump.
  const UInt32 colours[3] = {0xFF112233u, 0xFF445566u, 0x80778899u};
  chart.SetCategoryFillColors(colours, 3);
  chart.Title().SetText(StringRef("Sales by region"));
  chart.Title().Position().SetXPosition(0.25);
  chart.Title().SetHorizontalJustification(2);
  chart.Legend().SetLegendPosition(kLegendBottom);
  const UInt32 skip[2] = {2, 0};
  chart.Legend().SetEntriesToSkip(skip, 2);
  chart.Axes().PlotAreaFill().SetColor(0xFFEEEEEEu);
  chart.Axes().PlotAreaPosition().SetWidth(0.8);

  SimpleChartAxis& categories = chart.Axes().Axis(1);
  const StringRef names[3] = {StringRef("North"), StringRef("South"), StringRef("East")};
  categories.SetCategories(names, 3).SetIsCategoryAxis(true).SetCrossAxisId(2);
  // This second set, stored under index 1, has a gap: keys 0 and 2 exist but 1 doesn't. A reader
  // that renumbered the entries would move "Q2" to key 1, and the later at(2) would throw.
  categories.SetCategories(1, {{0, "Q1"}, {2, "Q2"}});
  categories.Title().SetText(StringRef("Region"));
  SimpleChartAxis& values = chart.Axes().Axis(2);
  values.SetMaxValue(100).SetMinValue(0).SetMajorUnit(20).SetFormatCode(StringRef("0%")).SetCrossAtMaxValue(true);
  values.SetColumnGapWidth(250).SetLogBase(10).SetTitlePosition(2);
  values.Title().SetText(StringRef("Euros"));
  values.MajorGridlinesObject().SetColor(0xFF808080u).SetThickness(0.5);
  const Int32 dash[2] = {3, 1};
  values.Line().SetDashPattern(dash, 2);

  SimpleChartDataSeries* total = chart.AddSeries();
  const double v[3] = {10, 20, 30};
  // These ids refer to the axes set up above: Axis(2) carries the values and Axis(1) the
  // categories. Change them together.
  total->SetData(v, 3).SetName(StringRef("Total")).SetValueAxisId(2).SetDomainAxisId(1);
  total->SetDisplayType(kSeriesLineMarker).SetSmoothLine(true).SetMarkerStyle(3).SetMarkerSize(8);
  total->Fill().SetColor(0xFF0000FFu);
  ChartGradient shade;
  shade.angle = -45;
  shade.gradient.m_type = eGradientRadial;
  // The stops are deliberately listed from 1.0 down to 0.0, and the angle is negative, so the test
  // can see both being normalised.
  shade.gradient.m_stops = {{1.0, 0x80FFFFFFu}, {0.0, 0xFF102030u}};
  total->Fill().SetGradient(&shade);
  chart.SeriesLines().SetGradient(&shade);
  total->PointFill(1).SetColor(0xFFFF0000u);
  total->PointLine(2).SetThickness(3);
  total->SetPointMarkerStyle(0, 5);
  total->SetCategory(0, StringRef("first"));
  total->DataLabel(1).SetShowValue(true).SetShowCategoryName(true);
  total->DataLabel(1).SetLabelWidth(400);
  total->DataLabel(1).SetSeparator("\n");
  total->Trendline().SetType(kTrendlinePoly);
  total->Trendline().SetPolylineOrder(3);
  total->Trendline().SetDisplayEquation(true);
  const double intercept = 2.5;
  total->Trendline().SetIntercept(&intercept);
  SimpleChartErrorBars& bars = total->AddErrorBars();
  bars.SetValueType(kErrorCustom);
  bars.SetCustomPlusValues({{0, 1.5}, {2, 0.5}});

  SimpleChartDataSeries* histogram = chart.AddSeries();
  histogram->SetData(v, 3).SetOption(kOptionClusteredColumn);
  histogram->CreateBinning().SetBinSize(2.5);
  // The second call has to return the binning made by the line before. A fresh object would lose
  // the bin size of 2.5 that the test looks for.
  histogram->CreateBinning().SetOverflow(25);

  chart.CreateOffsetPartInfo().SetSplitPos(2);
  // OffsetPartInfo() is dereferenced unchecked here, which relies on the Create call just before
  // it.
  chart.OffsetPartInfo()->ConnectorLines().SetColor(0xFF00FF00u);
  chart.CreateHiLowLines().SetThickness(2);
  chart.CreateBorders().GetBorder(1).SetThickness(20).SetStyle(Single).SetColor(0xFF010203u);
  chart.Legend().CreateBorders().SetBackground(0x80FFFF00u);
  values.CreateBorders().SetRelativeArcSize(0.1);
  chart.Title().GetOrCreateBorders().SetBackground(0xFF00FFFFu);
  return chart;
}

// The check runs in stages: equal dumps first, then single values of the rebuilt model, then a
// copy of it, and last its layout. Pointers are mostly tested with ASSERT_NE, which ends the test
// before a null one is dereferenced, while EXPECT lets the remaining checks run.
TEST(ChartRoundTrip, EveryPartReadsBackToTheSameChart) {
  SimpleFlowDocument src;
  SimpleChart& chart = BuildChart(src);
  // Has to come before the dump and the records are taken, or the flag would be missing from them.
  chart.SetFlags(ElementFlag::kHidden);
  const std::string written = Json(src);

  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  // Replay plays the recorded calls into the reader, which builds the elements in dst as they
  // arrive. Nothing can be checked in dst before this line.
  records.Replay(reader);

  EXPECT_EQ(Json(dst), written);
  EXPECT_EQ(Json(dst, 1), Json(src, 1));

  // The model itself, not only its record.
  const iContentElement* first = dst.GetCurrentSection()->FirstChild();
  // The cast gives null when the first child is missing or is some other kind of element, and the
  // next line catches both cases.
  const auto* back = dynamic_cast<const SimpleChart*>(first);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFlags(), static_cast<UInt32>(ElementFlag::kHidden));
  EXPECT_EQ(back->Title().Text(), "Sales by region");
  EXPECT_EQ(back->Title().ParagraphStyle().GetFontSize(), chart.Title().ParagraphStyle().GetFontSize());
  ASSERT_NE(back->Axes().FindAxis(2), nullptr);
  EXPECT_EQ(back->Axes().FindAxis(2)->Title().Text(), "Euros");
  EXPECT_TRUE(back->Axes().FindAxis(2)->CrossAtMaxValue());
  // BuildChart sets no crossing value for axis 1, and NaN stands for that. It needs isnan because
  // NaN compares unequal even to itself, so EXPECT_EQ would fail.
  EXPECT_TRUE(std::isnan(back->Axes().FindAxis(1)->CrossAtValue()));
  EXPECT_EQ(back->Axes().FindAxis(1)->Categories(1).at(2), "Q2");
  ASSERT_EQ(back->SeriesCount(), 2u);
  const SimpleChartDataSeries& s = *back->Series(0);
  EXPECT_EQ(s.PointCount(), 3u);
  EXPECT_EQ(s.Category(0), "first");
  ASSERT_NE(s.FindPointFill(1), nullptr);
  EXPECT_EQ(s.FindPointFill(1)->Color(), 0xFFFF0000u);
  // Point 2 was given a line but no fill. The lookup must report null here and not fall back to
  // the fill of point 1 or of the series.
  EXPECT_EQ(s.FindPointFill(2), nullptr);
  // Gradients keep their kind and stops, sorted, at an angle within 0..360.
  ASSERT_NE(s.Fill().GetGradient(), nullptr);
  EXPECT_EQ(s.Fill().GetGradient()->gradient.m_type, eGradientRadial);
  // The angle was set to -45, and -45 + 360 = 315.
  EXPECT_EQ(s.Fill().GetGradient()->angle, 315);
  ASSERT_EQ(s.Fill().GetGradient()->gradient.m_stops.size(), 2u);
  // The stop at 0.0 was supplied second but now comes first.
  EXPECT_EQ(s.Fill().GetGradient()->gradient.m_stops[0].argb, 0xFF102030u);
  EXPECT_EQ(s.Fill().GetGradient()->gradient.m_stops[1].argb, 0x80FFFFFFu);
  ASSERT_NE(back->SeriesLines().GetGradient(), nullptr);
  EXPECT_EQ(s.PointMarkerStyle(0), 5);
  ASSERT_NE(s.FindDataLabel(1), nullptr);
  EXPECT_TRUE(s.FindDataLabel(1)->ShowCategoryName());
  EXPECT_EQ(s.FindDataLabel(1)->LabelWidth(), 400);
  // The expected value is wrapped in an optional, so a separator that was never read fails the
  // comparison just as a wrong one does.
  EXPECT_EQ(s.FindDataLabel(1)->Separator(), std::optional<std::string>("\n"));
  EXPECT_EQ(s.Trendline().GetType(), kTrendlinePoly);
  ASSERT_NE(s.Trendline().GetIntercept(), nullptr);
  EXPECT_EQ(*s.Trendline().GetIntercept(), 2.5);
  EXPECT_EQ(s.ErrorBars().at(0)->CustomPlusValues().at(2), 0.5);
  ASSERT_NE(back->Series(1)->Binning(), nullptr);
  EXPECT_EQ(back->Series(1)->Binning()->BinSize(), 2.5);
  // Only a bin size and an overflow were set, so the reader must not make up a bin count.
  EXPECT_FALSE(back->Series(1)->Binning()->HasNumBins());
  EXPECT_EQ(back->OffsetPartInfo()->ConnectorLines().Color(), 0xFF00FF00u);
  ASSERT_NE(back->GetBorders(), nullptr);
  EXPECT_TRUE(back->GetBorders()->IsEqual(*chart.GetBorders()));
  ASSERT_NE(back->Legend().GetBorders(), nullptr);
  EXPECT_EQ(back->Legend().GetBorders()->GetBackground(), 0x80FFFF00u);
  ASSERT_NE(back->Axes().FindAxis(2)->GetBorders(), nullptr);
  EXPECT_EQ(back->Axes().FindAxis(2)->GetBorders()->GetRelativeArcSize(), 0.1);
  // Axis 2 has borders but the group of axes around it has none. A reader that attached the record
  // one level too high would fail here.
  EXPECT_EQ(back->Axes().GetBorders(), nullptr);
  ASSERT_NE(back->Title().GetBorders(), nullptr);
  EXPECT_EQ(back->Title().GetBorders()->GetBackground(), 0xFF00FFFFu);

  // Copies carry the records; copying from a part without one keeps the own.
  SimpleChart duplicate(nullptr, &dst);
  duplicate.CopyFrom(*back);
  ASSERT_NE(duplicate.GetBorders(), nullptr);
  EXPECT_TRUE(duplicate.GetBorders()->IsEqual(*chart.GetBorders()));
  SimpleChartAxes bare(nullptr, &dst);
  SimpleChartAxes& kept = duplicate.Axes();
  kept.CreateBorders().SetBackground(0xFF0000FFu);
  kept.CopyBordersFrom(bare);
  ASSERT_NE(kept.GetBorders(), nullptr);
  EXPECT_EQ(kept.GetBorders()->GetBackground(), 0xFF0000FFu);

  // It still lays out and draws as the original does.
  SimpleChart* copy = const_cast<SimpleChart*>(back);
  copy->Prepare();
  chart.Prepare();
  // Compares only the number of drawing entries, not their contents. Both charts must be prepared
  // first.
  EXPECT_EQ(copy->DrawList().size(), chart.DrawList().size());
}

TEST(ChartRoundTrip, ChartsAmongOtherElementsKeepTheirPlaceAndDamagedValuesKeepDefaults) {
  SimpleFlowDocument src;
  src.GetCurrentSection()->AddParagraph()->AppendText("before");
  BuildChart(src);
  // The paragraph after the chart shows that the reader finds its way back to the section's level
  // once the chart's nested objects have closed.
  src.GetCurrentSection()->AddParagraph()->AppendText("after");
  BinaryKeyValueSerializer records;
  src.Serialize(records, 0);
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetBody(), ElementDeserializer::kReadDocumentStyles);
  records.Replay(reader);
  EXPECT_EQ(Json(dst), Json(src));
  EXPECT_EQ(reader.GetUnresolvedStyleCount(), 0u);

  // A record whose values have the wrong kinds, or are out of range, gives a
  // chart with defaults where they stood.
  SimpleFlowDocument bad;
  ElementDeserializer bad_reader(*bad.GetCurrentSection());
  // The calls a replay would make are written out by hand here. Each Start needs its matching End,
  // in reverse order, or later values land in the wrong object.
  bad_reader.StartObject(StringRef("Document"));
  bad_reader.StartArray(StringRef("Children"));
  bad_reader.StartObject(StringRef(""));
  bad_reader.Put(StringRef("Type"), StringRef("Chart"));
  bad_reader.Put(StringRef("Width"), StringRef("wide"));
  // The right kind of value, but far too large. Height ends up as 0, whereas the oversized
  // ColumnGapWidth below ends up as 500.
  bad_reader.Put(StringRef("Height"), 1e300);
  bad_reader.StartArray(StringRef("DataSeries"));
  bad_reader.StartObject(StringRef(""));
  bad_reader.StartObject(StringRef("Data"));
  bad_reader.Put(StringRef("x"), 1.0);
  // This key is all digits but needs more than 32 bits. Cutting it down to fit would store the
  // value under an unrelated point.
  bad_reader.Put(StringRef("99999999999"), 2.0);
  bad_reader.Put(StringRef("3"), 7.0);
  bad_reader.EndObject();
  bad_reader.Put(StringRef("Name"), 5.0);
  bad_reader.EndObject();
  // A bare number among the series objects. It must not become a series, so the count stays at 1.
  bad_reader.Put(StringRef(""), 1.0);
  bad_reader.EndArray();
  bad_reader.StartObject(StringRef("Axes"));
  // No id is given for this axis, and the checks find it under id 0.
  bad_reader.StartObject(StringRef("Axis"));
  bad_reader.Put(StringRef("CrossAtValue"), std::numeric_limits<double>::quiet_NaN());
  bad_reader.Put(StringRef("ColumnGapWidth"), 1e9);
  bad_reader.EndObject();
  bad_reader.EndObject();
  bad_reader.EndObject();
  bad_reader.EndArray();
  bad_reader.EndObject();
  const auto* chart = dynamic_cast<const SimpleChart*>(bad.GetCurrentSection()->FirstChild());
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Width(), 0);
  EXPECT_EQ(chart->Height(), 0);
  ASSERT_EQ(chart->SeriesCount(), 1u);
  // Of the three keys, "x" is not a number and "99999999999" is too large, so only 3 with the
  // value 7.0 remains.
  EXPECT_EQ(chart->Series(0)->Data().size(), 1u);
  EXPECT_EQ(chart->Series(0)->Data().at(3), 7.0);
  // The number given as a name is dropped, and the first series answers with its generated name.
  EXPECT_EQ(chart->Series(0)->Name(), "Series1");
  ASSERT_NE(chart->Axes().FindAxis(0), nullptr);
  EXPECT_TRUE(std::isnan(chart->Axes().FindAxis(0)->CrossAtValue()));
  EXPECT_EQ(chart->Axes().FindAxis(0)->ColumnGapWidth(), 500);
}

TEST(ChartRoundTrip, DeeplyNestedChartRecordsAreRefused) {
  SimpleFlowDocument dst;
  ElementDeserializer reader(*dst.GetCurrentSection());
  reader.StartObject(StringRef("Document"));
  reader.StartArray(StringRef("Children"));
  reader.StartObject(StringRef(""));
  reader.Put(StringRef("Type"), StringRef("Chart"));
  // The loop stops at the first throw, so the test requires a limit somewhere below 100000 levels
  // without fixing where. An exception not derived from std::exception would fail it.
  EXPECT_THROW(
      {
        for (int i = 0; i < 100000; ++i) reader.StartObject(StringRef("Axes"));
      },
      std::exception);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
