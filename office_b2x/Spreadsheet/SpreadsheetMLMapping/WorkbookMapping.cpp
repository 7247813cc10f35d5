/*
 * Writes the workbook part, the sheets it lists, and the parts for linked workbooks.
 * WorkbookMapping writes each sheet into its own part first, because the workbook refers to them
 * by relationship id. While doing so it fills m_sheetPositions, which maps a sheet's index in the
 * file to its position among the written sheets, or -1 if it was left out. The window, the defined
 * names and the custom views all translate their sheet numbers through that table.
 * ExternalLinkMapping is separate and writes one linked workbook with its cached cells.
 */
#include <set>

#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/ChartSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using namespace OpenXmlLib::SpreadsheetML;

namespace {
// Built-in names are stored as a one-byte code: 6 is "Print_Area". A code past the table gives
// null, and the caller skips the name.
const char* BuiltInNameText(unsigned char code) {
  static const char* const kNames[] = {"Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database",
                                       "Criteria", "Print_Area", "Print_Titles", "Recorder", "Data_Form",
                                       "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : nullptr;
}
}  // namespace

void WorkbookMapping::Apply(DC::WorkBookData* book) {
  // The cast is not verified at run time, so the mapping has to be constructed with a workbook
  // part.
  auto* workbookPart = static_cast<WorkbookPart*>(m_part);
  // The sheets first: their parts and relationship numbers.
  struct Written {
    std::string name;
    UInt8 state;
    std::string relId;
    Int32 number;
  };
  std::vector<Written> written;
  // Sheets that are skipped below keep -1: a worksheet, a code module and a worksheet give 0, -1,
  // 1.
  m_context->m_sheetPositions.assign(book->sheets.size(), -1);
  for (size_t i = 0; i < book->sheets.size(); ++i) {
    DC::WorkSheetData* sheet = book->sheets[i].get();
    // Code modules and macro sheets have no place in a package without macros.
    if (sheet->dt == 6 || sheet->dt == 1) continue;
    // Has to come before the push to written, whose size is this sheet's position at this point.
    m_context->m_sheetPositions[i] = static_cast<Int32>(written.size());
    if (sheet->dt == 2) {
      auto part = workbookPart->AddChartsheetPart();
      b2x_XmlWriter* w = part->GetXmlWriter();
      // The drawing first: its relationship id goes into the sheet.
      DrawingMapping drawing_mapping(m_context, part.get());
      // The mapping is one of two kinds; the chart sheet takes its chart kind.
      if (sheet->chartSheetData)
        sheet->chartSheetData->AcceptMapping(
            static_cast<CommonTranslatorLib::IMapping<Spreadsheet::XlsFileFormat::ChartSheetSequence*>*>(&drawing_mapping));
      const std::string& drawing = drawing_mapping.RelationshipId();
      // The inherited helpers write to the workbook part, so the chart sheet uses the writer of
      // its own part directly.
      w->WriteStartDocument();
      w->WriteStartElement("chartsheet");
      w->WriteAttribute("xmlns", kNsMain);
      w->WriteAttribute("xmlns:r", kNsRel);
      w->WriteStartElement("sheetViews");
      w->WriteStartElement("sheetView");
      w->WriteAttribute("workbookViewId", "0");
      w->WriteEndElement();
      w->WriteEndElement();
      if (!drawing.empty()) {
        w->WriteStartElement("drawing");
        w->WriteAttribute("r:id", drawing);
        w->WriteEndElement();
      }
      w->WriteEndElement();
      w->WriteEndDocument();
      w->Flush();
      written.push_back({sheet->name, sheet->hsState, part->GetRelationshipId(), part->GetRelationshipNumber()});
      continue;
    }
    auto part = workbookPart->AddWorksheetPart();
    // The current sheet is set just for the time its mapping runs; the defined names further down
    // are mapped with none set.
    m_context->m_currentSheet = sheet;
    WorksheetMapping mapping(m_context, part.get());
    mapping.Apply(sheet);
    m_context->m_currentSheet = nullptr;
    written.push_back({sheet->name, sheet->hsState, part->GetRelationshipId(), part->GetRelationshipNumber()});
  }

  // The root declares the relationship namespace because the sheets and external references use
  // r:id.
  Start("workbook", true);
  Element("workbookPr");
  if (book->date1904) Attr("date1904", "1");
  if (!book->codeName.empty()) Attr("codeName", book->codeName);
  End();
  if (book->lockStructure || book->lockWindows) {
    Element("workbookProtection");
    if (book->workbookPassword) Attr("workbookPassword", PasswordHashText(book->workbookPassword));
    if (book->lockStructure) Attr("lockStructure", "1");
    if (book->lockWindows) Attr("lockWindows", "1");
    End();
  }
  const DC::Window1Data& w1 = book->window1;
  Element("bookViews");
  Element("workbookView");
  // Without window data the view is still written, but with no attributes.
  if (w1.present) {
    AttrInt("xWindow", w1.xWn);
    AttrInt("yWindow", w1.yWn);
    AttrInt("windowWidth", static_cast<UInt16>(w1.dxWn));
    AttrInt("windowHeight", static_cast<UInt16>(w1.dyWn));
    if (w1.hidden) Attr("visibility", "hidden");
    if (!w1.hScroll) Attr("showHorizontalScroll", "0");
    if (!w1.vScroll) Attr("showVerticalScroll", "0");
    if (!w1.tabs) Attr("showSheetTabs", "0");
    AttrInt("tabRatio", w1.wTabRatio);
    // Translates a stored tab index to a written position; a skipped or unknown tab becomes 0.
    // With positions 0, -1, 1, tab 2 becomes 1.
    auto position = [&](UInt16 tab) -> Int64 {
      return tab < m_context->m_sheetPositions.size() && m_context->m_sheetPositions[tab] >= 0
                 ? m_context->m_sheetPositions[tab] : 0;
    };
    // Position 0 is the default for both attributes and is left out.
    if (position(w1.itabFirst)) AttrInt("firstSheet", position(w1.itabFirst));
    if (position(w1.itabCur)) AttrInt("activeTab", position(w1.itabCur));
  }
  End();
  End();
  Element("sheets");
  for (const auto& s : written) {
    Element("sheet");
    Attr("name", s.name);
    AttrInt("sheetId", s.number);
    if (s.state == 1) Attr("state", "hidden");
    else if (s.state == 2) Attr("state", "veryHidden");
    Attr("r:id", s.relId);
    End();
  }
  End();
  bool anyExternal = false;
  for (const auto& sb : book->supBooks) anyExternal |= sb.number > 0;
  if (anyExternal) {
    Element("externalReferences");
    // Formulas name a linked workbook by its position in this list, as in [1], so the order of the
    // parts decides which one they reach.
    for (const auto& part : workbookPart->Parts()) {
      if (dynamic_cast<ExternalLinkPart*>(part.get())) {
        Element("externalReference");
        Attr("r:id", part->GetRelationshipId());
        End();
      }
    }
    End();
  }
  // The element is opened with the first name that survives, as all of them may be dropped and an
  // empty list must not be written.
  bool opened = false;
  // A name may be stored twice for one scope; a package holds it once.
  std::set<std::pair<std::string, Int64>> writtenNames;
  for (const auto& n : book->definedNames) {
    std::string name = n.name;
    // A built-in name is one character holding the code, so the character 6 becomes
    // "_xlnm.Print_Area".
    if (n.builtIn && name.size() == 1) {
      const char* b = BuiltInNameText(static_cast<unsigned char>(name[0]));
      if (!b) continue;
      name = std::string("_xlnm.") + b;
    }
    // Placeholders of newer functions are no names of the package.
    if (name.empty() || n.tokens.empty() || name.rfind("_xlfn.", 0) == 0) continue;
    // Tokens that were not parsed completely are never handed to the formula mapping.
    bool failed = !n.parsed;
    const std::string text = failed ? std::string()
                                    : FormulaPelmorMapping::mapFormula(n.tokens, m_context, 0, 0, true, &failed);
    if (failed || text.empty()) {
      // Counts names whose formula could not be written; names skipped above are not included.
      ++m_context->m_droppedFormulas;
      continue;
    }
    // The stored sheet number is one-based, with 0 for the whole workbook. With positions 0, -1,
    // 1, number 3 becomes localSheetId 1. A name whose sheet was not written keeps -1 and is
    // written without a scope.
    Int64 scope = -1;
    if (n.itab > 0 && n.itab <= m_context->m_sheetPositions.size() && m_context->m_sheetPositions[n.itab - 1] >= 0)
      scope = m_context->m_sheetPositions[n.itab - 1];
    // Recorded after the formula has been mapped, so a failed duplicate does not block a later
    // usable one.
    if (!writtenNames.insert({name, scope}).second) continue;
    if (!opened) {
      Element("definedNames");
      opened = true;
    }
    Element("definedName");
    Attr("name", name);
    if (scope >= 0) AttrInt("localSheetId", scope);
    if (n.hidden) Attr("hidden", "1");
    Text(text);
    End();
  }
  if (opened) End();
  // Custom views: the active sheet by its identifier in tab order.
  if (!book->customViews.empty() && !written.empty()) {
    Element("customWorkbookViews");
    for (const auto& v : book->customViews) {
      // The view starts from the first written sheet and keeps it if its tab identifier is unknown
      // or belongs to a skipped sheet.
      size_t active = 0;
      for (size_t i = 0; i < book->tabIds.size(); ++i) {
        if (book->tabIds[i] != v.iTabid) continue;
        if (i < m_context->m_sheetPositions.size() && m_context->m_sheetPositions[i] >= 0)
          active = static_cast<size_t>(m_context->m_sheetPositions[i]);
        break;
      }
      Element("customWorkbookView");
      Attr("name", v.name);
      Attr("guid", GuidText(v.guid));
      if (v.x) AttrInt("xWindow", v.x);
      if (v.y) AttrInt("yWindow", v.y);
      // Width and height are raised to at least 1.
      AttrInt("windowWidth", std::max(1, v.dx));
      AttrInt("windowHeight", std::max(1, v.dy));
      AttrInt("tabRatio", v.wTabRatio);
      // The attribute takes the sheet's sheetId, not its position. The list is known not to be
      // empty here, so the subtraction cannot wrap.
      AttrInt("activeSheetId", written[std::min(active, written.size() - 1)].number);
      End();
    }
    End();
  }
  Finish();
}

void ExternalLinkMapping::Apply(DC::SupBookData* book) {
  // The relationship is created before the XML because its id is the first attribute of
  // externalBook.
  auto rel = m_part->AddExternalRelationship(
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath", book->virtPath);
  Start("externalLink", true);
  Element("externalBook");
  Attr("r:id", rel->Id);
  if (!book->sheetNames.empty()) {
    Element("sheetNames");
    for (const auto& n : book->sheetNames) {
      Element("sheetName");
      Attr("val", n);
      End();
    }
    End();
  }
  if (!book->externNames.empty()) {
    Element("definedNames");
    for (const auto& n : book->externNames) {
      Element("definedName");
      Attr("name", n);
      End();
    }
    End();
  }
  if (!book->caches.empty()) {
    Element("sheetDataSet");
    for (const auto& cache : book->caches) {
      Element("sheetData");
      AttrInt("sheetId", cache.itab);
      for (const auto& crn : cache.rows) {
        // A row whose values all have type 0 holds nothing to cache and gets no element.
        bool any = false;
        for (const auto& value : crn.values) any |= value.first != 0;
        if (!any) continue;
        Element("row");
        // Rows are counted from 0 in the cache and from 1 in the package.
        AttrInt("r", crn.row + 1);
        for (size_t i = 0; i < crn.values.size(); ++i) {
          const auto& [type, text] = crn.values[i];
          if (type == 0) continue;
          Element("cell");
          // The column comes from the position in the list, so skipped empty values still count:
          // first column 2 and i = 1 give column 3.
          Attr("r", CellReference(crn.row, static_cast<UInt32>(crn.colFirst + i)));
          // Text, booleans and errors are marked; any other type is written without the attribute,
          // which means a number.
          if (type == 2) Attr("t", "str");
          else if (type == 4) Attr("t", "b");
          else if (type == 16) Attr("t", "e");
          TextElement("v", text);
          End();
        }
        End();
      }
      End();
    }
    End();
  }
  End();
  Finish();
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
