#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class BiffRecord;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg {

// The token kinds the formula text needs told apart.
enum class PtgKind : UInt8 {
  Exp, Tbl, Binary, Uplus, Uminus, Percent, Paren, MissArg, Str, Attr, AttrSum, AttrSpace,
  Err, Bool, Int, Num, Array, Func, FuncVar, Name, Ref, Area, MemArea, MemErr, MemNoMem,
  MemFunc, RefErr, AreaErr, RefN, AreaN, NameX, Ref3d, Area3d, RefErr3d, AreaErr3d
};

// One formula token with the fields its kind uses. Rows and columns are
// zero-based; `text` holds the operator symbol, the literal or the array
// constant's text.
struct AbstractPtg {
  PtgKind kind = PtgKind::MissArg;
  UInt8 id = 0;
  // Ref/Area family: rows, columns (14 bits) and their relative flags.
  UInt16 rwFirst = 0, rwLast = 0, colFirst = 0, colLast = 0;
  bool rwFirstRel = false, colFirstRel = false, rwLastRel = false, colLastRel = false;
  UInt16 ixti = 0;
  UInt32 nameIndex = 0;
  UInt16 iftab = 0;
  UInt8 cparams = 0;
  bool fCeFunc = false;
  double num = 0;
  std::string text;
};

using PtgStack = std::vector<AbstractPtg>;

// Parses cce bytes of formula tokens from the record, then the extra data
// of its array constants. Fails with an ExtractorException "Formula is not
// valid !!" for a token it does not know or one cut by the body's end.
PtgStack ParseFormulaTokens(BiffRecord& record, UInt16 cce);

// Number text with 15 significant digits; magnitudes below 1e-307 give "0".
std::string NumberToText(double value);

// The texts of the BIFF error codes; any unknown code gives "#NULL!".
const char* ErrorText(UInt8 code);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg
