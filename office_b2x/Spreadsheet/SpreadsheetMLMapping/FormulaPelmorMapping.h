#pragma once
#include <string>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

struct ExcelContext;

// Column letters of a zero-based column: 0 "A", 25 "Z", 26 "AA", 701 "ZZ",
// 702 "AAA".
std::string ColumnLetters(UInt32 col);
// "B3" for row 2, column 1.
std::string CellReference(UInt32 row, UInt32 col);
// A sheet name as a formula writes it: quoted, with apostrophes doubled,
// when it is not a plain name.
std::string QuoteSheetName(const std::string& name);

// Formula text of parsed tokens, without the leading "=". Relative
// references of shared formulas are taken from baseRow and baseColumn.
class FormulaPelmorMapping {
public:
  // Never throws. A formula that cannot be written gives the empty text and
  // sets *failed (when given).
  static std::string mapFormula(const Spreadsheet::XlsFileFormat::Ptg::PtgStack& tokens, ExcelContext* context,
                                UInt32 baseRow, UInt32 baseColumn, bool printTitles, bool* failed = nullptr);
};

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
