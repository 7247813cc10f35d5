#pragma once
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records {

// The OfficeArt bytes of a sheet drawing record and of the Continue records
// after it, joined.
class MsoDrawing : public BiffRecord {
public:
  MsoDrawing(const BiffRecord& body, BiffStream& stream);
  std::vector<UInt8> rgChildRec;
};

// The OfficeArt bytes of the workbook's drawing group (the blip store among
// them), joined across its Continue records.
class MsoDrawingGroup : public BiffRecord {
public:
  MsoDrawingGroup(const BiffRecord& body, BiffStream& stream);
  std::vector<UInt8> rgChildRec;
};

// A drawing object: its common object data, the first sub-record. A record
// without it keeps type and id 0.
class Obj : public BiffRecord {
public:
  explicit Obj(const BiffRecord& body);
  bool hasCmo = false;
  UInt16 ot = 0;
  UInt16 id = 0;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
