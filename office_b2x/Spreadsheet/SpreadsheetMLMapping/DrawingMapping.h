#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"

namespace kyv::b2xtranslator::OpenXmlLib::SpreadsheetML {
class WorksheetPart;
class ChartsheetPart;
}
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class ChartSheetSequence;
class ObjectsSequence;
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

// Whether a form control of the type is drawn, when it prints, as a plain
// frame with its caption: buttons, check boxes, option buttons, labels,
// list boxes, group boxes and drop-down lists.
bool IsFramedControlType(UInt16 ot);

// The EMU of an offset in 256ths of the row's height. The offset is read
// unsigned and stands at most at the row's end.
UInt64 RowOffsetToEmu(const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData& sheet, UInt16 dy, UInt32 row);

// Writes a sheet's drawing part: a worksheet's anchored shapes, pictures
// and charts from its objects sequence (and its older objects), or a chart
// sheet's one chart. The mapping is made for the sheet's part, and adds
// the drawing part only when there is something to draw; a chart sheet's
// mapping has no sheet data.
class DrawingMapping : public CommonTranslatorLib::IMapping<const Spreadsheet::XlsFileFormat::ObjectsSequence*>,
                       public CommonTranslatorLib::IMapping<Spreadsheet::XlsFileFormat::ChartSheetSequence*> {
public:
  DrawingMapping(ExcelContext* context, const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData* sheet,
                 OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart);
  DrawingMapping(ExcelContext* context, OpenXmlLib::SpreadsheetML::ChartsheetPart* sheetPart);

  // The worksheet's drawing; null: a sheet with older objects only.
  void Apply(const Spreadsheet::XlsFileFormat::ObjectsSequence* objects) override;
  // The chart sheet's chart; a chart that cannot be written gives no part.
  void Apply(Spreadsheet::XlsFileFormat::ChartSheetSequence* chart) override;

  // The relationship id of the drawing part written, empty when none was.
  const std::string& RelationshipId() const { return m_relationship; }

private:
  ExcelContext* m_context;
  const Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData* m_sheet = nullptr;
  OpenXmlLib::SpreadsheetML::WorksheetPart* m_worksheetPart = nullptr;
  OpenXmlLib::SpreadsheetML::ChartsheetPart* m_chartsheetPart = nullptr;
  bool m_noSheetData = true;
  std::string m_relationship;
};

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
