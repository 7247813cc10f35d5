#pragma once
#include <array>
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/PageSetupRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// A cell range with 8-bit columns.
struct RefU {
  UInt16 rwFirst = 0, rwLast = 0;
  UInt8 colFirst = 0, colLast = 0;
};

class Window2 : public BiffRecord {
public:
  explicit Window2(const BiffRecord& body);
  bool fDspFmlaRt = false, fDspGridRt = false, fDspRwColRt = false, fFrozenRt = false, fDspZerosRt = false,
       fDefaultHdr = false, fRightToLeft = false, fDspGuts = false, fFrozenNoSplit = false, fSelected = false,
       fPaged = false, fSLV = false;
  UInt16 rwTop = 0, colLeft = 0, icvHdr = 0, wScaleSLV = 0, wScaleNormal = 0;
};

class Selection : public BiffRecord {
public:
  explicit Selection(const BiffRecord& body);
  UInt32 pnn = 0;
  UInt16 rwAct = 0, colAct = 0;
  Int16 irefAct = 0;
  UInt16 cref = 0;
  // Capped by the body: a larger count would read the next records.
  std::vector<RefU> rgref;
};

class Pane : public BiffRecord {
public:
  explicit Pane(const BiffRecord& body);
  UInt16 x = 0, y = 0, rwTop = 0, colLeft = 0;
  UInt32 pnnAcct = 0;
};

class Scl : public BiffRecord {
public:
  explicit Scl(const BiffRecord& body);
  Int16 nscl = 0, dscl = 0;
};

class PLV : public BiffRecord {
public:
  explicit PLV(const BiffRecord& body);
  FrtHeader frtHeader;
  UInt16 wScalePLV = 0;
  bool fPageLayoutView = false, fRulerVisible = false, fWhitespaceHidden = false;
};

class SheetExt : public BiffRecord {
public:
  explicit SheetExt(const BiffRecord& body);
  FrtHeader frtHeader;
  UInt32 cb = 0;
  UInt32 icvPlain = 0;
  UInt8 icvPlain12 = 0;
  bool fCondFmtCalc = false, fNotPublished = false;
  std::vector<UInt8> color;
};

class CodeName : public BiffRecord {
public:
  explicit CodeName(const BiffRecord& body);
  std::string codeName;
};

// Sheet identifiers in tab order; an odd body is malformed.
class RRTabId : public BiffRecord {
public:
  explicit RRTabId(const BiffRecord& body);
  std::vector<UInt16> sheetIds;
};

// The protection records: one word each, kept as read unless it is a flag.
class Protect : public BiffRecord {
public:
  explicit Protect(const BiffRecord& body) : BiffRecord(body) { fLock = ReadUInt16(); }
  UInt16 fLock = 0;
};
class Password : public BiffRecord {
public:
  explicit Password(const BiffRecord& body) : BiffRecord(body) { wPassword = ReadUInt16(); }
  UInt16 wPassword = 0;
};
class WinProtect : public BiffRecord {
public:
  explicit WinProtect(const BiffRecord& body) : BiffRecord(body) { fLockWn = ReadUInt16(); }
  UInt16 fLockWn = 0;
};
class Prot4Rev : public BiffRecord {
public:
  explicit Prot4Rev(const BiffRecord& body) : BiffRecord(body) { fRevLock = ReadUInt16(); }
  UInt16 fRevLock = 0;
};
class Prot4RevPass : public BiffRecord {
public:
  explicit Prot4RevPass(const BiffRecord& body) : BiffRecord(body) { protPwdRev = ReadUInt16(); }
  UInt16 protPwdRev = 0;
};
class ObjProtect : public BiffRecord {
public:
  explicit ObjProtect(const BiffRecord& body) : BiffRecord(body) { fLockObj = ReadUInt16() == 1; }
  bool fLockObj = false;
};
class ScenarioProtect : public BiffRecord {
public:
  explicit ScenarioProtect(const BiffRecord& body) : BiffRecord(body) { fScenProtect = ReadUInt16() == 1; }
  bool fScenProtect = false;
};

// The start of a custom view. Its body is passed over whole, so the
// records of the view are read from where they stand; the view's GUID is
// kept for the view's written form.
class UserSViewBegin : public BiffRecord {
public:
  explicit UserSViewBegin(const BiffRecord& body);
  std::array<UInt8, 16> guid{};
  UInt32 iTabid = 0;
  UInt32 grbit = 0;
};

class UserSViewEnd : public BiffRecord {
public:
  explicit UserSViewEnd(const BiffRecord& body) : BiffRecord(body) { Seek(Length); }
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
