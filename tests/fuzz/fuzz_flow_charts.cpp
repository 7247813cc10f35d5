// Input bytes build charts (kinds, groupings, display types, values with
// NaN, infinities and huge numbers, axis units and log bases, bins,
// trendline orders and periods, label flags, sizes and positions), which
// are paginated into the null stream under a page cap; gradients, border
// records and category levels too. The charts' flow records are then read
// back into a second document, which is paginated as well.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/Exception.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "support/FuzzBytes.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Adds chart values and texts to the byte source. Both draw on the same input as Byte and Int, so
// adding or moving one read changes what all later reads get from a saved input.
struct Reader : fuzz::FuzzBytes {
  // Small numbers mostly, and now and then the values that break maths.
  double Value() {
    // Remainders 0 to 6 give the special values, 1e-320 being a subnormal. The other nine read two
    // more bytes as a signed 16-bit number in eighths, from -4096 to 4095.875: two bytes of 1 give
    // 257 / 8 = 32.125.
    switch (Byte() % 16) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return HUGE_VAL;
      case 2: return -HUGE_VAL;
      case 3: return 1e308;
      case 4: return -1e308;
      case 5: return 1e-320;
      case 6: return 0;
      default: return static_cast<double>(static_cast<int16_t>((Byte() << 8) | Byte())) / 8.0;
    }
  }
  std::string Text() {
    static const char* const kTexts[] = {"", "Alpha", "2020-01-05", "2021-12-31", "12.5", "a much longer category name",
                                         "\xE4\xB8\xAD\xE6\x96\x87", "-3"};
    // The 8 is the length of kTexts written out, so the two must change together; a shorter table
    // would be read past its end.
    return kTexts[Byte() % 8];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{{data, size}};
  SimpleFlowDocument doc;
  DocumentSection* section = doc.GetCurrentSection();
  // Up to three charts, fewer once the input runs out. Empty input leaves a document without
  // charts, which still goes through both paginations.
  for (int chart_index = 0; chart_index < 3 && in.n > 0; ++chart_index) {
    SimpleChart* chart = section->AddChart();
    // Mostly sizes that draw something, now and then a hostile one.
    const bool hostile = in.Byte() % 16 == 0;
    // The unsigned cast keeps the remainder from going negative: -1 becomes 4294967295, whose
    // remainder is 7295, so the width is 9295. Ordinary widths lie in 2000 to 21999 and heights in
    // 2000 to 27999; a hostile size is the Int() value as it comes.
    chart->SetWidth(hostile ? in.Int() : 2000 + static_cast<Int32>(static_cast<UInt32>(in.Int()) % 20000));
    chart->SetHeight(hostile ? in.Int() : 2000 + static_cast<Int32>(static_cast<UInt32>(in.Int()) % 26000));
    chart->SetElementPadding(in.Int() % 2000);
    chart->SetHoleSize(in.Value()).SetFirstSliceAngle(in.Value());
    chart->SetDisplayBlanksAs(in.Byte() % 4);
    // Point indexes further down can be whole Int() values, so the categories of a chart may span
    // billions; the limit is set on ordinary and hostile charts alike.
    chart->SetMaxCategoryWalk(2000);
    if (in.Byte() & 1) chart->Title().SetText(StringRef(in.Text()));
    chart->Legend().SetShowLegend(in.Byte() & 1);
    chart->Legend().SetLegendPosition(in.Byte() % 7);
    if (in.Byte() % 4 == 0) {
      SimpleChartOffsetPartInfo& info = chart->CreateOffsetPartInfo();
      info.SetSplitType(in.Byte() % 6);
      info.SetSplitPos(in.Value());
      info.SetGapWidth(in.Value());
      info.SetSecondPieSize(in.Value());
    }
    if (in.Byte() % 4 == 0) chart->CreateHiLowLines().SetColor(0xFF000000).SetThickness(in.Value());
    if (in.Byte() % 4 == 0) {
      chart->CreateBorders().GetBorder(in.Byte() % 4).SetThickness(in.Int() % 400).SetStyle(Single);
      chart->Legend().CreateBorders().SetBackground(static_cast<UInt32>(in.Int()));
      chart->Axes().CreateBorders().SetRelativeArcSize(in.Value());
    }
    for (Int32 id = 1; id <= 2; ++id) {
      SimpleChartAxis& axis = chart->Axes().Axis(id);
      // Only axis 1 can be a category axis. For axis 2 the && stops before Byte(), so the two axes
      // use up different numbers of bytes.
      axis.SetIsCategoryAxis(id == 1 && (in.Byte() & 1));
      // Each axis names the other as its crossing axis: 3 - 1 = 2 and 3 - 2 = 1.
      axis.SetCrossAxisId(3 - id);
      axis.SetTimeAxis(in.Byte() % 4 == 0);
      axis.SetMajorUnit(in.Value()).SetMinorUnit(in.Value()).SetLogBase(in.Value());
      // Both limits are optional and drawn apart, so the minimum may lie above the maximum, and
      // either may be NaN or infinite.
      if (in.Byte() & 1) axis.SetMaxValue(in.Value());
      if (in.Byte() & 1) axis.SetMinValue(in.Value());
      axis.SetDisplayUnit(in.Value()).SetReversed(in.Byte() & 1);
      axis.SetTickMark(in.Byte() % 5).SetMinorTickMark(in.Byte() % 5).SetTickLabelPosition(in.Byte() % 5);
      axis.SetIntervalBetweenLabels(in.Byte() % 4).SetIntervalBetweenMarks(in.Byte() % 4);
      axis.SetColumnGapWidth(in.Value()).SetSeriesOverlap(in.Int() % 300);
      axis.SetBaseTimeUnit(in.Byte() % 5).SetMajorTimeUnit(in.Byte() % 5);
      axis.MajorGridlinesObject().SetColor(0xFF808080).SetThickness(in.Byte() % 3);
      if (in.Byte() & 1) axis.SetCrossAtValue(in.Value());
      std::map<Int32, std::string> categories;
      const int count = in.Byte() % 12;
      // Keys fall in 0 to 19 with gaps between them, and a repeated key keeps its last text.
      for (int k = 0; k < count; ++k) categories[in.Byte() % 20] = in.Text();
      if (id == 1) axis.SetCategories(in.Byte() % 3, categories);
      if (in.Byte() % 8 == 0) axis.Title().SetText(StringRef(in.Text()));
    }
    const int series_count = 1 + in.Byte() % 4;
    for (int s = 0; s < series_count; ++s) {
      SimpleChartDataSeries* series = chart->AddSeries();
      series->SetOption(1 + in.Byte() % 14).SetGrouping(1 + in.Byte() % 3).SetGroupIndex(in.Byte() % 2);
      series->SetDisplayType(in.Byte() % 6).SetFillArea(in.Byte() & 1).SetSmoothLine(in.Byte() & 1);
      // Ids run from 0 to 2, and 0 is neither of the two axes set up above.
      series->SetValueAxisId(in.Byte() % 3).SetDomainAxisId(in.Byte() % 3);
      series->SetMarkerStyle(in.Byte() % 14).SetMarkerSize(in.Value()).SetPointExplosion(in.Int() % 500);
      series->Fill().SetColor(static_cast<UInt32>(in.Int()));
      series->Line().SetColor(static_cast<UInt32>(in.Int())).SetThickness(in.Value());
      // The three maps share point indexes: xs and bubbles get entries only at indexes that values
      // has too, so they may be sparser than it.
      std::map<Int32, double> values, xs, bubbles;
      const int points = in.Byte() % 24;
      for (int k = 0; k < points; ++k) {
        // A byte with its top bit set takes a whole Int() as the index, far off or negative;
        // otherwise the index is 0 to 31. For example, 0x25 is 37 and gives 5.
        const Int32 index = (in.Byte() & 0x80) ? in.Int() : in.Byte() % 32;
        values[index] = in.Value();
        if (in.Byte() & 1) xs[index] = in.Value();
        if (in.Byte() & 1) bubbles[index] = in.Value();
      }
      // The second argument is drawn apart from the map, so it need not agree with the number of
      // points or their highest index.
      series->SetData(values, static_cast<UInt32>(in.Int()));
      series->SetDataDomain(xs);
      series->SetMarkerData(bubbles);
      series->SetBubbleScale(in.Value()).SetDisplayNegativeMarker(in.Byte() & 1);
      SimpleChartTrendline& t = series->Trendline();
      t.SetType(in.Byte() % 8);
      t.SetPolylineOrder(in.Byte());
      t.SetMovingAvgPeriod(in.Byte());
      t.SetForwardForecastPeriods(in.Value());
      t.SetBackwardForecastPeriods(in.Value());
      t.SetDisplayEquation(in.Byte() & 1);
      t.SetDisplayRSqr(in.Byte() & 1);
      if (in.Byte() & 1) {
        const double intercept = in.Value();
        t.SetIntercept(&intercept);
      }
      if (in.Byte() % 4 == 0) {
        SimpleChartErrorBars& bars = series->AddErrorBars();
        bars.SetErrorBarsType(in.Byte() % 4);
        bars.SetValueType(in.Byte() % 6);
        bars.SetValue(in.Value());
        bars.SetIsVertical(in.Byte() & 1);
      }
      if (in.Byte() % 3 == 0) {
        // Each setting is optional by itself, so a bin size and a bin count can both be present,
        // or neither, and underflow may exceed overflow.
        SimpleChartDataSeriesBinning& b = series->CreateBinning();
        if (in.Byte() & 1) b.SetBinSize(in.Value());
        if (in.Byte() & 1) b.SetNumBins(static_cast<UInt32>(in.Int()));
        if (in.Byte() & 1) b.SetUnderflow(in.Value());
        if (in.Byte() & 1) b.SetOverflow(in.Value());
        b.SetClosedRight(in.Byte() & 1);
      }
      series->SetSkipBinning(in.Byte() % 4 == 0);
      // One byte switches the label and fill options independently, so they combine freely: 0x21
      // shows all data labels and also colours a single point.
      const uint8_t flags = in.Byte();
      if (flags & 1) series->SetShowAllDataLabels(true);
      if (flags & 2) series->SetShowAllDataLabelPercentages(true);
      if (flags & 4) series->SetShowAllDataLabelCategories(true);
      if (flags & 8) series->SetShowAllDataLabelSeries(true);
      if (flags & 16) {
        SimpleChartDataLabel& label = series->DataLabel(in.Byte() % 32);
        label.SetShowValue(true).SetLabelPosition(in.Byte() % 11);
        label.SetLabelWidth(in.Int() % 100000);
        label.SetLabelHeight(in.Int() % 100000);
        label.SetXPositionOffset(in.Int() % 100000);
        label.SetYPositionOffset(in.Int() % 100000);
        label.SetFormatCode(StringRef(in.Byte() & 1 ? "0.00%" : "[Red]#,##0;(0)"));
      }
      if (flags & 32) series->PointFill(in.Byte() % 32).SetColor(static_cast<UInt32>(in.Int()));
      if (flags & 64) {
        // Zero to four stops, with offsets straight from Value(), so they can be unsorted, NaN or
        // far outside the usual range. Fill and line get the same gradient.
        ChartGradient g;
        g.angle = in.Value();
        g.gradient.m_type = 1 + in.Byte() % 2;
        const int stops = in.Byte() % 5;
        for (int k = 0; k < stops; ++k) g.gradient.m_stops.push_back({in.Value(), static_cast<UInt32>(in.Int())});
        series->Fill().SetGradient(&g);
        series->Line().SetGradient(&g);
      }
    }
  }
  // Runs one document through pagination with a fresh description and run info, so nothing carries
  // over between the two calls. Catching inside the lambda means that a failure on the first
  // document still lets its records be written and read back.
  auto paginate = [](SimpleFlowDocument& d) {
    PaginationDescription description(d.GetDefaultSectionDescription());
    ConversionRunInfo info;
    try {
      std::unique_ptr<SimplePagination> pagination = d.CreatePagination(description, NullContentStream::Shared(), &info);
      // The cap has to be in place before the first page, since the loop below stops only when
      // PaginateNextPage returns false or throws.
      pagination->SetPageCap(16);
      while (pagination->PaginateNextPage()) {
      }
      pagination->Finish();
    } catch (const Common::Exception&) {
    }
  };
  paginate(doc);
  // Writing and replaying the records happen outside the lambda, so they need a handler of their
  // own for the library's exceptions.
  try {
    BinaryKeyValueSerializer records;
    doc.Serialize(records, 0);
    SimpleFlowDocument back;
    // The reader fills the body of back by reference while Replay feeds it the records, so back
    // must exist before the reader and is paginated only after the replay.
    ElementDeserializer reader(*back.GetBody(), ElementDeserializer::kReadDocumentStyles);
    records.Replay(reader);
    paginate(back);
  } catch (const Common::Exception&) {
  }
  return 0;
}
