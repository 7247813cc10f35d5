#pragma once
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"

namespace kyv::b2xtranslator::StructuredStorage::Reader {
class StructuredStorageReader;
}
namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {
class XlsDocument;
}

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

struct ExcelContext;

// Whether the compound file holds the VBA project storage "\_VBA_PROJECT_CUR".
bool HasVbaProjectStorage(StructuredStorage::Reader::StructuredStorageReader& storage);

// Copies the workbook's VBA project ("\_VBA_PROJECT_CUR") into a compound
// file of its own, the package's VBA project part: the storage "VBA" with
// every stream of "\_VBA_PROJECT_CUR\VBA", the streams "PROJECT" and
// "PROJECTwm", and the project's other storages and streams (form
// designers, PROJECTlk) where they stand, each storage with its class id.
// A project that lacks PROJECT or PROJECTwm, or whose streams cannot be
// read, is reported and left out; the rest of the package does not depend
// on it.
class MacroBinaryMapping : public CommonTranslatorLib::IMapping<Spreadsheet::XlsFileFormat::XlsDocument*> {
public:
  explicit MacroBinaryMapping(ExcelContext* context) : m_context(context) {}
  void Apply(Spreadsheet::XlsFileFormat::XlsDocument* xls) override;

private:
  ExcelContext* m_context;
};

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
