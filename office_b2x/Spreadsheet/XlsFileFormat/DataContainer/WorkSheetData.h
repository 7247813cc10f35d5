#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Ptg/AbstractPtg.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class ChartSheetSequence;
class ChartSheetData;
class ObjectsSequence;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer {

enum class CellKind : UInt8 { Blank, String, StringValue, Number, Formula, Boolean, Error };

// A formula cell's tokens and flags; its cached result sits in the cell.
struct FormulaData {
  Ptg::PtgStack tokens;
  bool parsed = true;  // false: the tokens could not be read
  bool shared = false;
  bool alwaysCalc = false;
  // 0 none, 1 number, 2 Boolean, 3 error, 4 string.
  UInt8 resultType = 0;
};

// One cell. The value sits in the member its kind uses.
struct CellData {
  UInt16 col = 0;
  UInt16 ixfe = 15;
  CellKind kind = CellKind::Blank;
  UInt8 boolErr = 0;  // the Boolean or error code
  double number = 0;
  UInt32 sst = 0;
  std::string text;  // inline strings and cached string results
  std::shared_ptr<FormulaData> formula;
};

struct RowData {
  UInt32 row = 0;
  bool hasRecord = false;
  UInt16 height = 255;
  bool customHeight = false, hidden = false, collapsed = false, hasStyle = false;
  UInt8 outlineLevel = 0;
  UInt16 ixfe = 15;
  std::vector<CellData> cells;
};

// A block of shared or array formula, with its range.
struct SharedFormulaData {
  UInt16 rwFirst = 0, rwLast = 0, colFirst = 0, colLast = 0;
  Ptg::PtgStack tokens;
  bool parsed = true;
  UInt16 useCount = 0;
};

struct ColumnInfoData {
  UInt16 colFirst = 0, colLast = 0, width = 0, ixfe = 15;
  bool hidden = false, userSet = false, bestFit = false, collapsed = false;
  UInt8 outlineLevel = 0;
};

struct Range {
  UInt16 rwFirst = 0, rwLast = 0, colFirst = 0, colLast = 0;
};

struct HyperlinkData {
  Range ref;
  std::string url;       // a URL or file target
  std::string location;  // a place inside the workbook
  std::string display;
  std::string tooltip;
};

// A threshold of a colour scale or data bar: cfvoType 1 number, 2 minimum,
// 3 maximum, 4 percent, 5 percentile, 7 formula.
struct CfvoData {
  UInt8 type = 0;
  Ptg::PtgStack formula;
  bool hasFormula = false;
  double value = 0;
};

// A colour: xclrType 1 palette index, 2 ARGB, 3 theme index; with a tint.
struct CfColorData {
  UInt32 type = 0;
  UInt32 value = 0;
  double tint = 0;
};

struct ConditionalRule {
  // 1 cell value, 2 expression, 3 colour scale, 4 data bar, 5 top N, 6 icon
  // set.
  UInt8 ct = 1;
  UInt8 cp = 0;  // comparison operator
  Ptg::PtgStack formula1, formula2;
  bool parsed1 = true, parsed2 = true;
  Int32 dxf = -1;
  bool stopIfTrue = false;
  // The stored priority; 0 when the file gives none (the written order
  // decides then).
  UInt16 priority = 0;
  std::vector<CfvoData> cfvos;
  std::vector<CfColorData> colors;  // one a threshold, or the bar colour
  // Top N: the count, from the top or bottom, as a percentage or not.
  bool top = true, percent = false;
  UInt16 rank = 10;
  // Icon sets: the set, its flags, and per threshold whether it includes
  // its own value.
  UInt8 iconSet = 0;
  bool iconOnly = false, reverse = false;
  std::vector<bool> thresholdEqual;
};

struct ConditionalFormatData {
  std::vector<Range> sqref;
  std::vector<ConditionalRule> rules;
  // The block's identifier, which the rule extensions name; Excel 2007
  // blocks have their own family.
  UInt16 nID = 0;
  bool isCF12 = false;
};

// One condition of an autofilter column: operator 1 <, 2 =, 3 <=, 4 >, 5 <>,
// 6 >=; the value as text (0 for no condition).
struct FilterCondition {
  UInt8 op = 0;
  std::string value;
  bool isText = false;
};

struct AutoFilterColumn {
  UInt16 column = 0;
  bool joinOr = false;
  bool top10 = false, top = true, percent = false;
  UInt16 topN = 0;
  FilterCondition first, second;
};

struct PageBreak {
  UInt16 at = 0, first = 0, last = 0;
};

struct PageSetupData {
  std::optional<double> left, right, top, bottom;
  bool hasSetup = false;
  UInt16 paperSize = 0, scale = 100, fitWidth = 1, fitHeight = 1, copies = 1;
  Int16 firstPage = 1;
  bool portrait = true, noOrient = false, usePage = false, leftToRight = false, noColor = false,
       draft = false;
  double header = 0.5, footer = 0.5;
  std::string headerText, footerText;
  // Headers and footers of even and first pages (HeaderFooter record).
  bool diffOddEven = false, diffFirst = false, scaleWithDoc = true, alignMargins = true, hasHeaderFooterExt = false;
  std::string evenHeader, evenFooter, firstHeader, firstFooter;
  bool hCenter = false, vCenter = false, printGrid = false, printHeadings = false;
  std::vector<PageBreak> rowBreaks, colBreaks;
};

struct PaneData {
  UInt16 x = 0, y = 0, rwTop = 0, colLeft = 0;
  UInt8 pnnAcct = 3;
};

struct SelectionData {
  UInt8 pnn = 3;
  UInt16 rwAct = 0, colAct = 0;
  std::vector<Range> refs;
};

struct SheetViewData {
  bool present = false;
  bool showFormulas = false, showGrid = true, showHeaders = true, frozen = false, showZeros = true,
       rightToLeft = false, showOutline = true, frozenNoSplit = false, selected = false,
       pageBreakPreview = false;
  UInt16 rwTop = 0, colLeft = 0;
  UInt16 zoomNormal = 0, zoomPageBreak = 0;
  std::optional<UInt16> zoom;  // from Scl
  // The page layout view and its zoom (PLV).
  bool pageLayout = false;
  UInt16 zoomPageLayout = 0;
  std::optional<PaneData> pane;
  std::vector<SelectionData> selections;
};

// A custom view's own copy of the sheet settings it stores.
struct CustomSheetViewData {
  std::array<UInt8, 16> guid{};
  std::vector<SelectionData> selections;
  PageSetupData pageSetup;
  bool hasAutoFilter = false;
};

struct TableColumnData {
  UInt32 id = 0;
  std::string name;
};

// A table (list): its range, columns and the formats of its borders (-1
// none), indexes into the workbook's differential formats.
struct TableData {
  UInt32 id = 0;
  std::string name;
  std::optional<Range> ref;
  bool headerRow = true, totalsRow = false, autoFilter = false, totalsRowShown = false;
  std::vector<TableColumnData> columns;
  bool columnsComplete = true;
  Int32 headerRowBorderDxf = -1, tableBorderDxf = -1, totalsRowBorderDxf = -1;
  std::string styleName;
  bool showFirstColumn = false, showLastColumn = false, showRowStripes = false, showColumnStripes = false;
};

// What the drawing needs of an Obj record: its common object data.
struct ObjData {
  UInt16 ot = 0;  // object type (5: a chart, 25: a cell comment)
  UInt16 id = 0;
  bool printed = false;  // the object prints with the sheet
  bool checked = false;  // a check box or option button that is on
  // The cells a list box or drop-down list takes its entries from
  // (0-based; `listIxti` names their sheet when `listExternal` is set) and
  // its chosen entry (1-based, 0 for none).
  bool hasList = false, listExternal = false;
  UInt16 listIxti = 0, listRwFirst = 0, listRwLast = 0, listColFirst = 0, listColLast = 0, listSel = 0;
  // The substream of an embedded chart, read right after its object.
  std::shared_ptr<ChartSheetSequence> chart;
  // The text of a text box or shape (TxO), with its alignment and rotation.
  bool hasText = false;
  std::string text;
  UInt8 hAlignment = 1, vAlignment = 1;
  UInt16 rot = 0;
  // Formatting runs: start (in UTF-16 units of the text) and file font index.
  std::vector<std::pair<UInt16, UInt16>> runs;
};

// A line, rectangle or oval of the older object layout.
struct LegacyObjData {
  UInt16 ot = 0, id = 0, grbit = 0;
  UInt16 colL = 0, dxL = 0, rwT = 0, dyT = 0, colR = 0, dxR = 0, rwB = 0, dyB = 0;
  UInt8 lineColor = 0, lineStyle = 0;
  Int8 lineWeight = 0;
  UInt16 lineDirection = 0;
  UInt8 fillColor = 0;
  bool hasLine = false, hasFill = false;
};

// A cell comment: its cell, whether it shows, its author, and the object
// whose text it is.
struct NoteData {
  UInt16 row = 0, col = 0;
  bool show = false;
  UInt16 objectId = 0;
  std::string author;
};

// One worksheet (or the stand-in of a chart sheet, whose chart is its
// chartSheetData).
struct WorkSheetData {
  std::string name;
  UInt8 hsState = 0;  // 0 visible, 1 hidden, 2 very hidden
  UInt8 dt = 0;       // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  UInt32 lbPlyPos = 0;
  std::map<UInt32, RowData> rows;
  std::vector<SharedFormulaData> sharedFormulas;
  std::vector<SharedFormulaData> arrayFormulas;
  std::vector<ColumnInfoData> columns;
  std::vector<Range> mergeCells;
  std::vector<HyperlinkData> hyperlinks;
  std::vector<ConditionalFormatData> conditionalFormats;
  PageSetupData pageSetup;
  SheetViewData view;
  std::optional<UInt16> defaultRowHeight;
  bool defaultRowCustom = false;
  std::optional<UInt16> defaultColWidth;
  bool fitToPage = false, rowSumsBelow = true, colSumsRight = true;
  bool isProtected = false;
  UInt16 password = 0;  // the 16-bit password hash, 0 for none
  std::optional<Range> autoFilter;
  std::vector<AutoFilterColumn> filterColumns;
  std::string codeName;
  std::optional<UInt8> tabColor;  // a palette index
  Int32 droppedFormulas = 0;
  bool objectsProtected = false, scenariosProtected = false;
  std::vector<CustomSheetViewData> customViews;
  // The printer's settings as stored (a DEVMODE), empty for none.
  std::vector<UInt8> printerSettings;
  // The background picture: 0x0009 a bitmap, 0x000E its native format.
  Int16 backgroundFormat = 0;
  std::vector<UInt8> backgroundImage;
  std::vector<TableData> tables;
  // The sheet's drawing records and the objects after each, null until
  // the first: the drawing's shapes with client data take the objects in
  // their order.
  std::shared_ptr<ObjectsSequence> objectsSequence;
  std::vector<LegacyObjData> legacyObjects;
  std::vector<NoteData> notes;
  // The drawings of the header and footer pictures (HFPicture records, a
  // continued record joined to the one before), one OfficeArt drawing each.
  std::vector<std::vector<UInt8>> headerFooterDrawings;
  // A chart sheet's chart (set by the globals extractor for sheets of type
  // 2); null for other sheets.
  std::shared_ptr<ChartSheetData> chartSheetData;

  RowData& Row(UInt32 row) {
    RowData& r = rows[row];
    r.row = row;
    return r;
  }
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer
