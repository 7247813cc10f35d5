/*
 * Builds a small spreadsheet package in memory and drives it through conversion and page layout,
 * with the output discarded. WorkbookPackage wraps the caller's sheet tail and optional drawing
 * around the fixed cells from SheetRows and returns a filter ready for reading, which
 * ConvertWorkbook takes over and consumes. Escaped prepares arbitrary text for use inside those
 * XML pieces. The caps set by ConvertWorkbook and its page limit keep a single run short.
 */
#pragma once
// A one-sheet workbook package around parts a fuzz input gives, converted
// into a null stream under the cell, grid and page caps.
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/OfficeFileBase.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace fuzzkit {

// Has no trailing slash because it serves twice: as the namespace of the r: prefix and, with
// "/worksheet" and the like appended, as a relationship type.
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Ten rows of numbers, text and blanks in A1:J10, for rules to look at.
inline std::string SheetRows() {
  std::string rows = "<sheetData>";
  for (int r = 1; r <= 10; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      // Leaves gaps along diagonals, for example G1 (1 + 6), A7 (7 + 0) and J5 (5 + 9).
      if ((r + c) % 7 == 0) continue;
      // Column J holds inline text, so the package needs no shared strings part. The other columns
      // hold numbers from -20 to 79: A1 is 37 - 20 = 17, and A3 is 111 % 100 - 20 = -9.
      if (c == 9) rows += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>t" + std::to_string(r) + "</t></is></c>";
      else rows += "<c r=\"" + ref + "\"><v>" + std::to_string((r * 37 + c * 11) % 100 - 20) + "</v></c>";
    }
    rows += "</row>";
  }
  return rows + "</sheetData>";
}

// `sheet_tail` follows the sheet data (conditional formats, a drawing
// reference); `drawing`, when not empty, is the sheet's drawing part, named
// by the relationship "rIdDrawing".
inline std::unique_ptr<Filters::Filter> WorkbookPackage(const std::string& sheet_tail, const std::string& drawing) {
  OPC::Package p;
  OPC::Part* wb = p.GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/officeDocument", "xl/workbook.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 1);
  // Receives the relationship id that the workbook XML must quote, so the sheet part is created
  // before that XML is composed.
  std::string id;
  OPC::Part* ws = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/worksheet", "worksheets/sheet1.xml",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", 1, &id);
  // Stays empty without a drawing, and then no drawing element is written.
  std::string drawing_id;
  if (!drawing.empty()) {
    OPC::Part* d = ws->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "/drawing", "../drawings/drawing1.xml",
        "application/vnd.openxmlformats-officedocument.drawing+xml", 1, &drawing_id);
    d->SetBytes(drawing.data(), drawing.size());
  }
  std::string tail = sheet_tail;
  // The element quotes the id handed back above and comes after the caller's tail, as the schema
  // places a drawing after conditional formats.
  if (!drawing_id.empty()) tail += "<drawing r:id=\"" + drawing_id + "\"/>";
  const std::string sheet = std::string("<worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" + SheetRows() +
                            tail + "</worksheet>";
  ws->SetBytes(sheet.data(), sheet.size());
  // Two differential formats for rules in the tail to name by index: 0 is a red fill, 1 is bold
  // type.
  const std::string styles = std::string("<styleSheet xmlns=\"") + kMain +
                             "\"><dxfs count=\"2\"><dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill>"
                             "</fill></dxf><dxf><font><b/></font></dxf></dxfs></styleSheet>";
  OPC::Part* st = wb->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "/styles", "styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", 1);
  st->SetBytes(styles.data(), styles.size());
  const std::string book = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                           "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"" + id + "\"/></sheets></workbook>";
  wb->SetBytes(book.data(), book.size());
  auto sink = std::make_unique<Filters::MemoryFilter>(4096, false);
  {
    // The block ends the writer's life before the sink is switched from writing to reading.
    Filters::FilterWriter w(*sink);
    p.Save(w);
  }
  sink->SetAsInputFilter();
  return sink;
}

// Converts the package; every failure the converter reports is an answer.
inline void ConvertWorkbook(std::unique_ptr<Filters::Filter> package) {
  // The static initialiser sets the caps on the first call only; later calls reuse them.
  static const bool once = [] {
    OOXML::SetExcelCellCountCap(20000);
    Layout::SetMaxTableGridEntries(200000);
    return true;
  }();
  (void)once;
  // Library exceptions and failed allocations end the run quietly; any other exception leaves the
  // function.
  try {
    OOXML::OfficeFileBase file(std::move(package), nullptr);
    Layout::ConversionRunInfo info;
    OOXML::Excel2FlowConverter converter(file, nullptr, &info);
    converter.GetInitialFlowDoc();
    Layout::ProviderPageLoop loop(converter, &info);
    loop.Start(Layout::NullContentStream::Shared());
    // The count is tested first, so NextPage is called at most 16 times, and fewer when it reports
    // no further page.
    for (int pages = 0; pages < 16 && loop.NextPage(); ++pages) {
    }
  } catch (const Common::Exception&) {
  } catch (const std::bad_alloc&) {
  }
}

// `text` as XML character data.
inline std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
  }
  return out;
}

}  // namespace fuzzkit
}  // namespace kyv
