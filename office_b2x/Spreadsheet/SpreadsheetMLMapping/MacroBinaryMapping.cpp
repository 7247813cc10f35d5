/*
 * Copies a workbook's VBA project from the source compound file into the package's VBA project
 * part. The copy goes into a writer of its own first, and the part is asked for once the copy has
 * succeeded.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/MacroBinaryMapping.h"

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/VbaProjectCopy.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

namespace {
constexpr char16_t kProjectPath[] = u"\\_VBA_PROJECT_CUR";
}  // namespace

bool HasVbaProjectStorage(StructuredStorage::Reader::StructuredStorageReader& storage) {
  return HasVbaProjectAt(storage, kProjectPath);
}

void MacroBinaryMapping::Apply(Spreadsheet::XlsFileFormat::XlsDocument* xls) {
  // Each pointer is checked before the next check reads through it, so the order matters.
  B2X_CHECK_NOT_NULL(xls, "xls");
  B2X_CHECK_NOT_NULL(xls->storageReader(), "xls->storageReader()");
  B2X_CHECK_NOT_NULL(m_context, "m_context");
  B2X_CHECK_NOT_NULL(m_context->m_document, "m_context->m_document");
  StructuredStorage::Writer::StructuredStorageWriter writer;
  // Returning before the part is requested means a failed copy writes nothing to it; the failure
  // is a warning here, not an exception.
  if (!CopyVbaProject(*xls->storageReader(), kProjectPath, writer)) {
    KYV_WARN("CopyVbaProject", Spreadsheet::XlsFileFormat::msg::kVbaProjectIncomplete);
    return;
  }
  auto part = m_context->m_document->GetWorkbookPart()->GetVbaProjectPart();
  writer.write(*part->GetStream());
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
