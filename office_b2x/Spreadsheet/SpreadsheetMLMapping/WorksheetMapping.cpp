/*
 * Turns one sheet's parsed data into SpreadsheetML: a worksheet part, plus a part for each of its
 * tables. The worksheet Apply indexes the shared and array formulas by first cell, then writes its
 * elements in the sequence the schema fixes, passing cells to WriteCell and their formulas to
 * WriteFormula. Helpers for formats, page setup, pictures and tables write into the same open
 * element stream, so the order of the calls is the order of the output. Parts that an element
 * names by relationship id are added before that element is written. Formulas that cannot be
 * expressed are left out and counted, and Apply warns at the end if the sheet lost one.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/StylesMapping.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace Spreadsheet::XlsFileFormat;
using Ptg::NumberToText;

namespace {
// Takes zero-based, inclusive corners. Rows 0 to 4 with columns 0 to 2 give "A1:C5"; a range of
// one cell gives just "A1", with no colon.
std::string RangeText(const DC::Range& g) {
  const std::string a = CellReference(g.rwFirst, g.colFirst);
  if (g.rwFirst == g.rwLast && g.colFirst == g.colLast) return a;
  return a + ":" + CellReference(g.rwLast, g.colLast);
}

// Spaces of a link target are written %20; the rest of it stays as stored.
std::string LinkTarget(const std::string& url) {
  // Percent signs pass through untouched, so a target that already holds %20 is not escaped a
  // second time.
  std::string out;
  for (char c : url) {
    if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

// Indexed by the stored comparison code, 1 to 8. Slot 0 is null and must not reach Attr, so
// callers check the range first.
const char* const kOperators[] = {nullptr, "between", "notBetween", "equal", "notEqual",
                                  "greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
}  // namespace

// Writes the f element of a cell whose c element is open, or nothing when the formula is lost. A
// lone Exp token points to a shared or array block, which is looked up through the maps that Apply
// fills; other token lists are mapped directly. On failure only the two counters change: WriteCell
// still writes the cached result, so the cell keeps its value.
void WorksheetMapping::WriteFormula(const DC::CellData& cell, UInt32 row) {
  DC::WorkSheetData& sheet = *m_context->m_currentSheet;
  const DC::FormulaData& f = *cell.formula;
  bool failed = !f.parsed;
  std::string text;
  bool wrote = false;
  if (!failed && f.tokens.size() == 1 && f.tokens[0].kind == Ptg::PtgKind::Exp) {
    const UInt16 rw = f.tokens[0].rwFirst, col = f.tokens[0].colFirst;
    // A shared formula: the first cell of its block carries the text. The
    // token names the block's first cell.
    const UInt32 key = (static_cast<UInt32>(rw) << 16) | col;
    const auto found = m_sharedByFirstCell.find(key);
    DC::SharedFormulaData* sf = found == m_sharedByFirstCell.end() ? nullptr : &sheet.sharedFormulas[found->second];
    // A token may name a known block while the cell lies outside that block's range. Such a cell
    // is not taken as shared and goes on to the array lookup below.
    if (sf && row >= sf->rwFirst && row <= sf->rwLast && cell.col >= sf->colFirst && cell.col <= sf->colLast) {
      const auto si = static_cast<Int64>(found->second);
      wrote = true;
      if (!sf->parsed) {
        failed = true;
      } else if (sf->useCount == 0) {
        text = FormulaPelmorMapping::mapFormula(sf->tokens, m_context, row, cell.col, false, &failed);
        // Clearing parsed settles it for the whole block: later cells take the branch above and
        // count as dropped, rather than refer to an si that was never defined.
        if (failed || text.empty()) {
          sf->parsed = false;
          failed = true;
        } else {
          Element("f");
          Attr("t", "shared");
          // The range starts at the cell being written, because the text was mapped relative to
          // it. For a block in column 2 from row 1 to row 9, written first at row 1, this gives
          // "C2:C10".
          Attr("ref", CellReference(row, cell.col) + ":" + CellReference(sf->rwLast, sf->colLast));
          AttrInt("si", si);
          Text(text);
          End();
        }
      } else {
        Element("f");
        Attr("t", "shared");
        AttrInt("si", si);
        End();
      }
      // Counted only after success, so a nonzero count means that the element with the text is
      // already in the output.
      if (!failed) ++sf->useCount;
    }
    const auto array = m_arrayByFirstCell.find(key);
    // Reached when no shared block took the cell. Shared blocks therefore win where both kinds
    // start at the same cell.
    if (!wrote && array != m_arrayByFirstCell.end()) {
      const DC::SharedFormulaData& af = sheet.arrayFormulas[array->second];
      wrote = true;
      // The array's first cell holds it for the whole range; the other
      // cells keep their values only.
      if (row == rw && cell.col == col) {
        text = af.parsed ? FormulaPelmorMapping::mapFormula(af.tokens, m_context, row, cell.col, false, &failed)
                         : std::string();
        if (text.empty()) failed = true;
        if (!failed) {
          Element("f");
          Attr("t", "array");
          DC::Range g{af.rwFirst, af.rwLast, af.colFirst, af.colLast};
          Attr("ref", RangeText(g));
          Text(text);
          End();
        }
      }
    }
    // The token named neither a shared block holding this cell nor an array, so there is no text
    // to write.
    if (!wrote) failed = true;
  } else if (!failed) {
    text = FormulaPelmorMapping::mapFormula(f.tokens, m_context, row, cell.col, false, &failed);
    // Empty text counts as a failure even without the flag, which keeps an empty f element out of
    // the package.
    if (text.empty()) failed = true;
    if (!failed) {
      Element("f");
      if (f.alwaysCalc) Attr("ca", "1");
      Text(text);
      End();
    }
  }
  if (failed) {
    ++m_context->m_droppedFormulas;
    ++sheet.droppedFormulas;
  }
}

// Writes one c element: reference, style, type, then the children. The t attribute must go out
// before WriteFormula or TextElement opens a child, since attributes belong to the start tag. A
// cell of kind Formula must have its formula set, as it is dereferenced unchecked.
void WorksheetMapping::WriteCell(const DC::CellData& c, UInt32 row) {
  const DC::WorkBookData& book = *m_context->m_workBook;
  Element("c");
  Attr("r", CellReference(row, c.col));
  const UInt32 s = CellFormatIndex(*m_context, c.ixfe);
  // Style 0 is the schema's default, so the attribute is left out for it.
  if (s) AttrInt("s", s);
  switch (c.kind) {
    case DC::CellKind::Blank: break;
    case DC::CellKind::String:
      // An index past the shared string table would make a damaged reference. The cell is then
      // written without type or value, keeping only its place and style.
      if (book.sstData && c.sst < book.sstData->strings.size()) {
        Attr("t", "s");
        TextElement("v", std::to_string(c.sst));
      }
      break;
    case DC::CellKind::StringValue:
      Attr("t", "str");
      TextElement("v", c.text);
      break;
    case DC::CellKind::Number:
      // A stored NaN or infinity is no number a reader accepts.
      if (!std::isfinite(c.number)) {
        Attr("t", "e");
        TextElement("v", "#NUM!");
      } else {
        TextElement("v", NumberToText(c.number));
      }
      break;
    case DC::CellKind::Boolean:
      Attr("t", "b");
      TextElement("v", c.boolErr ? "1" : "0");
      break;
    case DC::CellKind::Error:
      Attr("t", "e");
      TextElement("v", Ptg::ErrorText(c.boolErr));
      break;
    case DC::CellKind::Formula: {
      // The cached result decides the type: 1 number, 2 boolean, 3 error, 4 string. Numbers need
      // no t attribute, as that is the default. For another result type neither a type nor a value
      // is written.
      const UInt8 type = c.formula->resultType;
      if (type == 2) Attr("t", "b");
      else if (type == 3) Attr("t", "e");
      else if (type == 4) Attr("t", "str");
      // The schema wants f before v, so the formula goes out ahead of its cached value.
      WriteFormula(c, row);
      if (type == 1) TextElement("v", NumberToText(c.number));
      else if (type == 2) TextElement("v", c.boolErr ? "1" : "0");
      else if (type == 3) TextElement("v", Ptg::ErrorText(c.boolErr));
      else if (type == 4 && !c.text.empty()) TextElement("v", c.text);
      break;
    }
  }
  End();
}

// Writes the whole worksheet part. The sequence of the blocks below is the one the schema demands,
// so a new element has to go in at its schema position and not simply at the end. Nothing here
// clears the two formula maps or the blocks' useCount, so one call per mapping object and sheet is
// assumed.
void WorksheetMapping::Apply(DC::WorkSheetData* sheet) {
  // Shared and array formulas by their first cell; the first of a cell wins.
  for (size_t i = 0; i < sheet->sharedFormulas.size(); ++i) {
    const auto& sf = sheet->sharedFormulas[i];
    // emplace leaves an existing entry alone, which is how the first block of a cell wins. The
    // stored value is an index into the vector, and it also serves as the si of a shared formula.
    m_sharedByFirstCell.emplace((static_cast<UInt32>(sf.rwFirst) << 16) | sf.colFirst, i);
  }
  for (size_t i = 0; i < sheet->arrayFormulas.size(); ++i) {
    const auto& af = sheet->arrayFormulas[i];
    m_arrayByFirstCell.emplace((static_cast<UInt32>(af.rwFirst) << 16) | af.colFirst, i);
  }
  Start("worksheet", true);
  // Sheet properties.
  const bool outline = !sheet->rowSumsBelow || !sheet->colSumsRight;
  // The element is written only if it would hold something. Inside it the attribute comes first,
  // then tabColor, outlinePr and pageSetUpPr in schema order.
  if (!sheet->codeName.empty() || outline || sheet->fitToPage || sheet->tabColor) {
    Element("sheetPr");
    if (!sheet->codeName.empty()) Attr("codeName", sheet->codeName);
    if (sheet->tabColor) WriteColor(*m_writer, "tabColor", *sheet->tabColor, m_context->m_workBook->styleData);
    if (outline) {
      Element("outlinePr");
      if (!sheet->rowSumsBelow) Attr("summaryBelow", "0");
      if (!sheet->colSumsRight) Attr("summaryRight", "0");
      End();
    }
    if (sheet->fitToPage) {
      Element("pageSetUpPr");
      Attr("fitToPage", "1");
      End();
    }
    End();
  }
  // The used range.
  UInt32 minRow = UINT32_MAX, maxRow = 0, minCol = UINT32_MAX, maxCol = 0;
  for (const auto& [rw, r] : sheet->rows) {
    if (r.cells.empty()) continue;
    minRow = std::min(minRow, rw);
    maxRow = std::max(maxRow, rw);
    // Taking front and back as the extremes relies on the cells of a row being in column order.
    minCol = std::min<UInt32>(minCol, r.cells.front().col);
    maxCol = std::max<UInt32>(maxCol, r.cells.back().col);
  }
  if (minRow != UINT32_MAX) {
    Element("dimension");
    DC::Range g{static_cast<UInt16>(minRow), static_cast<UInt16>(maxRow), static_cast<UInt16>(minCol),
                static_cast<UInt16>(maxCol)};
    // Cells at B2 and D5 give rows 1 to 4 and columns 1 to 3, written as "B2:D5". A sheet with a
    // single used cell gets the short form without a colon.
    Attr("ref", minRow == maxRow && minCol == maxCol ? RangeText(g) : CellReference(minRow, minCol) + ":" +
                                                                         CellReference(maxRow, maxCol));
    End();
  }
  // The view.
  const DC::SheetViewData& v = sheet->view;
  Element("sheetViews");
  Element("sheetView");
  // A sheet without a stored view still gets a sheetView, holding the required workbookViewId. The
  // flags are written only where they differ from the schema's defaults.
  if (v.present) {
    if (v.selected) Attr("tabSelected", "1");
    if (v.showFormulas) Attr("showFormulas", "1");
    if (!v.showGrid) Attr("showGridLines", "0");
    if (!v.showHeaders) Attr("showRowColHeaders", "0");
    if (!v.showZeros) Attr("showZeros", "0");
    if (v.rightToLeft) Attr("rightToLeft", "1");
    if (!v.showOutline) Attr("showOutlineSymbols", "0");
    // The page layout flag is not written: stored records carry it among
    // bits that are otherwise unused, and other readers open such sheets in
    // the normal view.
    if (v.pageBreakPreview) Attr("view", "pageBreakPreview");
    if (v.rwTop || v.colLeft) Attr("topLeftCell", CellReference(v.rwTop, v.colLeft));
    // 100 is the default and is left out, as is a zoom that was never stored.
    if (v.zoom && *v.zoom != 100) AttrInt("zoomScale", *v.zoom);
    // The format accepts 10 to 400 per cent; a value outside that, including 0 for an unset one,
    // is dropped.
    if (v.zoomPageLayout >= 10 && v.zoomPageLayout <= 400 && v.zoomPageLayout != 100)
      AttrInt("zoomScalePageLayoutView", v.zoomPageLayout);
  }
  Attr("workbookViewId", "0");
  // Indexed by the stored pane number, 0 to 3. Both the active pane and the selections below use
  // this table.
  const char* const kPanes[] = {"bottomRight", "topRight", "bottomLeft", "topLeft"};
  // A pane with neither split set divides nothing, so it is treated as no pane. The selections
  // repeat this test, so that they never name a pane that was not written.
  if (v.pane && (v.pane->x || v.pane->y)) {
    const DC::PaneData& p = *v.pane;
    Element("pane");
    if (v.frozen) {
      if (p.x) AttrInt("xSplit", p.x);
      if (p.y) AttrInt("ySplit", p.y);
    } else {
      if (p.x) AttrInt("xSplit", p.x);
      if (p.y) AttrInt("ySplit", p.y);
    }
    Attr("topLeftCell", CellReference(p.rwTop, p.colLeft));
    if (p.pnnAcct < 4) Attr("activePane", kPanes[p.pnnAcct]);
    // Without a state attribute readers take the pane as an ordinary movable split, so only frozen
    // panes need one.
    if (v.frozen) Attr("state", v.frozenNoSplit ? "frozen" : "frozenSplit");
    End();
  }
  for (const auto& sel : v.selections) {
    Element("selection");
    // Pane 3 is topLeft, the schema's default, and is left out. The bound also keeps larger
    // numbers from reading past the table.
    if (v.pane && (v.pane->x || v.pane->y) && sel.pnn < 3) Attr("pane", kPanes[sel.pnn]);
    Attr("activeCell", CellReference(sel.rwAct, sel.colAct));
    std::string sq;
    // sqref is a list separated by spaces: two ranges become, for instance, "A1:B2 D4".
    for (const auto& g : sel.refs) {
      if (!sq.empty()) sq += ' ';
      sq += RangeText(g);
    }
    if (!sq.empty()) Attr("sqref", sq);
    End();
  }
  End();
  End();
  Element("sheetFormatPr");
  if (sheet->defaultColWidth) AttrInt("baseColWidth", *sheet->defaultColWidth);
  // Heights are stored in twentieths of a point. 300 gives 15, and a sheet without a default gets
  // 12.75, the same as the 255 used for rows below.
  Attr("defaultRowHeight", NumberToText(sheet->defaultRowHeight ? *sheet->defaultRowHeight / 20.0 : 12.75));
  if (sheet->defaultRowCustom) Attr("customHeight", "1");
  End();
  if (!sheet->columns.empty()) {
    Element("cols");
    for (const auto& c : sheet->columns) {
      // 16383 is the last zero-based column of the format. A reversed range or one starting beyond
      // that column is skipped; one that merely runs past it is cut by the min below.
      if (c.colFirst > c.colLast || c.colFirst > 16383) continue;
      Element("col");
      // The package counts columns from 1: stored columns 2 to 4 become min 3 and max 5.
      AttrInt("min", c.colFirst + 1);
      AttrInt("max", std::min<UInt32>(c.colLast, 16383) + 1);
      // Widths are stored in 1/256 of a character, so 2560 becomes 10.
      Attr("width", NumberToText(c.width / 256.0));
      const UInt32 s = CellFormatIndex(*m_context, c.ixfe);
      if (s) AttrInt("style", s);
      if (c.hidden) Attr("hidden", "1");
      if (c.bestFit) Attr("bestFit", "1");
      if (c.userSet || c.width) Attr("customWidth", "1");
      if (c.outlineLevel) AttrInt("outlineLevel", c.outlineLevel);
      if (c.collapsed) Attr("collapsed", "1");
      End();
    }
    End();
  }
  Element("sheetData");
  for (const auto& [rw, r] : sheet->rows) {
    // A row the spreadsheet fitted to its text has no custom-height flag
    // but its own height, which the package keeps (an empty row only when
    // that height is not the sheet's default).
    const UInt32 defaultHeight = sheet->defaultRowHeight ? *sheet->defaultRowHeight : 255;
    // Only a stored row record can have a height of its own. With a default of 255, a record of
    // 300 counts as its own height and one of 255 does not.
    const bool ownHeight = r.hasRecord && r.height != defaultHeight;
    // A row without cells is kept only if its record says something the sheet's defaults do not,
    // which keeps the output free of empty rows.
    if (r.cells.empty() &&
        !(r.hasRecord && (r.customHeight || r.hidden || r.hasStyle || r.outlineLevel || ownHeight)))
      continue;
    Element("row");
    AttrInt("r", rw + 1);
    if (r.hasRecord) {
      if (r.hasStyle) {
        const UInt32 s = CellFormatIndex(*m_context, r.ixfe);
        // Written even when it is 0, unlike for cells and columns, because customFormat tells
        // readers to apply the style named here.
        AttrInt("s", s);
        Attr("customFormat", "1");
      }
      // Height 0 is written only for a hidden row; elsewhere it is left out and readers use the
      // default height.
      if (r.height > 0 || r.hidden) {
        // Twentieths of a point again: 300 is written as 15. customHeight stays off for a row
        // fitted to its text, so readers may still fit it anew.
        Attr("ht", NumberToText(r.height / 20.0));
        if (r.customHeight) Attr("customHeight", "1");
      }
      if (r.hidden) Attr("hidden", "1");
      if (r.outlineLevel) AttrInt("outlineLevel", r.outlineLevel);
      if (r.collapsed) Attr("collapsed", "1");
    }
    for (const auto& c : r.cells) WriteCell(c, rw);
    End();
  }
  End();
  if (sheet->isProtected) {
    Element("sheetProtection");
    // Protection without a password is valid: a zero hash means that none was set, and the
    // attribute is left out.
    if (sheet->password) Attr("password", PasswordHashText(sheet->password));
    Attr("sheet", "1");
    if (sheet->objectsProtected) Attr("objects", "1");
    if (sheet->scenariosProtected) Attr("scenarios", "1");
    End();
  }
  if (sheet->autoFilter) {
    Element("autoFilter");
    Attr("ref", RangeText(*sheet->autoFilter));
    static const char* const kFilterOps[] = {nullptr, "lessThan", "equal", "lessThanOrEqual", "greaterThan",
                                             "notEqual", "greaterThanOrEqual"};
    for (const auto& col : sheet->filterColumns) {
      Element("filterColumn");
      AttrInt("colId", col.column);
      // A column holds either a top-ten filter or up to two comparisons. The top-ten flag is
      // tested first and wins if both are present.
      if (col.top10) {
        Element("top10");
        if (!col.top) Attr("top", "0");
        if (col.percent) Attr("percent", "1");
        AttrInt("val", col.topN);
        End();
      } else if (col.first.op) {
        Element("customFilters");
        // Two conditions are joined by "or" unless this is written, and joining matters only when
        // the second one exists.
        if (!col.joinOr && col.second.op) Attr("and", "1");
        for (const auto* c : {&col.first, &col.second}) {
          if (!c->op) continue;
          Element("customFilter");
          // Code 2 is "equal", the schema's default operator, so only the others are named.
          if (c->op != 2) Attr("operator", kFilterOps[c->op]);
          Attr("val", c->value);
          End();
        }
        End();
      }
      End();
    }
    End();
  }
  WriteCustomViews(*sheet);
  if (!sheet->mergeCells.empty()) {
    Element("mergeCells");
    AttrInt("count", static_cast<Int64>(sheet->mergeCells.size()));
    for (const auto& g : sheet->mergeCells) {
      Element("mergeCell");
      Attr("ref", CellReference(g.rwFirst, g.colFirst) + ":" + CellReference(g.rwLast, g.colLast));
      End();
    }
    End();
  }
  WriteConditionalFormats(*sheet);
  if (!sheet->hyperlinks.empty()) {
    Element("hyperlinks");
    for (const auto& h : sheet->hyperlinks) {
      Element("hyperlink");
      Attr("ref", RangeText(h.ref));
      // An outside target needs a relationship, because the element can hold only its id. A place
      // within the workbook goes into location instead, and a link may have both, such as a file
      // and a cell in it.
      if (!h.url.empty()) {
        auto rel = m_part->AddExternalRelationship(
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink", LinkTarget(h.url));
        Attr("r:id", rel->Id);
      }
      if (!h.location.empty()) Attr("location", h.location);
      if (!h.display.empty()) Attr("display", h.display);
      if (!h.tooltip.empty()) Attr("tooltip", h.tooltip);
      End();
    }
    End();
  }
  const DC::PageSetupData& p = sheet->pageSetup;
  WritePrintOptions(p);
  WritePageMargins(p);
  std::string printerRel;
  // The part has to exist before pageSetup is written, since its id goes into an attribute there.
  // Without hasSetup WritePageSetup writes nothing, so a part added then would have no element
  // naming it.
  if (p.hasSetup && !sheet->printerSettings.empty()) printerRel = AddPrinterSettings(sheet->printerSettings);
  WritePageSetup(p, printerRel);
  WriteHeaderFooter(p);
  WriteBreaks(p);
  DrawingMapping drawing(m_context, sheet, dynamic_cast<OpenXmlLib::SpreadsheetML::WorksheetPart*>(m_part));
  // Apply must run before RelationshipId is asked for. An empty id means that there is nothing to
  // refer to, and the drawing element is left out; the comments and the header pictures follow the
  // same pattern.
  drawing.Apply(sheet->objectsSequence.get());
  const std::string drawingRel = drawing.RelationshipId();
  if (!drawingRel.empty()) {
    Element("drawing");
    Attr("r:id", drawingRel);
    End();
  }
  const std::string commentsRel =
      WriteSheetComments(m_context, dynamic_cast<OpenXmlLib::SpreadsheetML::WorksheetPart*>(m_part), *sheet);
  if (!commentsRel.empty()) {
    Element("legacyDrawing");
    Attr("r:id", commentsRel);
    End();
  }
  const std::string headerFooterRel =
      WriteHeaderFooterPictures(m_context, dynamic_cast<OpenXmlLib::SpreadsheetML::WorksheetPart*>(m_part), *sheet);
  if (!headerFooterRel.empty()) {
    Element("legacyDrawingHF");
    Attr("r:id", headerFooterRel);
    End();
  }
  WriteBackground(*sheet);
  WriteTables(*sheet);
  Finish();
  // One warning per sheet, however many formulas were dropped.
  if (sheet->droppedFormulas > 0) KYV_WARN("droppedFormulas == 0", msg::kFormulaDropped);
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace Spreadsheet::XlsFileFormat;
using Ptg::NumberToText;

namespace {
// The printer settings of a sheet: the stored DEVMODE bytes as their own
// part.
const OpenXmlLib::PartKind kPrinterSettings{
    "printerSettings", true, ".bin", "../printerSettings",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings", "PrinterSettingsPart",
    false, false};

// Ties the part kind above to KindPart, so that AddPart can create it like the other parts.
class PrinterSettingsPart : public OpenXmlLib::KindPart {
public:
  PrinterSettingsPart(OpenXmlLib::OpenXmlPartContainer* parent, Int32 index)
      : KindPart(parent, index, kPrinterSettings) {}
};

// The image type of a background picture by its first bytes (-1: none
// this package can hold).
Int32 SniffImageType(const std::vector<UInt8>& b) {
  // In each test the length comes first, so that short data never reads past its end. The numbers
  // returned are the image types that AddImagePart takes; 0 for a bitmap matches the value
  // WriteBackground sets itself.
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return 5;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return 4;
  if (b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return 2;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return 0;
  return -1;
}

// A device-independent bitmap as a .bmp file: the file header in front,
// with the offset of the pixels after the header and the colour table. The
// old 12-byte header becomes the 40-byte one that every reader knows.
std::vector<UInt8> DibToBmp(const std::vector<UInt8>& stored) {
  // Reads little-endian values without a bounds check, so the size tests below must come before
  // the reads they cover.
  auto u16 = [](const std::vector<UInt8>& b, size_t at) { return static_cast<UInt32>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](const std::vector<UInt8>& b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); };
  auto put32 = [](std::vector<UInt8>& b, UInt32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
  };
  // 12 bytes is the smallest header there is. An empty result means "not usable" throughout this
  // function, and WriteBackground then writes no picture.
  if (stored.size() < 12) return {};
  std::vector<UInt8> dib;
  const UInt32 headerSize = u32(stored, 0);
  UInt32 palette = 0;
  if (headerSize == 12) {
    const UInt32 bits = u16(stored, 10);
    // Up to 8 bits per pixel the image has a colour table with one entry per possible value: 8
    // bits give 256 entries. Deeper images have none.
    const UInt32 colors = bits <= 8 ? (1u << bits) : 0;
    // The old table takes 3 bytes per entry, so 256 colours need 12 + 768 = 780 bytes. The ull
    // suffix makes the sum 64-bit.
    if (12 + colors * 3ull > stored.size()) return {};
    put32(dib, 40);
    // The old header stores width and height in 16 bits each, the new one in 32, so both are
    // widened.
    put32(dib, u16(stored, 4));
    put32(dib, u16(stored, 6));
    dib.push_back(stored[8]);
    dib.push_back(stored[9]);
    dib.push_back(static_cast<UInt8>(bits));
    dib.push_back(static_cast<UInt8>(bits >> 8));
    // Six zero fields: compression, image size, two resolutions and two colour counts. With the 16
    // bytes before them they make up the 40 bytes announced above.
    for (int i = 0; i < 6; ++i) put32(dib, 0);
    for (UInt32 c = 0; c < colors; ++c) {
      // Each table entry grows from 3 to 4 bytes, the last being a reserved zero. That is why
      // palette counts 4 per colour while the source is read in steps of 3.
      dib.insert(dib.end(), stored.begin() + 12 + c * 3, stored.begin() + 15 + c * 3);
      dib.push_back(0);
    }
    dib.insert(dib.end(), stored.begin() + 12 + colors * 3, stored.end());
    palette = colors * 4;
  } else if (headerSize >= 40 && stored.size() >= 40) {
    const UInt32 bits = u16(stored, 14);
    const UInt32 used = u32(stored, 32);
    // A stored colour count wins over the one implied by the depth, but is capped at 256 entries.
    // If it is 0, the full table for the depth is assumed.
    if (used) palette = std::min<UInt32>(used, 256) * 4;
    else if (bits <= 8) palette = (1u << bits) * 4;
    // Only the 40-byte header has the three masks behind it, 12 bytes in all; longer headers hold
    // them inside and need nothing added.
    if (u32(stored, 16) == 3 && headerSize == 40) palette += 12;  // the bit-field masks
    dib = stored;
  } else {
    return {};
  }
  const UInt32 header = headerSize == 12 ? 40 : headerSize;
  // An 8-bit image with a 40-byte header and a full table has its pixels at 14 + 40 + 1024 = 1078;
  // a 24-bit one without a table at 54.
  const UInt64 offset = 14ull + header + palette;
  // Rejects data that ends before its pixels would start. The upper limit keeps the size plus 14
  // within a signed 32-bit number, which the later cast to Int32 needs.
  if (offset > dib.size() + 14ull || dib.size() > 0x7FFFFFF0u) return {};
  std::vector<UInt8> out = {'B', 'M'};
  out.reserve(dib.size() + 14);
  put32(out, static_cast<UInt32>(dib.size() + 14));
  put32(out, 0);
  put32(out, static_cast<UInt32>(offset));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}
}  // namespace

// Writes one conditionalFormatting element per stored format that has both ranges and rules.
// Within a rule the schema wants the scale, if there is one, before the formulas.
void WorksheetMapping::WriteConditionalFormats(const DC::WorkSheetData& sheet) {
  // Stored priorities stand; rules without one follow after them.
  Int64 priority = 1;
  for (const auto& cf : sheet.conditionalFormats)
    for (const auto& rule : cf.rules) priority = std::max<Int64>(priority, rule.priority + 1);
  for (const auto& cf : sheet.conditionalFormats) {
    if (cf.sqref.empty() || cf.rules.empty()) continue;
    std::string sq;
    for (const auto& g : cf.sqref) {
      if (!sq.empty()) sq += ' ';
      sq += RangeText(g);
    }
    Element("conditionalFormatting");
    Attr("sqref", sq);
    // Relative references in a rule are resolved from the first cell of its first range, so both
    // formulas and thresholds are mapped against this cell.
    const UInt32 baseRow = cf.sqref[0].rwFirst, baseCol = cf.sqref[0].colFirst;
    for (const auto& rule : cf.rules) {
      Element("cfRule");
      // The range check protects the lookup in kOperators. A comparison rule with another code is
      // written as an expression instead.
      const bool cellIs = rule.ct == 1 && rule.cp >= 1 && rule.cp <= 8;
      const bool scale = rule.ct == 3 || rule.ct == 4 || rule.ct == 6;
      Attr("type", rule.ct == 3   ? "colorScale"
                   : rule.ct == 4 ? "dataBar"
                   : rule.ct == 5 ? "top10"
                   : rule.ct == 6 ? "iconSet"
                   : cellIs       ? "cellIs"
                                  : "expression");
      // Colour scales, data bars and icon sets draw their own look, so a differential format is
      // written only for the other kinds.
      if (rule.dxf >= 0 && !scale) AttrInt("dxfId", rule.dxf);
      AttrInt("priority", rule.priority > 0 ? rule.priority : priority++);
      if (rule.stopIfTrue) Attr("stopIfTrue", "1");
      if (cellIs) Attr("operator", kOperators[rule.cp]);
      if (rule.ct == 5) {
        if (rule.percent) Attr("percent", "1");
        if (!rule.top) Attr("bottom", "1");
        AttrInt("rank", rule.rank);
      }
      if (scale) {
        static const char* const kIconSets[] = {
            "3Arrows", "3ArrowsGray", "3Flags",      "3TrafficLights1", "3TrafficLights2", "3Signs",
            "3Symbols", "3Symbols2",  "4Arrows",     "4ArrowsGray",     "4RedToBlack",     "4Rating",
            "4TrafficLights", "5Arrows", "5ArrowsGray", "5Rating",     "5Quarters"};
        Element(rule.ct == 3 ? "colorScale" : rule.ct == 4 ? "dataBar" : "iconSet");
        if (rule.ct == 6) {
          // Entry 3, "3TrafficLights1", is the schema's default and is left out. An index beyond
          // the table is left out too, so readers fall back to that same default.
          if (rule.iconSet != 3 && rule.iconSet < std::size(kIconSets)) Attr("iconSet", kIconSets[rule.iconSet]);
          if (rule.iconOnly) Attr("showValue", "0");
          if (rule.reverse) Attr("reverse", "1");
        }
        size_t index = 0;
        for (const auto& v : rule.cfvos) {
          Element("cfvo");
          // Every threshold kind has its name; a formula threshold writes
          // its text as the value.
          const char* type = v.type == 2   ? "min"
                             : v.type == 3 ? "max"
                             : v.type == 4 ? "percent"
                             : v.type == 5 ? "percentile"
                             : v.type == 7 || v.hasFormula ? "formula"
                                                           : "num";
          Attr("type", type);
          // min and max are taken from the cells themselves and carry no value.
          if (v.type != 2 && v.type != 3) {
            bool failed = false;
            std::string val = v.hasFormula ? FormulaPelmorMapping::mapFormula(v.formula, m_context, baseRow, baseCol,
                                                                              false, &failed)
                                           : NumberToText(v.value);
            // A threshold whose formula cannot be written falls back to 0, so that the cfvo keeps
            // its val and the scale its number of thresholds.
            Attr("val", failed || val.empty() ? std::string(1, '0') : val);
          }
          // An icon threshold that excludes its own value.
          if (rule.ct == 6 && index < rule.thresholdEqual.size() && !rule.thresholdEqual[index]) Attr("gte", "0");
          ++index;
          End();
        }
        for (const auto& c : rule.colors) {
          Element("color");
          if (c.type == 3) {
            AttrInt("theme", c.value);
          } else if (c.type == 1) {
            // Type 1 is an index into the workbook's palette. A negative result stands for no
            // colour and is written as black.
            const Int32 rgb = m_context->m_workBook->styleData.ColorRgb(static_cast<UInt16>(c.value));
            char buf[12];
            std::snprintf(buf, sizeof buf, "FF%06X", static_cast<unsigned>(rgb < 0 ? 0 : rgb) & 0xFFFFFF);
            Attr("rgb", buf);
          } else {
            char buf[12];
            // Here red sits in the lowest byte, so the bytes are picked out one by one: 0xFF8000
            // is written as "FF0080FF", the leading FF being full opacity.
            std::snprintf(buf, sizeof buf, "FF%02X%02X%02X", c.value & 0xFF, (c.value >> 8) & 0xFF,
                          (c.value >> 16) & 0xFF);
            Attr("rgb", buf);
          }
          if (c.tint != 0) Attr("tint", NumberToText(c.tint));
          End();
        }
        End();
      }
      for (int k = 0; k < 2; ++k) {
        const auto& tokens = k == 0 ? rule.formula1 : rule.formula2;
        const bool parsed = k == 0 ? rule.parsed1 : rule.parsed2;
        if (tokens.empty()) continue;
        bool failed = !parsed;
        const std::string text =
            failed ? std::string() : FormulaPelmorMapping::mapFormula(tokens, m_context, baseRow, baseCol, false, &failed);
        // The counter goes up and the loop moves on, so losing the first formula does not stop the
        // second from being tried.
        if (failed || text.empty()) {
          ++m_context->m_droppedFormulas;
          continue;
        }
        TextElement("formula", text);
      }
      End();
    }
    End();
  }
}

void WorksheetMapping::WritePrintOptions(const DC::PageSetupData& p) {
  if (!(p.hCenter || p.vCenter || p.printGrid || p.printHeadings)) return;
  Element("printOptions");
  if (p.hCenter) Attr("horizontalCentered", "1");
  if (p.vCenter) Attr("verticalCentered", "1");
  if (p.printHeadings) Attr("headings", "1");
  if (p.printGrid) Attr("gridLines", "1");
  End();
}

// The element is always written, and with all six attributes, because the schema makes each of
// them required. The sides fall back to 0.75 and top and bottom to 1 where nothing was stored.
void WorksheetMapping::WritePageMargins(const DC::PageSetupData& p) {
  Element("pageMargins");
  Attr("left", NumberToText(p.left.value_or(0.75)));
  Attr("right", NumberToText(p.right.value_or(0.75)));
  Attr("top", NumberToText(p.top.value_or(1.0)));
  Attr("bottom", NumberToText(p.bottom.value_or(1.0)));
  Attr("header", NumberToText(p.header));
  Attr("footer", NumberToText(p.footer));
  End();
}

// Shared by the sheet itself and its custom views; the latter pass an empty printerRel, which
// leaves the id out.
void WorksheetMapping::WritePageSetup(const DC::PageSetupData& p, const std::string& printerRel) {
  if (!p.hasSetup) return;
  Element("pageSetup");
  if (p.paperSize) AttrInt("paperSize", p.paperSize);
  if (p.scale >= 10 && p.scale <= 400 && p.scale != 100) AttrInt("scale", p.scale);
  if (p.usePage) {
    AttrInt("firstPageNumber", p.firstPage);
    Attr("useFirstPageNumber", "1");
  }
  // 1 is the default for both directions. 0 differs from it and is therefore written; it lets that
  // direction take as many pages as needed.
  if (p.fitWidth != 1) AttrInt("fitToWidth", p.fitWidth);
  if (p.fitHeight != 1) AttrInt("fitToHeight", p.fitHeight);
  if (p.leftToRight) Attr("pageOrder", "overThenDown");
  // When noOrient is set the stored orientation says nothing, so readers are left to use their
  // default.
  if (!p.noOrient) Attr("orientation", p.portrait ? "portrait" : "landscape");
  if (p.noColor) Attr("blackAndWhite", "1");
  if (p.draft) Attr("draft", "1");
  if (p.copies > 1) AttrInt("copies", p.copies);
  if (!printerRel.empty()) Attr("r:id", printerRel);
  End();
}

void WorksheetMapping::WriteHeaderFooter(const DC::PageSetupData& p) {
  // Texts for even or first pages count only while their flag is on. A flag alone, with no text
  // anywhere, does not bring the element into being.
  const bool extraPages = (p.diffOddEven && (!p.evenHeader.empty() || !p.evenFooter.empty())) ||
                          (p.diffFirst && (!p.firstHeader.empty() || !p.firstFooter.empty()));
  if (p.headerText.empty() && p.footerText.empty() && !extraPages) return;
  Element("headerFooter");
  if (p.diffOddEven) Attr("differentOddEven", "1");
  if (p.diffFirst) Attr("differentFirst", "1");
  // Both settings are true by default and are known only if the extension was stored; without it
  // they must not be written as off.
  if (p.hasHeaderFooterExt && !p.scaleWithDoc) Attr("scaleWithDoc", "0");
  if (p.hasHeaderFooterExt && !p.alignMargins) Attr("alignWithMargins", "0");
  if (!p.headerText.empty()) TextElement("oddHeader", p.headerText);
  if (!p.footerText.empty()) TextElement("oddFooter", p.footerText);
  if (p.diffOddEven && !p.evenHeader.empty()) TextElement("evenHeader", p.evenHeader);
  if (p.diffOddEven && !p.evenFooter.empty()) TextElement("evenFooter", p.evenFooter);
  if (p.diffFirst && !p.firstHeader.empty()) TextElement("firstHeader", p.firstHeader);
  if (p.diffFirst && !p.firstFooter.empty()) TextElement("firstFooter", p.firstFooter);
  End();
}

// Runs twice: row breaks first, then column breaks, as the schema orders them.
void WorksheetMapping::WriteBreaks(const DC::PageSetupData& p) {
  for (int k = 0; k < 2; ++k) {
    const auto& list = k == 0 ? p.rowBreaks : p.colBreaks;
    if (list.empty()) continue;
    Element(k == 0 ? "rowBreaks" : "colBreaks");
    AttrInt("count", static_cast<Int64>(list.size()));
    // Equal to count because each break below is marked as manual.
    AttrInt("manualBreakCount", static_cast<Int64>(list.size()));
    for (const auto& b : list) {
      Element("brk");
      AttrInt("id", b.at);
      if (b.first) AttrInt("min", b.first);
      // A row break extends across columns and a column break across rows, so each is cut at the
      // last index of the other direction: 16383 for columns, 1048575 for rows.
      AttrInt("max", k == 0 ? std::min<UInt32>(b.last, 16383) : std::min<UInt32>(b.last, 1048575));
      Attr("man", "1");
      End();
    }
    End();
  }
}

// The number comes from the shared context and is raised before use, so the first part gets the
// next number after the stored count and sheets do not reuse one another's. Returns the id that
// pageSetup refers to.
std::string WorksheetMapping::AddPrinterSettings(const std::vector<UInt8>& bytes) {
  auto part = m_part->AddPart(std::make_shared<PrinterSettingsPart>(m_part, ++m_context->m_printerSettingsCount));
  part->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
  return part->GetRelationshipId();
}

void WorksheetMapping::WriteCustomViews(const DC::WorkSheetData& sheet) {
  if (sheet.customViews.empty()) return;
  Element("customSheetViews");
  for (const auto& v : sheet.customViews) {
    Element("customSheetView");
    Attr("guid", GuidText(v.guid));
    for (const auto& sel : v.selections) {
      Element("selection");
      Attr("activeCell", CellReference(sel.rwAct, sel.colAct));
      std::string sq;
      for (const auto& g : sel.refs) {
        if (!sq.empty()) sq += ' ';
        sq += RangeText(g);
      }
      if (!sq.empty()) Attr("sqref", sq);
      End();
    }
    const DC::PageSetupData& p = v.pageSetup;
    // The order differs from that of the sheet itself: in a custom view the schema puts breaks
    // first and margins before print options. Copying the sequence from Apply would make the part
    // invalid.
    WriteBreaks(p);
    WritePageMargins(p);
    WritePrintOptions(p);
    WritePageSetup(p, std::string());
    WriteHeaderFooter(p);
    End();
  }
  End();
}

// Format 9 is a bare bitmap without a file header, which DibToBmp adds; other data is recognised
// by its first bytes and stored unchanged. The image part is added only once a type is known, so a
// rejected picture leaves neither a part nor an element behind.
void WorksheetMapping::WriteBackground(const DC::WorkSheetData& sheet) {
  if (sheet.backgroundImage.empty()) return;
  std::vector<UInt8> bytes;
  Int32 type = -1;
  if (sheet.backgroundFormat == 0x0009) {
    bytes = DibToBmp(sheet.backgroundImage);
    if (!bytes.empty()) type = 0;
  } else {
    type = SniffImageType(sheet.backgroundImage);
    if (type >= 0) bytes = sheet.backgroundImage;
  }
  if (type < 0) return;  // a picture in no format the package can hold
  auto image = m_part->AddImagePart(type);
  image->SetTargetDirectory("../media");
  image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
  Element("picture");
  Attr("r:id", image->GetRelationshipId());
  End();
}

// Works in two passes, because the count attribute has to be written before the first tablePart:
// first the usable tables are collected, then each gets its part.
void WorksheetMapping::WriteTables(const DC::WorkSheetData& sheet) {
  auto* worksheet = dynamic_cast<OpenXmlLib::SpreadsheetML::WorksheetPart*>(m_part);
  if (!worksheet) return;
  // A table whose columns are not all known, or do not span its range,
  // would be a damaged part: it is left out.
  std::vector<const DC::TableData*> tables;
  for (const auto& t : sheet.tables) {
    if (!t.ref || !t.columnsComplete || t.name.empty()) continue;
    // Columns 1 to 3 need exactly three entries. The reversed range is tested first because the
    // subtraction could otherwise match by accident: a last column one below the first gives 0,
    // the size of an empty list.
    if (t.ref->colLast < t.ref->colFirst || t.columns.size() != t.ref->colLast - t.ref->colFirst + 1u) continue;
    tables.push_back(&t);
  }
  if (tables.empty()) return;
  Element("tableParts");
  AttrInt("count", static_cast<Int64>(tables.size()));
  for (const DC::TableData* t : tables) {
    auto part = worksheet->GetTablePart();
    // The next table gets a part of its own.
    worksheet->m_table.reset();
    TableMapping mapping(m_context, part.get());
    // The cast is needed only because Apply takes a plain pointer; it reads the table and does not
    // change it. The table goes into its own part while the tableParts element here stays open.
    mapping.Apply(const_cast<DC::TableData*>(t));
    Element("tablePart");
    Attr("r:id", part->GetRelationshipId());
    End();
  }
  End();
}

// Writes a whole table part. WriteTables has already made sure that the range is set, that the
// name is not empty and that the columns match the range.
void TableMapping::Apply(DC::TableData* t) {
  Start("table", false);
  AttrInt("id", t->id);
  Attr("name", t->name);
  Attr("displayName", t->name);
  Attr("ref", t->ref ? CellReference(t->ref->rwFirst, t->ref->colFirst) + ":" +
                           CellReference(t->ref->rwLast, t->ref->colLast)
                     : std::string());
  // Readers assume one header row and no totals row, so only the departures from that are written.
  if (!t->headerRow) Attr("headerRowCount", "0");
  if (t->totalsRow) Attr("totalsRowCount", "1");
  Attr("totalsRowShown", t->totalsRowShown ? "1" : "0");
  // A negative index means that no such format was stored; 0 is a valid one and is written.
  if (t->headerRowBorderDxf >= 0) AttrInt("headerRowBorderDxfId", t->headerRowBorderDxf);
  if (t->tableBorderDxf >= 0) AttrInt("tableBorderDxfId", t->tableBorderDxf);
  if (t->totalsRowBorderDxf >= 0) AttrInt("totalsRowBorderDxfId", t->totalsRowBorderDxf);
  if (t->autoFilter && t->headerRow && t->ref) {
    // The filter covers the rows above the totals row.
    const UInt16 last = t->totalsRow && t->ref->rwLast > t->ref->rwFirst ? t->ref->rwLast - 1 : t->ref->rwLast;
    Element("autoFilter");
    Attr("ref", CellReference(t->ref->rwFirst, t->ref->colFirst) + ":" + CellReference(last, t->ref->colLast));
    End();
  }
  Element("tableColumns");
  AttrInt("count", static_cast<Int64>(t->columns.size()));
  for (const auto& c : t->columns) {
    Element("tableColumn");
    AttrInt("id", c.id);
    Attr("name", c.name);
    End();
  }
  End();
  // Written even without a style name, so that the four flags are kept.
  Element("tableStyleInfo");
  if (!t->styleName.empty()) Attr("name", t->styleName);
  Attr("showFirstColumn", t->showFirstColumn ? "1" : "0");
  Attr("showLastColumn", t->showLastColumn ? "1" : "0");
  Attr("showRowStripes", t->showRowStripes ? "1" : "0");
  Attr("showColumnStripes", t->showColumnStripes ? "1" : "0");
  End();
  Finish();
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
