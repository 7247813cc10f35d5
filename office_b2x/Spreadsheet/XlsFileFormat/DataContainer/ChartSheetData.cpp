/*
 * Dispatches at run time: the mapping's dynamic type decides whether the chart is applied, and the
 * raw pointer it receives leaves ownership with chartSheetSequence.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/ChartSheetData.h"

#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

void ChartSheetData::AcceptMapping(CommonTranslatorLib::IMappingBase* mapping) {
  auto* chart = dynamic_cast<CommonTranslatorLib::IMapping<ChartSheetSequence*>*>(mapping);
  if (chart != nullptr && chartSheetSequence) chart->Apply(chartSheetSequence.get());
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
