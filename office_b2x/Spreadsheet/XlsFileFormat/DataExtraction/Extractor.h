#pragma once
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

namespace Records {
class CondFmt;
class CF;
class CF12;
class CFEx;
class Feature11;
class List12;
}  // namespace Records

// The base of the globals and worksheet extractors: the stream they walk.
class Extractor {
public:
  explicit Extractor(BiffStream* stream);
  virtual ~Extractor() = default;
  virtual void Extract() = 0;

protected:
  BiffStream* StreamReader;
};

// Reads the workbook globals, decrypts the stream when it is protected, and
// runs a worksheet extractor for every sheet.
class WorkbookExtractor : public Extractor {
public:
  WorkbookExtractor(BiffStream* stream, DataContainer::WorkBookData* data, UString password);
  void Extract() override;

private:
  void ReadFilePass(BiffRecord& r);
  void ReadSST(BiffRecord& r);
  void ReadLbl(BiffRecord& r);
  void ReadSupBook(BiffRecord& r);
  void ReadExternSheet(BiffRecord& r);

  DataContainer::WorkBookData* m_data;
  UString m_password;
  bool m_inXct = false;
};

// Reads one worksheet substream from its BOF to its EOF.
class WorksheetExtractor : public Extractor {
public:
  WorksheetExtractor(BiffStream* stream, DataContainer::WorkSheetData* sheet,
                     DataContainer::WorkBookData* book);
  void Extract() override;

private:
  void AddCell(UInt16 rw, DataContainer::CellData cell);
  void ReadFormula(BiffRecord& r);
  void ReadHLink(BiffRecord& r);
  void ReadCondFmt(const Records::CondFmt& r, bool isCF12);
  void ReadCF(const Records::CF& r);
  void ReadCF12(const Records::CF12& r);
  void ReadCFEx(const Records::CFEx& r);
  void ReadTables();
  // Adds a differential format to the workbook's list; its index.
  Int32 AddDxf(StyleData::DxfData dxf);
  // The sheet's objects sequence, made at its first drawing record or
  // object.
  ObjectsSequence& Objects();

  DataContainer::WorkSheetData* m_sheet;
  DataContainer::WorkBookData* m_book;
  // The formula cell a String record may still give a result to.
  UInt32 m_pendingRow = 0;
  Int32 m_pendingCol = -1;
  // Tables are paired with their formats once the sheet is read.
  std::vector<std::shared_ptr<Records::Feature11>> m_features;
  std::vector<std::shared_ptr<Records::List12>> m_lists;
  // Whether the last header/footer picture record goes on in the next.
  bool m_hfContinues = false;
};

// The file path or URL of an external workbook from its encoded form: the
// leading codes become a drive, a UNC server, a URL or the library folder,
// and the directory codes inside become separators.
std::string DecodeVirtualPath(const std::string& path);

// A sheet's 4-byte RK number.
double DecodeRK(UInt32 rk);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
