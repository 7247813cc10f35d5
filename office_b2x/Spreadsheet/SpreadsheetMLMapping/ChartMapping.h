#pragma once
#include <memory>
#include <string>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"

namespace kyv {
class b2x_XmlWriter;
}
namespace kyv::b2xtranslator::OpenXmlLib {
class OpenXmlPart;
namespace DrawingML {
class ChartPart;
}
}  // namespace kyv::b2xtranslator::OpenXmlLib
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class ChartSheetSequence;
class ChartFormatsSequence;
}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

// The state of one chart: its part, whether it fills a chart sheet, and
// the axis numbers it has handed out (they are the chart's own: two
// conversions in one process write the same numbers).
struct ChartContext {
  OpenXmlLib::DrawingML::ChartPart* chartPart = nullptr;
  const Spreadsheet::XlsFileFormat::ChartSheetSequence* chart = nullptr;
  bool isChartSheet = false;
  Int32 autoColorIndex = 0;
  UInt32 nextAxisId = 0;
  // The number format of the first category cells, which the category
  // axis shows its labels in.
  std::string categoryFormat;
};

// Whether the chart substream has what a chart part is written from: its
// chart formats with at least one chart group.
bool IsWritableChart(const Spreadsheet::XlsFileFormat::ChartSheetSequence& chart);

// Writes the chart part (c:chartSpace) of the chart. The chart must be
// writable (IsWritableChart).
void WriteChartPart(ExcelContext* context, ChartContext& chartContext);

// Adds a chart part for the chart to the part (a drawing) and writes it;
// the relationship id, empty when the chart is not writable (reported).
std::string AddChartPart(ExcelContext* context, OpenXmlLib::OpenXmlPart* owner,
                         const Spreadsheet::XlsFileFormat::ChartSheetSequence& chart, bool isChartSheet);

// The c:graphicFrame body (inside an anchor) of a chart frame.
void WriteChartGraphicFrame(b2x_XmlWriter& w, Int32 id, const std::string& name, const std::string& relationshipId);

// The size of the chart in EMU (its Chart record), with defaults for none.
void ChartExtent(const Spreadsheet::XlsFileFormat::ChartSheetSequence& chart, Int64& cx, Int64& cy);

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
