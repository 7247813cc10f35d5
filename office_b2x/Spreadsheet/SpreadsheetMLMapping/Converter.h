#pragma once

namespace kyv::b2xtranslator::OpenXmlLib::SpreadsheetML {
class SpreadsheetDocument;
}
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class XlsDocument;
}

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

// Fills a SpreadsheetML package from a binary workbook that has been read.
class Converter {
public:
  static void Convert(Spreadsheet::XlsFileFormat::XlsDocument* xls,
                      OpenXmlLib::SpreadsheetML::SpreadsheetDocument* document);
};

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
