#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// "Cannot parse the struct NAME, the length of the struct doesn't match".
[[noreturn]] void ThrowStructLength(const char* structName);

// A border (the 8-byte, 4-byte and older 2-byte forms).
class BorderCode : public CommonTranslatorLib::IVisitable {
public:
  BorderCode() = default;
  explicit BorderCode(const Bytes& bytes);
  Int32 cv = 0;
  UInt8 dptLineWidth = 0;
  UInt8 brcType = 0;
  Int32 ico = -1;
  Int32 dptSpace = 0;
  bool fShadow = false;
  bool fFrame = false;
  bool fNil = false;
};

// Shading: a 10-byte SHD, or a 2-byte SHD80 alone or at an offset.
class ShadingDescriptor : public CommonTranslatorLib::IVisitable {
public:
  ShadingDescriptor(const Bytes& bytes, Int32 offset = -1);
  bool fNil = false;
  bool fFromArray = false;
  Int32 cvFore = 0;
  Int32 icoFore = -1;
  Int32 cvBack = 0;
  Int32 icoBack = -1;
  Int32 ipat = 0;
};

struct LineSpacingDescriptor {
  explicit LineSpacingDescriptor(const Bytes& bytes);
  Int16 dyaLine = 0;
  bool fMultLinespace = false;
};

class DateAndTime : public CommonTranslatorLib::IVisitable {
public:
  explicit DateAndTime(const Bytes& bytes);
  // Whether the fields make a date a reader accepts (a month 1-12, a day of
  // that month, hours and minutes in range).
  bool IsValid() const;
  Int16 mint = 0, hr = 0, dom = 0, mon = 0, yr = 0, wdy = 0;
};

struct TableCellDescriptor {
  UInt8 horzMerge = 0;
  Int32 textFlow = 0, vertMerge = 0, vertAlign = 0, ftsWidth = 0;
  bool fFitText = false, fNoWrap = false, fHideMark = false;
  Int16 wWidth = 0;
  std::shared_ptr<BorderCode> brcTop, brcLeft, brcBottom, brcRight;
};

// The table definition of a row (the operand of sprmTDefTable).
struct SprmTDefTable {
  SprmTDefTable(const Bytes& bytes, bool isWord97);
  UInt8 itcMac = 0;
  std::vector<Int16> rgdxaCenter;
  std::vector<TableCellDescriptor> rgTc80;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
