/*
 * Turns a read binary workbook into the parts of a SpreadsheetML package. One ExcelContext is
 * shared by the mappings: it carries the document, the workbook data, the cell format index and
 * the count of dropped formulas. That index, the autofilter ranges and the external link numbers
 * are set before the workbook mapping runs. Shared strings, styles and theme are written ahead of
 * the workbook part, and the macro project comes last.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Converter.h"

#include <algorithm>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/MacroBinaryMapping.h"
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
    // itab counts sheets from 1, so itab 3 means sheets[2], and 0 names no sheet. The upper bound
    // check keeps the index below within the list.
    if (!n.builtIn || n.name.size() != 1 || n.name[0] != 0x0D || n.itab == 0 || n.itab > book.sheets.size()) continue;
    // A range is taken from a name made of one 3-D area and nothing else; other formulas leave the
    // sheet without an autofilter.
    if (n.tokens.size() != 1 || n.tokens[0].kind != Ptg::PtgKind::Area3d) continue;
    const auto& t = n.tokens[0];
    book.sheets[n.itab - 1]->autoFilter = DC::Range{t.rwFirst, t.rwLast, t.colFirst, t.colLast};
  }
}
// The theme of the workbook, as its package stores it; a theme that cannot
// be read adds no part.
void WriteTheme(const DC::WorkBookData& book, OpenXmlLib::SpreadsheetML::WorkbookPart& workbookPart) {
  if (book.themePackage.empty()) return;
  std::vector<UInt8> xml;
  try {
    b2x_streamreader source(book.themePackage);
    b2x_ZipReader zip(&source);
    auto entry = zip.OpenEntry("theme/theme/theme1.xml");
    if (!entry) return;
    xml = entry->ReadBytes(static_cast<Int32>(entry->getLength64()));
  } catch (const Common::Exception&) {
    return;
  }
  if (xml.empty()) return;
  // The root element decides the kind of part, so searching the first 512 bytes is enough and a
  // large theme is not copied whole.
  const std::string head(xml.begin(), xml.begin() + static_cast<long>(std::min<size_t>(xml.size(), 512)));
  const bool isOverride = head.find("<a:themeOverride") != std::string::npos;
  std::shared_ptr<OpenXmlLib::OpenXmlPart> part;
  if (isOverride) part = workbookPart.AddThemeOverridePart();
  else part = workbookPart.AddThemePart();
  part->GetStream()->WriteRaw(xml.data(), static_cast<Int32>(xml.size()));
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
  // Cell formats are numbered on their own, in file order, and style formats map to 0. Formats
  // style, cell, style, cell give 0, 0, 0, 1.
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
  WriteTheme(*book, *workbookPart);
  Int32 number = 1;
  for (auto& sb : book->supBooks) {
    if (sb.self || sb.addIn) continue;
    // Numbers run without gaps over the books that get a part, from 1; self and add-in books use
    // none up. The number is stored in the book itself, ahead of the workbook mapping.
    sb.number = number++;
    auto part = workbookPart->AddExternalLinkPart();
    ExternalLinkMapping mapping(context.get(), part.get());
    mapping.Apply(&sb);
  }
  {
    WorkbookMapping mapping(context.get(), workbookPart.get());
    mapping.Apply(book);
  }
  // Only a macro-enabled package may carry the project; a plain one drops it.
  const Int32 kind = document->GetDocumentType();
  if (kind == 1 || kind == 2) {
    MacroBinaryMapping mapping(context.get());
    mapping.Apply(xls);
  }
  // Read after the mappings have run, since they share the counter in the context.
  book->droppedFormulas = context->m_droppedFormulas;
  if (context->m_droppedFormulas > 0) KYV_WARN("droppedFormulas == 0", msg::kFormulaDropped);
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
