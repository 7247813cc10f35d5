#pragma once
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class BiffStream;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// A differential format (DXFN): the blocks its flags say are there, read
// in their fixed order.
StyleData::DxfData ReadDXFN(BiffRecord& r);

// A DXFN12: a format of cbDxf bytes (its extension passed over), or two
// reserved bytes when cbDxf is 0. *present says whether there was one.
StyleData::DxfData ReadDXFN12(BiffRecord& r, bool* present);

// A DXFN12NoCB over the given number of bytes.
StyleData::DxfData ReadDXFN12NoCB(BiffRecord& r, UInt32 size);

// An XFPropColor: colour type, index, tint and RGBA.
StyleData::FullColor ReadXFPropColor(BiffRecord& r);

// The workbook theme: the package bytes of this body and of the
// ContinueFrt and ContinueFrt12 records after it, which it takes over.
class Theme : public BiffRecord {
public:
  Theme(const BiffRecord& body, BiffStream& stream);
  bool IsTheme() const override { return true; }
  UInt32 dwThemeVersion = 0;
  std::vector<UInt8> themePackage;
};

class TableStyle : public BiffRecord {
public:
  explicit TableStyle(const BiffRecord& body);
  UInt16 rt = 0, grbitFrt = 0;
  UInt16 grbitTS = 0;
  bool fIsPivot = false, fIsTable = false;
  UInt32 ctse = 0;
  UInt16 cchName = 0;
  std::string name;
};

// A workbook-level differential format as a property list.
class DXF : public BiffRecord {
public:
  explicit DXF(const BiffRecord& body);
  UInt16 cprops = 0;
  StyleData::DxfData format;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
