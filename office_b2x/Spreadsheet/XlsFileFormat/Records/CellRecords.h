#pragma once
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/SimpleRecords.h"

// Cell records and the row, column and merge records of a sheet.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

class Number : public Blank {
public:
  explicit Number(const BiffRecord& body) : Blank(body) { num = ReadDouble(); }
  double num = 0;
};

class RK : public Blank {
public:
  explicit RK(const BiffRecord& body);
  double num = 0;
};

class LabelSst : public Blank {
public:
  explicit LabelSst(const BiffRecord& body) : Blank(body) { isst = ReadUInt32(); }
  UInt32 isst = 0;
};

// Label, and the older RString whose formatting runs are not needed.
class Label : public Blank {
public:
  explicit Label(const BiffRecord& body) : Blank(body) {
    st = ReadXLUnicodeString(*this);
    Seek(Length);
  }
  std::string st;
};

struct RkRec {
  UInt16 ixfe = 0;
  double num = 0;
};

// Several RK cells of a row. A list and a column range that disagree give
// the cells both cover.
class MulRk : public BiffRecord {
public:
  explicit MulRk(const BiffRecord& body);
  UInt16 rw = 0, colFirst = 0, colLast = 0;
  std::vector<RkRec> rgrkrec;
};

class MulBlank : public BiffRecord {
public:
  explicit MulBlank(const BiffRecord& body);
  UInt16 rw = 0, colFirst = 0, colLast = 0;
  std::vector<UInt16> rgixfe;
};

class Row : public BiffRecord {
public:
  explicit Row(const BiffRecord& body);
  UInt16 rw = 0, colMic = 0, colMac = 0, miyRw = 0;
  UInt8 iOutLevel = 0;
  bool fCollapsed = false, fDyZero = false, fUnsynced = false, fGhostDirty = false;
  UInt16 ixfe = 0;
  bool fExAsc = false, fExDes = false, fPhonetic = false;
};

class ColInfo : public BiffRecord {
public:
  explicit ColInfo(const BiffRecord& body);
  UInt16 colFirst = 0, colLast = 0, coldx = 0, ixfe = 0;
  bool fHidden = false, fUserSet = false, fBestFit = false, fPhonetic = false, fCollapsed = false;
  UInt8 iOutLevel = 0;
};

class DefColWidth : public BiffRecord {
public:
  explicit DefColWidth(const BiffRecord& body) : BiffRecord(body) { cchdefColWidth = ReadUInt16(); }
  UInt16 cchdefColWidth = 0;
};

class DefaultRowHeight : public BiffRecord {
public:
  explicit DefaultRowHeight(const BiffRecord& body);
  bool fUnsynced = false, fDyZero = false, fExAsc = false, fExDsc = false;
  Int16 miyRw = 0;
};

class WsBool : public BiffRecord {
public:
  explicit WsBool(const BiffRecord& body);
  bool fShowAutoBreaks = false, fDialog = false, fApplyStyles = false, fRowSumsBelow = false,
       fColSumsRight = false, fFitToPage = false, fDspGuts = false, fSyncHoriz = false, fSyncVert = false,
       fAltExprEval = false, fAltFormulaEntry = false;
};

// Merged ranges. The count is capped by the body: a larger one would read
// the next records as ranges.
class MergeCells : public BiffRecord {
public:
  explicit MergeCells(const BiffRecord& body);
  UInt16 cmcs = 0;
  std::vector<DataContainer::Range> rgref;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
