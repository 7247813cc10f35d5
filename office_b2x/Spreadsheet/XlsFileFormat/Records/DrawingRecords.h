#pragma once
#include <optional>
#include <string>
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

// A drawing object of the older layout (lines, rectangles, ovals saved by
// old versions): its type, id, options, cell anchor and colours.
struct LegacyObj {
  UInt16 ot = 0;  // 1 line, 2 rectangle, 3 oval
  UInt16 id = 0;
  UInt16 grbit = 0;
  UInt16 colL = 0, dxL = 0, rwT = 0, dyT = 0, colR = 0, dxR = 0, rwB = 0, dyB = 0;
  UInt8 lineColor = 0, lineStyle = 0;
  Int8 lineWeight = 0;  // the weight code minus 1
  UInt16 lineDirection = 0;
  UInt8 fillColor = 0;  // the foreground index
  bool hasLine = false, hasFill = false;
};

// The cells a list box or drop-down list shows its entries from (0-based,
// inclusive; `ixti` names the sheet when `external` is set) and its chosen
// entry (1-based, 0 for none).
struct ObjListSource {
  bool external = false;
  UInt16 ixti = 0;
  UInt16 rwFirst = 0, rwLast = 0, colFirst = 0, colLast = 0;
  UInt16 iSel = 0;
};

// A drawing object: its common object data, the first sub-record. A record
// without it keeps type and id 0, and one of the older layout is read as
// `legacy`.
class Obj : public BiffRecord {
public:
  explicit Obj(const BiffRecord& body);
  bool hasCmo = false;
  UInt16 ot = 0;
  UInt16 id = 0;
  bool fPrint = false;  // the object prints with the sheet
  std::optional<ObjListSource> list;  // a list's cells, when a range gives them
  bool fChecked = false;  // a check box or option button that is on
  std::optional<LegacyObj> legacy;

private:
  // The sub-records after the common data: a list's source and a check
  // box's or option button's state.
  void ReadControlData();
};

// A cell comment's cell, visibility, object id and author.
class Note : public BiffRecord {
public:
  explicit Note(const BiffRecord& body);
  UInt16 rw = 0, col = 0;
  bool fShow = false;
  UInt16 idObj = 0;
  std::string author;
};

// One formatting run of a text: where it starts (in characters) and the
// file's font index.
struct TextRun {
  UInt16 ich = 0;
  UInt16 ifnt = 0;
};

// The text of a text box or shape: its alignment and rotation, and the
// characters and formatting runs that the Continue records after it carry.
// Counts are capped by the bytes there are.
class TxO : public BiffRecord {
public:
  TxO(const BiffRecord& body, BiffStream& stream);
  UInt32 hAlignment = 1, vAlignment = 1;  // 1 left/top, 2 centre, 3 right/bottom, 4 justify, 7 distributed
  UInt16 rot = 0;  // 0 none, 1 stacked, 2 90° counterclockwise, 3 90° clockwise
  UInt16 cchText = 0, cbRuns = 0, ifntEmpty = 0;
  std::string text;
  UInt32 textLength = 0;  // characters read (UTF-16 units)
  // The runs in file order, without the closing entry.
  std::vector<TextRun> runs;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Records
