#pragma once
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::StyleData {

struct FontData {
  UInt16 dyHeight = 200;  // twips
  bool italic = false, strike = false, outline = false, shadow = false, condense = false, extend = false;
  UInt16 icv = 0x7FFF;
  UInt16 bls = 400;
  UInt16 sss = 0;
  UInt8 uls = 0;
  UInt8 family = 0;
  UInt8 charSet = 0;
  std::string name;
};

// A colour of an Excel 2007 extension: xclrType 0 automatic, 1 palette
// index, 2 RGB (red, green, blue, alpha bytes), 3 theme index, 4 not set.
struct FullColor {
  UInt16 type = 4;
  Int16 tint = 0;
  UInt32 value = 0;
  bool IsSet() const { return type <= 3; }
  bool operator==(const FullColor&) const = default;
};

struct XFData {
  UInt16 ifnt = 0, ifmt = 0;
  bool locked = true, hidden = false, isStyle = false;
  UInt16 ixfParent = 0;
  UInt8 alc = 0, alcV = 2, trot = 0, indent = 0, readOrder = 0;
  bool wrap = false, shrink = false;
  UInt8 dgLeft = 0, dgRight = 0, dgTop = 0, dgBottom = 0, dgDiag = 0, grbitDiag = 0;
  UInt8 icvLeft = 0, icvRight = 0, icvTop = 0, icvBottom = 0, icvDiag = 0;
  UInt8 fls = 0;
  UInt8 icvFore = 64, icvBack = 65;
  // fAtrNum .. fAtrProt of a cell format: which parts are its own.
  UInt8 usedAttributes = 0;
  // The extension's colours, which replace the palette ones when set.
  FullColor fore, back, top, bottom, left, right, diag;
};

struct StyleRecord {
  UInt16 ixfe = 0;
  bool builtIn = false;
  UInt8 istyBuiltIn = 0, iLevel = 0;
  std::string name;
};

// A differential format (conditional formats): the parts it sets.
struct DxfData {
  bool hasFont = false, bold = false, italic = false, strike = false;
  bool boldSet = false, italicSet = false, strikeSet = false;
  UInt8 underline = 0;
  bool underlineSet = false;
  Int32 fontColor = -1;
  bool hasBorder = false;
  UInt8 dgLeft = 0, dgRight = 0, dgTop = 0, dgBottom = 0;
  UInt8 icvLeft = 0, icvRight = 0, icvTop = 0, icvBottom = 0;
  bool hasFill = false;
  UInt8 fls = 0, icvFore = 64, icvBack = 65;
  bool hasNumFmt = false;
  UInt16 ifmt = 0;
  std::string numFmt;
  // Excel 2007 colours of the property lists, which replace the palette
  // ones when set.
  FullColor foreFull, backFull, fontFull, topFull, bottomFull, leftFull, rightFull;

  bool operator==(const DxfData&) const = default;
};

// A custom table style and its elements: the part of the table each
// element formats and the differential format it uses.
struct TableStyleElementData {
  UInt32 tseType = 0, size = 1, index = 0;
};
struct TableStyleData {
  std::string name;
  bool pivot = false, table = false;
  std::vector<TableStyleElementData> elements;
};

// Fonts, number formats, cell formats, styles and the palette of a workbook.
struct StyleData {
  std::vector<FontData> fonts;  // in record order; index 4 of the file is skipped
  std::map<UInt16, std::string> formats;
  std::vector<XFData> xfs;
  std::vector<StyleRecord> styles;
  std::vector<UInt32> palette;  // RGB of colour indexes 8..63
  // The workbook's differential formats first, then those gathered from
  // conditional formats and tables.
  std::vector<DxfData> dxfs;
  std::vector<TableStyleData> tableStyles;
  std::string defaultTableStyle, defaultPivotStyle;

  // The RGB of a colour index, or -1 for the system colours.
  Int32 ColorRgb(UInt16 icv) const;
  // The file's font index as a position in `fonts` (index 4 does not exist).
  static UInt16 FontPosition(UInt16 ifnt) { return ifnt >= 4 ? ifnt - 1 : ifnt; }
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::StyleData
