#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Converter.h"

#include "Common/Warn.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace Spreadsheet::XlsFileFormat;

namespace {
// The autofilter range of each sheet that has one, from its hidden
// _FilterDatabase name.
void FindAutoFilters(DC::WorkBookData& book) {
  for (const auto& n : book.definedNames) {
    if (!n.builtIn || n.name.size() != 1 || n.name[0] != 0x0D || n.itab == 0 || n.itab > book.sheets.size()) continue;
    if (n.tokens.size() != 1 || n.tokens[0].kind != Ptg::PtgKind::Area3d) continue;
    const auto& t = n.tokens[0];
    book.sheets[n.itab - 1]->autoFilter = DC::Range{t.rwFirst, t.rwLast, t.colFirst, t.colLast};
  }
}
}  // namespace

void Converter::Convert(XlsDocument* xls, OpenXmlLib::SpreadsheetML::SpreadsheetDocument* document) {
  auto context = std::make_shared<ExcelContext>();
  context->m_document = document;
  context->m_xlsDocument = xls;
  DC::WorkBookData* book = xls->workBookData();
  context->m_workBook = book;
  auto workbookPart = document->GetWorkbookPart();

  const auto& xfs = book->styleData.xfs;
  context->m_cellXfIndex.resize(xfs.size());
  UInt32 cells = 0;
  for (size_t i = 0; i < xfs.size(); ++i) context->m_cellXfIndex[i] = xfs[i].isStyle ? 0 : cells++;
  FindAutoFilters(*book);

  if (book->sstData) {
    auto part = workbookPart->AddSharedStringPart();
    SSTMapping mapping(context.get(), part.get());
    mapping.Apply(book->sstData.get());
  }
  if (book->hasStyleData) {
    auto part = workbookPart->AddStylesPart();
    StylesMapping mapping(context.get(), part.get());
    mapping.Apply(&book->styleData);
  }
  Int32 number = 1;
  for (auto& sb : book->supBooks) {
    if (sb.self || sb.addIn) continue;
    sb.number = number++;
    auto part = workbookPart->AddExternalLinkPart();
    ExternalLinkMapping mapping(context.get(), part.get());
    mapping.Apply(&sb);
  }
  {
    WorkbookMapping mapping(context.get(), workbookPart.get());
    mapping.Apply(book);
  }
  book->droppedFormulas = context->m_droppedFormulas;
  if (context->m_droppedFormulas > 0) KYV_WARN("droppedFormulas == 0", msg::kFormulaDropped);
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
