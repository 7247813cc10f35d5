#pragma once
#include <memory>

#include "Common/Types.h"
#include "Common/UString.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"

namespace kyv::b2xtranslator::StructuredStorage::Reader {
class StructuredStorageReader;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

class BiffStream;
class WorkbookExtractor;
namespace DataContainer {
class WorkBookData;
}

// A binary workbook read whole from its compound file: the "Workbook"
// stream (else "Book"), its globals and every sheet.
class XlsDocument : public CommonTranslatorLib::IVisitable {
public:
  XlsDocument(StructuredStorage::Reader::StructuredStorageReader* storage, UInt64 maxCells,
              const UString& password);
  ~XlsDocument() override;

  DataContainer::WorkBookData* workBookData() const { return m_workBookData.get(); }
  // The compound file the workbook was read from; the VBA project is taken
  // from it as it stands.
  StructuredStorage::Reader::StructuredStorageReader* storageReader() const { return StorageReader; }

  // The password tried before the caller's, the library setting
  // "office.xls.default_password" ("VelvetSweatshop", the one encrypted
  // workbooks without a user password use); empty skips the attempt.
  static UString GetDefaultPassword();
  static void SetDefaultPassword(const UString& password);

private:
  std::unique_ptr<BiffStream> WorkBookStreamReader;
  std::unique_ptr<WorkbookExtractor> WorkBookExtractor;
  std::unique_ptr<DataContainer::WorkBookData> m_workBookData;
  StructuredStorage::Reader::StructuredStorageReader* StorageReader;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
