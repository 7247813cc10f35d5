// Reads a chart substream from the input through the chart grammar, then
// writes the chart part of what was read into a fixed one-sheet workbook.
// A grammar that refuses the chart must say so with a b2x_exception:
// anything else, a crash, a hang or a runaway allocation is a finding.
#include <cstdint>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"
#include "office_b2x/Spreadsheet/XlsChartKit.h"

using namespace kyv;
namespace X = b2xtranslator::Spreadsheet::XlsFileFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const std::vector<UInt8> substream(data, data + size);
  try {
    X::BiffStream s(substream);
    X::ChartSheetSequence chart(&s);
  } catch (const b2x_exception&) {
  }
  // The same bytes as a chart sheet of a workbook, converted end to end.
  try {
    xls_testing::Bytes dataSheet = xls_testing::BOF(0x0010);
    xls_testing::Append(dataSheet, xls_testing::DataSheetCells());
    xls_testing::Append(dataSheet, xls_testing::EOFRec());
    const auto cfb = xls_testing::ToCfb(
        xls_testing::MakeStream(xls_testing::ChartWorkbookGlobals(true), {dataSheet, substream}, false));
    b2xtranslator::ConvertXlsToXlsx(cfb, UString(), 100000);
  } catch (const b2x_exception&) {
  }
  return 0;
}
