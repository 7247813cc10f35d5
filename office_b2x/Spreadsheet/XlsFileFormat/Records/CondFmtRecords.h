#pragma once
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// A Ref8U range: 16-bit rows and columns.
DataContainer::Range ReadRef8U(BiffRecord& r);

// Formula tokens of a conditional format. A formula the parser cannot read
// stays empty and reading goes on after its bytes.
Ptg::PtgStack ReadCfFormula(BiffRecord& r, UInt16 cce, bool* parsed);

// The theme colour names of a CFColor, "" past the list.
const char* ThemeColorName(UInt32 index);

class CondFmt : public BiffRecord {
public:
  explicit CondFmt(const BiffRecord& body);
  UInt16 ccf = 0;
  bool fToughRecalc = false;
  UInt16 nID = 0;
  DataContainer::Range refBound;
  std::vector<DataContainer::Range> sqref;

protected:
  CondFmt(const BiffRecord& body, bool);
  void ReadStructure();
};

class CondFmt12 : public CondFmt {
public:
  explicit CondFmt12(const BiffRecord& body);
  UInt16 rt = 0;
  bool fFrtRef = false, fFrtAlert = false;
  DataContainer::Range ref8;
};

class CF : public BiffRecord {
public:
  explicit CF(const BiffRecord& body);
  UInt8 ct = 0, cp = 0;
  UInt16 cce1 = 0, cce2 = 0;
  StyleData::DxfData dxf;
  Ptg::PtgStack rgce1, rgce2;
  bool parsed1 = true, parsed2 = true;
};

// The template parameters of a rule: only the members its template uses
// are read.
struct CFExTemplateParams {
  bool fTop = false, fPercent = false;
  UInt16 iParam = 0;  // top-N count or averages parameter
  UInt16 ctp = 0;     // text comparison
  UInt16 dateOp = 0;  // date period
  static CFExTemplateParams Read(BiffRecord& r, UInt16 icfTemplate);
};

class CF12 : public BiffRecord {
public:
  explicit CF12(const BiffRecord& body);
  UInt16 rt = 0;
  bool fFrtRef = false, fFrtAlert = false;
  DataContainer::Range ref8;
  UInt8 ct = 0, cp = 0;
  UInt16 cce1 = 0, cce2 = 0;
  bool hasDxf = false;
  StyleData::DxfData dxf;
  Ptg::PtgStack rgce1, rgce2;
  bool parsed1 = true, parsed2 = true;
  bool fStopIfTrue = false;
  UInt16 ipriority = 0, icfTemplate = 0;
  UInt8 cbTemplateParm = 0;
  CFExTemplateParams rgbTemplateParms;
  // ct 3 colour scale and ct 4 data bar: thresholds and colours (a data
  // bar's minimum and maximum, one colour).
  std::vector<DataContainer::CfvoData> cfvos;
  std::vector<DataContainer::CfColorData> colors;
  UInt8 cInterpCurve = 0, cGradientCurve = 0;
  bool fShowValue = true;
  UInt8 iPercentMin = 0, iPercentMax = 100;
  // ct 5 top-N filter.
  bool fTop = true, fPercent = false;
  UInt16 iParam = 10;
  // ct 6 icon set: the set, its flags and one threshold a state, with
  // whether the state includes its threshold.
  UInt8 iIconSet = 0;
  bool fIconOnly = false, fReverse = false;
  std::vector<bool> fEqual;
};

class CFEx : public BiffRecord {
public:
  explicit CFEx(const BiffRecord& body);
  UInt16 rt = 0;
  DataContainer::Range ref8;
  bool fIsCF12 = false;
  UInt16 nID = 0;
  // When fIsCF12 is false: which rule of the CondFmt this extends.
  UInt16 icf = 0;
  UInt8 cp = 0, icfTemplate = 0;
  UInt16 ipriority = 0;
  bool fActive = false, fStopIfTrue = false, fHasDXF = false;
  StyleData::DxfData dxf;
  UInt8 cbTemplateParm = 0;
  CFExTemplateParams rgbTemplateParms;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
