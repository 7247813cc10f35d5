#pragma once
// A chart sheet as the globals extractor reads it: the chart substream at
// the sheet's stream position.
#include <memory>

#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

class ChartSheetSequence;

class ChartSheetData : public CommonTranslatorLib::IVisitable {
public:
  // Null when the chart's records could not be read: the sheet stays,
  // without its chart.
  std::shared_ptr<ChartSheetSequence> chartSheetSequence;

  // A mapping of chart sheets (an IMapping<ChartSheetSequence*>) is
  // applied to the chart; any other mapping, or a sheet without its chart,
  // does nothing.
  void AcceptMapping(CommonTranslatorLib::IMappingBase* mapping);
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
