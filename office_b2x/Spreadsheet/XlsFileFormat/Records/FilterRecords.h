#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

class AutoFilterInfo : public BiffRecord {
public:
  explicit AutoFilterInfo(const BiffRecord& body) : BiffRecord(body) { cEntries = ReadUInt16(); }
  UInt16 cEntries = 0;
};

// One criterion: the value type (6 a string), the comparison and the value
// bytes as stored.
struct AFDOper {
  UInt8 vt = 0;
  UInt8 grbitSign = 0;
  std::array<UInt8, 8> value{};
  static AFDOper Read(BiffRecord& r);
};

class AutoFilter : public BiffRecord {
public:
  explicit AutoFilter(const BiffRecord& body);
  UInt16 iEntry = 0;
  UInt8 wJoin = 0;
  bool fSimple1 = false, fSimple2 = false, fTopN = false, fTop = false, fPercent = false;
  UInt16 wTopN = 0;
  AFDOper doper1, doper2;
  bool hasStr1 = false, hasStr2 = false;
  std::string str1, str2;
  // The column's conditions in the form the sheet keeps.
  DataContainer::AutoFilterColumn ToColumn() const;
};

struct List12BlockLevel {
  Int32 cbdxfHeader = 0, istnHeader = -1, cbdxfData = 0, istnData = -1, cbdxfAgg = 0, istnAgg = -1,
        cbdxfBorder = 0, cbdxfHeaderBorder = 0, cbdxfAggBorder = 0;
  StyleData::DxfData dxfHeader, dxfData, dxfAgg, dxfBorder, dxfHeaderBorder, dxfAggBorder;
  std::string stHeader, stData, stAgg;
};

// A table's formats (lsd 0), its style (lsd 1) or its display name (lsd 2).
class List12 : public BiffRecord {
public:
  explicit List12(const BiffRecord& body);
  UInt16 rt = 0, grbitFrt = 0;
  UInt16 lsd = 0;
  UInt32 idList = 0;
  std::shared_ptr<List12BlockLevel> blockLevel;
  // lsd 1: the table style and which of its parts are shown.
  bool fFirstColumn = false, fLastColumn = false, fRowStripes = false, fColumnStripes = false,
       fDefaultStyle = false;
  std::string stListStyleName;
};

struct Feat11FieldDataItem {
  UInt32 idField = 0, lfdt = 0, lfxidt = 0, ilta = 0, cbFmtAgg = 0;
  bool readable = true;
  bool fAutoFilter = false, fLoadXmapi = false, fLoadFmla = false, fLoadTotalFmla = false,
       fLoadTotalArray = false, fSaveStyleName = false, fLoadTotalStr = false;
  UInt32 istnAgg = 0, cbFmtInsertRow = 0, istnInsertRow = 0;
  std::string strTotal, strFieldName, strCaption, strStyleName;
  UInt32 cbAutoFilter = 0;
  std::shared_ptr<AutoFilter> autoFilter;
};

struct TableFeatureType {
  UInt32 lt = 0, idList = 0;
  bool crwHeader = false, crwTotals = false;
  UInt32 idFieldNext = 0, cbFSData = 0;
  UInt16 rupBuild = 0;
  bool fAutoFilter = false, fLoadPldwIdDeleted = false, fLoadCSPName = false, fLoadPldwIdChanged = false,
       fLoadEntryId = false, fLoadPllstclInvalid = false;
  std::string rgbName, cSPName, entryId;
  UInt16 cFieldData = 0;
  std::vector<Feat11FieldDataItem> fieldData;
  // Column items stopped before cFieldData (an item the reader cannot
  // follow): the table's columns are not all known.
  bool columnsCut = false;
};

// A shared feature: for isf 5 a table with its ranges and columns.
class Feature11 : public BiffRecord {
public:
  explicit Feature11(const BiffRecord& body);
  UInt16 rt = 0;
  bool fFrtRef = false, fFrtAlert = false;
  DataContainer::Range ref8;
  UInt16 isf = 0;
  UInt16 cref2 = 0;
  UInt32 cbFeatData = 0;
  std::vector<DataContainer::Range> refs2;
  TableFeatureType rgbFeat;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
