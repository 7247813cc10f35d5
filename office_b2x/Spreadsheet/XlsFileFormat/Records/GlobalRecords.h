#pragma once
#include <string>
#include <vector>

#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"

// Records of the workbook globals: the sheet list, the workbook window,
// fonts, number formats, cell formats, styles and the palette. Each keeps
// its fields in the form the workbook data holds them.
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

class BoundSheet8 : public BiffRecord {
public:
  explicit BoundSheet8(const BiffRecord& body);
  UInt32 lbPlyPos = 0;
  UInt8 hsState = 0;  // 0 visible, 1 hidden, 2 very hidden
  UInt8 dt = 0;       // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  std::string stName;
};

class Window1 : public BiffRecord {
public:
  explicit Window1(const BiffRecord& body);
  DataContainer::Window1Data window;
};

class Font : public BiffRecord {
public:
  explicit Font(const BiffRecord& body);
  StyleData::FontData font;
};

class Format : public BiffRecord {
public:
  explicit Format(const BiffRecord& body);
  UInt16 ifmt = 0;
  std::string stFormat;
};

class XF : public BiffRecord {
public:
  explicit XF(const BiffRecord& body);
  StyleData::XFData xf;
};

class Style : public BiffRecord {
public:
  explicit Style(const BiffRecord& body);
  StyleData::StyleRecord style;
};

// The colours of indexes 8 and up, as RGB. The count is capped by the body.
class Palette : public BiffRecord {
public:
  explicit Palette(const BiffRecord& body);
  std::vector<UInt32> rgColor;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
