#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/SSTData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer {

// A defined name (Lbl record).
struct DefinedNameData {
  std::string name;  // a built-in name keeps its one-character code
  bool builtIn = false, hidden = false, function = false;
  UInt16 itab = 0;  // 1-based sheet of a local name, 0 for a global one
  Ptg::PtgStack tokens;
  bool parsed = true;
};

// One cached row of values of an external sheet (CRN).
struct CrnData {
  UInt16 row = 0;
  UInt8 colFirst = 0;
  // Per value: 1 number, 2 string, 4 Boolean, 16 error, 0 empty.
  std::vector<std::pair<UInt8, std::string>> values;
};

struct ExternSheetCache {
  UInt16 itab = 0;
  std::vector<CrnData> rows;
};

// A supporting workbook: this one (self), an add-in or an external file.
struct SupBookData {
  bool self = false, addIn = false;
  std::string virtPath;
  std::vector<std::string> sheetNames;
  std::vector<std::string> externNames;
  std::vector<ExternSheetCache> caches;
  Int32 number = 0;  // its external-link number, 0 for the workbook itself
};

struct XtiData {
  UInt16 iSupBook = 0;
  Int16 itabFirst = 0, itabLast = 0;
};

struct Window1Data {
  bool present = false;
  Int16 xWn = 0, yWn = 0, dxWn = 0, dyWn = 0;
  bool hidden = false, iconic = false, hScroll = true, vScroll = true, tabs = true;
  bool noAfDateGroup = false;
  UInt16 itabCur = 0, itabFirst = 0, ctabSel = 1, wTabRatio = 600;
};

// A custom view of the workbook: its name, window and active sheet.
struct CustomWorkbookViewData {
  std::array<UInt8, 16> guid{};
  std::string name;
  UInt32 iTabid = 0;
  Int32 x = 0, y = 0, dx = 0, dy = 0;
  UInt16 wTabRatio = 600;
};

// Everything read from a workbook: its sheets, strings, styles and names.
class WorkBookData {
public:
  explicit WorkBookData(UInt64 maxAllowedCellCount) : maxAllowedCellCount(maxAllowedCellCount) {}

  // Counts one cell; past the limit (0: none) the reading ends.
  void IncrementCellCount();

  UInt64 maxAllowedCellCount = 0;
  UInt64 totalCellCount = 0;
  std::vector<std::shared_ptr<WorkSheetData>> sheets;
  std::shared_ptr<SSTData> sstData;
  StyleData::StyleData styleData;
  bool hasStyleData = false;
  std::vector<DefinedNameData> definedNames;
  std::vector<XtiData> externSheets;
  std::vector<SupBookData> supBooks;
  Window1Data window1;
  bool date1904 = false;
  bool lockStructure = false, lockWindows = false;
  UInt16 workbookPassword = 0;  // the 16-bit password hash, 0 for none
  std::string codeName;
  std::vector<CustomWorkbookViewData> customViews;
  // The sheets' identifiers in tab order.
  std::vector<UInt16> tabIds;
  // The theme package (a small ZIP file) of the first Theme record.
  std::vector<UInt8> themePackage;
  // The drawing group records (MsoDrawingGroup and their Continue records)
  // joined: the blip store of every sheet drawing.
  std::vector<UInt8> drawingGroupBytes;
  // The header and footer pictures' drawing group (HFPicture records of the
  // globals), joined: the blip store of every header/footer picture.
  std::vector<UInt8> headerFooterDrawingGroupBytes;
  // Parsed tokens of formulas that could not be read: kept as values only.
  Int64 droppedFormulas = 0;

  // The text of an external-sheet index for a 3-D reference, "" when the
  // index names nothing (a deleted sheet or one outside the list). *ok says
  // which.
  std::string GetIXTIString(UInt16 ixti, bool* ok) const;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer
