#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv::b2xtranslator::OpenXmlLib {
class ImagePart;
namespace SpreadsheetML {
class SpreadsheetDocument;
}
}  // namespace kyv::b2xtranslator::OpenXmlLib
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class XlsDocument;
namespace DataContainer {
class WorkBookData;
struct WorkSheetData;
}  // namespace DataContainer
}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

// The state the mappings of one conversion share.
struct ExcelContext {
  OpenXmlLib::SpreadsheetML::SpreadsheetDocument* m_document = nullptr;
  Spreadsheet::XlsFileFormat::XlsDocument* m_xlsDocument = nullptr;
  Spreadsheet::XlsFileFormat::DataContainer::WorkBookData* m_workBook = nullptr;
  Spreadsheet::XlsFileFormat::DataContainer::WorkSheetData* m_currentSheet = nullptr;
  Int32 m_shapeCounter = 0;
  // The image part of each blip store entry (by its 1-based index) written
  // so far: every drawing that shows the picture relates to that one part.
  std::map<UInt32, std::shared_ptr<OpenXmlLib::ImagePart>> m_imageParts;
  // Position of each file sheet among the written sheets (-1: not written).
  std::vector<Int32> m_sheetPositions;
  // Position of each cell format among the written ones (0 for styles).
  std::vector<UInt32> m_cellXfIndex;
  // Formulas and names whose text could not be written: their cells keep
  // the cached value.
  Int64 m_droppedFormulas = 0;
  // Printer-settings parts written so far; the next one's number.
  Int32 m_printerSettingsCount = 0;
  // Comment drawings written so far: each takes its own block of shape ids.
  Int32 m_commentDrawingCount = 0;
};

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
