#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/StylesMapping.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

void SSTMapping::Apply(DC::SSTData* sst) {
  Start("sst", false);
  AttrInt("count", std::max<Int64>(sst->cstTotal, static_cast<Int64>(sst->strings.size())));
  AttrInt("uniqueCount", static_cast<Int64>(sst->strings.size()));
  const auto& fonts = m_context->m_workBook->styleData.fonts;
  for (const auto& s : sst->strings) {
    Element("si");
    if (s.runs.empty()) {
      TextElement("t", s.text);
    } else {
      // The text before the first run, then each run to the next one.
      size_t at = 0;
      for (size_t i = 0; i <= s.runs.size(); ++i) {
        const size_t end = i < s.runs.size() ? s.runs[i].ich : s.text.size();
        if (end > at) {
          Element("r");
          if (i > 0) {
            const UInt16 pos = Spreadsheet::XlsFileFormat::StyleData::StyleData::FontPosition(s.runs[i - 1].ifnt);
            // A run whose font is not in the list keeps the cell's font.
            if (pos < fonts.size()) WriteFont(*m_writer, fonts[pos], m_context->m_workBook->styleData, true);
          }
          TextElement("t", s.text.substr(at, end - at));
          End();
        }
        at = std::max(at, end);
      }
    }
    End();
  }
  Finish();
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
