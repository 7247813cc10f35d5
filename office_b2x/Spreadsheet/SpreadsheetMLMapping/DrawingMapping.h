#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"

namespace kyv::b2xtranslator::OpenXmlLib::SpreadsheetML {
class WorksheetPart;
class ChartsheetPart;
}
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class ChartSheetSequence;
}

namespace kyv::b2xtranslator::OfficeDrawing {
class Record;
}

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

// The OfficeArt records of a joined byte run, in order; a fault keeps those
// before it (and is reported).
std::vector<std::shared_ptr<OfficeDrawing::Record>> ReadDrawingRecords(const std::vector<UInt8>& bytes);

// A cell anchor as a sheet drawing stores it: columns in 1/1024 of their
// width, rows in 1/256 of their height.
struct ClientAnchorSheet {
  bool fMove = false, fSize = false;
  UInt16 colL = 0, dxL = 0, rwT = 0, dyT = 0, colR = 0, dxR = 0, rwB = 0, dyB = 0;
};

// The anchor of the body bytes; false for a body shorter than its 18 bytes.
bool ReadClientAnchor(const std::vector<UInt8>& body, ClientAnchorSheet& out);

// "twoCell", "oneCell" or "absolute" for the move and size flags.
const char* AnchorEditAs(const ClientAnchorSheet& anchor);

// Whether objects of the type are drawn as shapes in the sheet's drawing:
// shapes, pictures and text boxes; comments and form controls are not,
// and charts (type 5) are drawn as chart frames.
bool IsDrawnObjectType(UInt16 ot);

// The EMU of an offset in 256ths of the row's height. The offset is read
// unsigned and stands at most at the row's end.
UInt64 RowOffsetToEmu(const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData& sheet, UInt16 dy, UInt32 row);

// Writes the sheet's drawing part when the sheet has anchored shapes and
// pictures; the relationship id of the part, empty when none was written.
std::string WriteSheetDrawing(ExcelContext* context, OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart,
                              const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData& sheet);

// Writes a chart sheet's drawing with its one chart; the relationship id
// of the drawing, empty when the chart cannot be written.
std::string WriteChartSheetDrawing(ExcelContext* context, OpenXmlLib::SpreadsheetML::ChartsheetPart* sheetPart,
                                   const Spreadsheet::XlsFileFormat::ChartSheetSequence& chart);

// Writes the sheet's cell comments (author and text of each note) and the
// VML drawing of their boxes; the relationship id of that drawing, empty
// when the sheet has no comment to write. Comment objects without their
// note are reported and left out.
std::string WriteSheetComments(ExcelContext* context, OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart,
                               const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData& sheet);

// Writes the VML drawing of the sheet's header and footer pictures, each
// picture with its own image part; the relationship id of the drawing,
// empty when the sheet has no picture to show (then no part is made).
std::string WriteHeaderFooterPictures(ExcelContext* context, OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart,
                                      const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData& sheet);

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
