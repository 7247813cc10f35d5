#pragma once
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"

namespace kyv {
class b2x_XmlWriter;
}
namespace kyv::b2xtranslator::OpenXmlLib {
class OpenXmlPart;
}

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

namespace DC = Spreadsheet::XlsFileFormat::DataContainer;

// The SpreadsheetML namespaces every part declares.
inline constexpr const char kNsMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char kNsRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Text as SpreadsheetML stores it: control characters as _xhhhh_.
std::string EscapedText(const std::string& text);

// A base of the part mappings: the part's writer and the shared context.
class SpreadsheetPartMapping {
public:
  SpreadsheetPartMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part);
  virtual ~SpreadsheetPartMapping() = default;

protected:
  void Start(const char* root, bool relationships);
  void Finish();
  void Element(const char* name);
  void Attr(const char* name, const std::string& value);
  void AttrInt(const char* name, Int64 value);
  void End();
  void Text(const std::string& text);
  // A text element whose spaces at the ends survive.
  void TextElement(const char* name, const std::string& text);

  ExcelContext* m_context;
  OpenXmlLib::OpenXmlPart* m_part;
  b2x_XmlWriter* m_writer;
};

class SSTMapping : public SpreadsheetPartMapping, public CommonTranslatorLib::IMapping<DC::SSTData*> {
public:
  SSTMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(DC::SSTData* sst) override;
};

class StylesMapping : public SpreadsheetPartMapping,
                      public CommonTranslatorLib::IMapping<Spreadsheet::XlsFileFormat::StyleData::StyleData*> {
public:
  StylesMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(Spreadsheet::XlsFileFormat::StyleData::StyleData* styles) override;
};

class ExternalLinkMapping : public SpreadsheetPartMapping, public CommonTranslatorLib::IMapping<DC::SupBookData*> {
public:
  ExternalLinkMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(DC::SupBookData* book) override;
};

class WorkbookMapping : public SpreadsheetPartMapping, public CommonTranslatorLib::IMapping<DC::WorkBookData*> {
public:
  WorkbookMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(DC::WorkBookData* book) override;
};

class WorksheetMapping : public SpreadsheetPartMapping, public CommonTranslatorLib::IMapping<DC::WorkSheetData*> {
public:
  WorksheetMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(DC::WorkSheetData* sheet) override;

private:
  void WriteCell(const DC::CellData& cell, UInt32 row);
  void WriteFormula(const DC::CellData& cell, UInt32 row);
  void WriteConditionalFormats(const DC::WorkSheetData& sheet);
  void WriteCustomViews(const DC::WorkSheetData& sheet);
  void WritePrintOptions(const DC::PageSetupData& p);
  void WritePageMargins(const DC::PageSetupData& p);
  void WritePageSetup(const DC::PageSetupData& p, const std::string& printerRel);
  void WriteHeaderFooter(const DC::PageSetupData& p);
  void WriteBreaks(const DC::PageSetupData& p);
  void WriteBackground(const DC::WorkSheetData& sheet);
  void WriteTables(const DC::WorkSheetData& sheet);
  // The printer settings as a part of the sheet; its relationship id.
  std::string AddPrinterSettings(const std::vector<UInt8>& bytes);

  std::unordered_map<UInt32, size_t> m_sharedByFirstCell;
  std::unordered_map<UInt32, size_t> m_arrayByFirstCell;
};

// One table of a sheet, written as its own part.
class TableMapping : public SpreadsheetPartMapping, public CommonTranslatorLib::IMapping<DC::TableData*> {
public:
  TableMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part) : SpreadsheetPartMapping(context, part) {}
  void Apply(DC::TableData* table) override;
};

// A GUID as stored (its first three fields little-endian) in braces.
std::string GuidText(const std::array<UInt8, 16>& guid);

// A 16-bit password hash as four upper-case hexadecimal digits.
std::string PasswordHashText(UInt16 hash);

// The position of a cell format among the written cell formats (0 for a
// style format or one outside the list).
UInt32 CellFormatIndex(const ExcelContext& context, UInt16 ixfe);

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
